/*
 * Shows suggestion rows for a search field, with at most one row selected. setItems() fills items_
 * and leaves selected_ alone, so selection() checks the index against the row count before using
 * it. Rows share one height, so positions and hits follow from multiplying and dividing by
 * rowHeight(). Listeners get notification 0 when select() changes the selection and 1 for a click
 * on a row. The factory must be set before create() is called.
 */
#include "muimisc/TokenSboxList.h"

#include <algorithm>

#include "loc/FormatArgs.h"
#include "loc/LocaleText.h"
#include "mui/MuContainer.h"
#include "mui/MuDialog.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/Assert.h"
#include "plat/DisplayParams.h"
#include "ui/pango/TextMeasure.h"

namespace muimisc {

namespace {

int32_t u(int32_t units) { return mui::unitsToPixels(units); }

}  // namespace

TokenSboxListFactory tokenSboxListFactory = nullptr;

TokenSboxList* TokenSboxList::create(void* owner, mui::MuContainer* parent, const char* name,
                                     const char* addFormat) {
  PLAT_ASSERT(tokenSboxListFactory);
  std::unique_ptr<TokenSboxList> made = tokenSboxListFactory(owner, parent, name, addFormat);
  TokenSboxList* list = made.get();
  if (parent) parent->addChild(std::move(made));
  return list;
}

TokenSboxList::TokenSboxList(void* owner, mui::MuContainer* parent, const char* name,
                             const char* addFormat)
    : MuElement(parent, name, nullptr),
      owner_(owner),
      addFormat_(addFormat ? addFormat : ""),
      hasAddFormat_(addFormat != nullptr) {}

int32_t TokenSboxList::rowHeight() { return u(40) + 2 * u(4); }

int32_t TokenSboxList::textWidth(int32_t) {
  // The factor is a percentage: at 150 the first part is 160 * 150 / 100 = 240 units, and a fixed
  // 40 come on top.
  return u(160 * plat::textSizeFactor.getInt() / 100) + u(40);
}

int32_t TokenSboxList::textHeight(int32_t) { return rowCount() * rowHeight(); }

void TokenSboxList::setItems(TokenMap& known, const TokenIds& ids, const TokenNames& names,
                             bool addable, const char* topName, const plat::Uuid& topId) {
  items_.clear();
  for (const plat::Uuid& id : ids) items_.push_back({id, known[id]});
  for (const std::string& n : names) items_.push_back({plat::Uuid(), n});
  std::stable_sort(items_.begin(), items_.end(), [](const Row& a, const Row& b) {
    return loc::compare(a.name.c_str(), b.name.c_str()) < 0;
  });
  addable_ = addable;
  // Inserted after the sort so that it stays at index 0, the one row that rowText() puts through
  // the add format.
  if (topName) items_.insert(items_.begin(), Row{topId, topName});
}

plat::Uuid TokenSboxList::rowId(int32_t index) const {
  return index >= 0 && index < rowCount() ? items_[index].id : plat::Uuid();
}

// Clamps to the last row, while a negative index or an empty list clears the selection: with 5
// rows, 9 selects row 4. Selecting the current row again still scrolls to it but sends no
// notification.
void TokenSboxList::select(int32_t index) {
  int32_t i = std::min(index, rowCount() - 1);
  if (i < 0) i = -1;
  int32_t old = selected_;
  if (i >= 0) {
    selected_ = i;
    scrollToVisible(rowRect(i));
    if (old == i) return;
  } else {
    selected_ = -1;
    if (old < 0) return;
  }
  if (old >= 0) invalidate(rowRect(old));
  if (selected_ >= 0) invalidate(rowRect(selected_));
  notify(this, 0);
}

bool TokenSboxList::selection(std::string* name, plat::Uuid* id) const {
  if (selected_ < 0 || selected_ >= rowCount()) return false;
  if (name) *name = items_[selected_].name;
  if (id) *id = items_[selected_].id;
  return true;
}

mui::Rect TokenSboxList::rowRect(int32_t index) {
  return {0, index * rowHeight(), size().width, (index + 1) * rowHeight()};
}

mui::Point TokenSboxList::rowOrigin(int32_t index) const {
  return {u(8), index * rowHeight() + u(4)};
}

int32_t TokenSboxList::rowAt(mui::Point point) const {
  if (items_.empty()) return -1;
  // Clamped, so a point above or below the rows yields the nearest one; -1 is left to mean an
  // empty list.
  return std::clamp(point.y / rowHeight(), 0, rowCount() - 1);
}

std::string TokenSboxList::rowText(int32_t index) const {
  if (index < 0 || index >= rowCount()) return "";
  const std::string& name = items_[index].name;
  if (index == 0 && addable_ && hasAddFormat_) {
    loc::FmtArgs args(name.c_str());
    plat::String out;
    loc::formatArgs(out, addFormat_.c_str(), args.head());
    return out.get() ? out.get() : "";
  }
  return name;
}

// The origin is already 8 units in, so a width of 200 at one pixel per unit puts the text from 16
// to 192 across the row.
mui::Rect TokenSboxList::textArea() { return {u(8), 0, size().width - 2 * u(8), u(40)}; }

bool TokenSboxList::mouseEvent(const qvutil::MouseEvent& event) {
  if (event.kind != qvutil::MouseEvent::kClicked) return false;
  MuElement* dialog = root();
  if (!dialog->isShown()) return false;
  select(event.y / rowHeight());
  // Sent even when the clicked row was already selected, where select() stays quiet.
  if (selected_ >= 0) notify(this, 1);
  return true;
}

plat::DString TokenSboxList::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element List\nvalue %d\n", selected_);
  return s;
}

void TokenSboxList::paint(cairo_t* cr, mui::Rect damage) {
  fillRect(cr, damage, themeColour("contentBg"));
  int32_t first = rowAt({damage.left, damage.top});
  // The right and bottom edges of the damage are exclusive. With rows 48 high, damage from 48 to
  // 96 gives row 1 alone; without the - 1, row 2 would be drawn too.
  int32_t last = rowAt({damage.right - 1, damage.bottom - 1});
  if (first < 0 || first > last) return;
  plat::Markup::Style style(0, plat::Markup::Style::kNormalSize,
                            plat::Markup::Style::kNormalWeight);
  int lineHeight = ui::TextMeasure().lineHeight(style);
  mui::Rect area = textArea();
  for (int32_t i = first; i <= last; ++i) {
    ui::Rgba colour = themeColour("contentText");
    if (i == selected_) {
      fillRect(cr, rowRect(i), themeColour("selectedBg"));
      colour = themeColour("selectedText");
    }
    mui::Point o = rowOrigin(i);
    // The cap is applied after the add format, so it counts the whole text of the row.
    std::string text = tokenDisplayName(rowText(i));
    ui::drawTextInRect(cr, text.c_str(), style, &colour, o.x + area.left, o.y + area.top,
                       o.x + area.right, o.y + area.bottom, 0, 0, lineHeight);
  }
}

ControlImage TokenSboxListHeadless::render() {
  mui::Size s = size();
  return renderControl(s, [&](cairo_t* cr) { paint(cr, {0, 0, s.width, s.height}); });
}

}  // namespace muimisc
