/*
 * Lays out, paints and drives a column of text rows and separators inside a one-pixel frame.
 * itemTop and rowAt convert between items and y positions by summing row heights from y = 1, and
 * painting and hit testing both build on them. Mouse and key input move highlighted_ and end in
 * choose, which clears the interaction state before it runs the item. Changes to items or padding
 * go through itemsChanged, which repaints and has the parent lay out again. customMenuFactory must
 * be set before create is called.
 */
#include "muimisc/CustomMenu.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/Assert.h"
#include "rfb/Keysym.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

namespace muimisc {

namespace {

// Enabled unless told otherwise; without text a separator.
class CustomMenuItem : public ui::Menu::Item {
 public:
  using Item::Item;
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() const override { return enabled_; }
  bool isSeparator() const override { return !text() || !*text(); }

 private:
  bool enabled_ = true;
};

constexpr int kFrameMarginMetric = 3;

}  // namespace

CustomMenuFactory customMenuFactory = nullptr;

CustomMenu* CustomMenu::create(mui::MuContainer* parent, const char* name,
                               ui::Menu::ActionCallback* callback) {
  PLAT_ASSERT(customMenuFactory);
  std::unique_ptr<CustomMenu> made = customMenuFactory(parent, name, callback);
  // Taken before the move below, which leaves made empty; the parent then owns the menu and the
  // caller only borrows it.
  CustomMenu* menu = made.get();
  if (parent) parent->addChild(std::move(made));
  return menu;
}

CustomMenu::CustomMenu(mui::MuContainer* parent, const char* name,
                       ui::Menu::ActionCallback* callback)
    : MuElement(parent, name, nullptr),
      Menu(this, callback),
      rowHeight_(mui::unitsToPixels(56)),
      separatorHeight_(mui::unitsToPixels(8)),
      padX_(mui::Mui::metricPixels(kFrameMarginMetric)),
      padY_(mui::Mui::metricPixels(kFrameMarginMetric)) {}

// The menu deletes its items without telling this manager.
CustomMenu::~CustomMenu() { deleteItems(); }

// The position argument and the flags are ignored. Items still in the menu at the end are freed by
// deleteItems in the destructor.
ui::Menu::Item* CustomMenu::createItem(const char* text, const char* icon, ui::Menu::Item*,
                                       ui::Menu::ActionCallback* callback, uint32_t) {
  return new CustomMenuItem(this, text, icon, callback);
}

void CustomMenu::setPadding(int32_t horizontal, int32_t vertical) {
  padX_ = horizontal;
  padY_ = vertical;
  itemsChanged();
}

void CustomMenu::itemsChanged() {
  mui::Size s = size();
  invalidate({0, 0, s.width, s.height});
  // New items or padding can change textWidth and textHeight, so a repaint alone would leave the
  // menu at its old size.
  if (MuElement::parent()) MuElement::parent()->layout();
}

int32_t CustomMenu::measureText(const char* text) {
  ui::AttrString s(text ? text : "", plat::Markup::Style(0, 0, plat::Markup::Style::kNormalWeight),
                   "contentText");
  return ui::TextMeasure().lineWidth(s, 0);
}

int32_t CustomMenu::rowHeightOf(const ui::Menu::Item* item) const {
  return item->isSeparator() ? separatorHeight_ : rowHeight_;
}

// Starts at 1 to leave room for the top frame line. With text rows of 56 pixels and separators of
// 8, the items text, separator, text start at 1, 57 and 65. An item that is not in the menu gets
// the y just past the last row.
int32_t CustomMenu::itemTop(const ui::Menu::Item* item) const {
  int32_t y = 1;
  for (const ui::Menu::Item* i : items()) {
    if (i == item) return y;
    y += rowHeightOf(i);
  }
  return y;
}

// Returns -1 both above the first row and below the last, so itemAt has to look at y again to pick
// the nearer end when it clamps.
int32_t CustomMenu::rowAt(int32_t y) const {
  if (y < 1) return -1;
  int32_t bottom = 1;
  for (size_t i = 0; i < items().size(); ++i) {
    bottom += rowHeightOf(items()[i]);
    if (y <= bottom) return int32_t(i);
  }
  return -1;
}

ui::Menu::Item* CustomMenu::itemAt(int32_t y, bool clamp) const {
  if (items().empty()) return nullptr;
  int32_t r = rowAt(y);
  if (r >= 0) return items()[size_t(r)];
  if (!clamp) return nullptr;
  return y < 1 ? items().front() : items().back();
}

mui::Rect CustomMenu::itemRect(const ui::Menu::Item* item) {
  int32_t top = itemTop(item);
  return {0, top, size().width, top + rowHeightOf(item)};
}

mui::Rect CustomMenu::textRect(const ui::Menu::Item* item) {
  mui::Rect r = itemRect(item);
  return {padX_, r.top, size().width, r.bottom};
}

int32_t CustomMenu::widestText() {
  int32_t w = 0;
  for (ui::Menu::Item* i : items())
    if (!i->isSeparator()) w = std::max(w, measureText(i->text()) + 2 * padX_);
  return w;
}

int32_t CustomMenu::textWidth(int32_t) {
  int32_t w = widestText();
  if (MuElement::parent()) w = std::max(w, MuElement::parent()->size().width);
  return w;
}

int32_t CustomMenu::textHeight(int32_t) {
  // Two pixels for the frame lines above and below the rows.
  int32_t h = 2;
  for (ui::Menu::Item* i : items()) h += rowHeightOf(i);
  return h;
}

plat::DString CustomMenu::describeItems() {
  plat::DString out;
  int n = 0;
  for (ui::Menu::Item* i : items()) out.appendf("%d:\"%s\"\n", n++, i->text() ? i->text() : "");
  return out;
}

// The argument is a zero-based index that counts separators too, matching the numbers
// describeItems prints.
bool CustomMenu::runTestCommand(const char* command, const char* argument) {
  if (strcmp(command, "select") != 0 || !argument) return false;
  int n = atoi(argument);
  if (n < 0 || size_t(n) >= items().size()) return false;
  choose(items()[size_t(n)]);
  return true;
}

void CustomMenu::choose(ui::Menu::Item* item) {
  // Cleared first: the callback may close the dialog.
  ui::Menu::Item* was = highlighted_;
  pressed_ = highlighted_ = nullptr;
  pressedSet_ = false;
  if (was) invalidateItem(was);
  if (item) item->choose();
}

void CustomMenu::invalidateItem(const ui::Menu::Item* item) {
  if (item) invalidate(itemRect(item));
}

// Null leaves the highlight as it is; clearing it is left to choose and the kLeft event. Reaching
// another row also forgets the pressed one, so a press dragged to a different row and released
// there chooses nothing.
void CustomMenu::highlight(ui::Menu::Item* item) {
  if (!item || item == highlighted_) return;
  pressed_ = nullptr;
  ui::Menu::Item* old = highlighted_;
  highlighted_ = item;
  invalidateItem(old);
  invalidateItem(item);
}

bool CustomMenu::inside(mui::Point p) {
  mui::Size s = size();
  return p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height;
}

bool CustomMenu::mouseEvent(const qvutil::MouseEvent& event) {
  mui::Point p{event.x, event.y};
  switch (event.kind) {
    case qvutil::MouseEvent::kPressed:
      pressed_ = itemAt(p.y);
      // Kept apart from pressed_ because a press can land on no row: pressed_ is then null, just
      // as it is with no press at all.
      pressedSet_ = true;
      return true;
    case qvutil::MouseEvent::kClicked:
      if (!inside(p) || !pressedSet_ || itemAt(p.y) != pressed_) return false;
      setFocus();
      // At y = 0, on the frame, press and click both find no row, so the check above passes and
      // clamping yields the first item. An empty menu still gives null, which choose accepts.
      choose(itemAt(p.y, true));
      return true;
    case qvutil::MouseEvent::kMoved: {
      ui::Menu::Item* under = itemAt(p.y);
      if (!inside(p) || !under || under == highlighted_) return false;
      setFocus();
      highlight(under);
      return true;
    }
    case qvutil::MouseEvent::kLeft: {
      ui::Menu::Item* was = highlighted_;
      pressed_ = highlighted_ = nullptr;
      pressedSet_ = false;
      invalidateItem(was);
      return true;
    }
    default:
      return false;
  }
}

void CustomMenu::focusChanged(MuElement*) { invalidateItem(highlighted_); }

ui::Menu::Item* CustomMenu::nextSelectable(ui::Menu::Item* from, bool forwards) const {
  const auto& all = items();
  int n = int(all.size());
  int at = indexOf(from);
  if (at < 0 || n == 0) return from;
  for (int step = 1; step < n; ++step) {
    // The % operator keeps the sign of its left operand, so n is added before the second one. With
    // n = 4 and at = 0, one step back gives -1, then 3, the last item.
    int i = ((at + (forwards ? step : -step)) % n + n) % n;
    ui::Menu::Item* item = all[size_t(i)];
    if (!item->isSeparator() && item->isEnabled()) return item;
  }
  return from;
}

bool CustomMenu::handleKey(uint32_t keysym) {
  keysym = rfb::canonicalKeysym(keysym);
  if (!keysym || items().empty()) return false;
  switch (keysym) {
    // The X keysyms for Up and Down. With no highlight yet, Up enters at the last item and Down at
    // the first.
    case 0xFF52:
    case 0xFF54:
      if (!highlighted_)
        highlight(keysym == 0xFF52 ? items().back() : items().front());
      else
        highlight(nextSelectable(highlighted_, keysym == 0xFF54));
      return true;
    case 0xFF0D:
      if (highlighted_) choose(highlighted_);
      return true;
    default:
      return false;
  }
}

void CustomMenu::paint(cairo_t* cr, mui::Rect damage) {
  mui::Size s = size();
  if (items().empty()) return;
  const plat::Markup::Style& st = style();
  int32_t lineHeight = ui::TextMeasure().lineHeight(st);
  ui::Rgba background = themeColour(st.background.get() ? st.background.get() : "contentBg");
  ui::Rgba text = themeColour(st.colour.get() ? st.colour.get() : "contentText");
  ui::Rgba grey = themeColour("disabledText");
  // Damage that starts on the top frame line or ends below the rows makes rowAt return -1; first
  // then falls back to row 0 and last to the final row.
  int first = std::max(0, rowAt(damage.top)), last = rowAt(damage.bottom);
  if (last < 0) last = int(items().size()) - 1;
  for (int i = first; i <= last && size_t(i) < items().size(); ++i) {
    ui::Menu::Item* item = items()[size_t(i)];
    mui::Rect r = itemRect(item);
    if (item->isSeparator()) {
      setSource(cr, grey);
      cairo_set_line_width(cr, 1);
      // A top of 57 and a height of 8 give 61.5. Cairo centres a stroke on its path, so the half
      // pixel makes the line fill pixel row 61 instead of blurring over two.
      double y = r.top + separatorHeight_ / 2 + 0.5;
      cairo_move_to(cr, r.left, y);
      cairo_line_to(cr, r.right, y);
      cairo_stroke(cr);
      continue;
    }
    bool lit = item == highlighted_;
    fillRect(cr, r, lit ? themeColour("selectedBg") : background);
    ui::Rgba colour = lit ? themeColour("selectedText") : text;
    if (!item->isEnabled() && !lit) colour = grey;
    mui::Rect t = textRect(item);
    ui::drawTextInRect(cr, item->text(), st, &colour, t.left, t.top, t.right, t.bottom, 0, 1,
                       lineHeight);
  }
  // Drawn last because the row backgrounds span the full width and would cover the sides of the
  // frame.
  setSource(cr, grey);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, s.width - 1, s.height - 1);
  cairo_stroke(cr);
}

ControlImage CustomMenuHeadless::render() {
  mui::Size s = size();
  return renderControl(s, [&](cairo_t* cr) { paint(cr, {0, 0, s.width, s.height}); });
}

}  // namespace muimisc
