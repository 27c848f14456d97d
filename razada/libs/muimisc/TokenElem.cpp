/*
 * Lays out, paints and edits a set of names drawn as pills in rows. setTokens() builds items_, and
 * layoutTokens() gives each item the position and cut width from which tokenRect(), textRect() and
 * closeRect() compute the areas that painting and hit testing share. Keys, clicks and test
 * commands move selected_, an index into items_ with -1 for none. A removal reaches the callback
 * only after the item is gone. The factory must be set before create() is called.
 */
#include "muimisc/TokenElem.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "loc/LocaleText.h"
#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/Assert.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

namespace muimisc {

namespace {

int32_t u(int32_t units) { return mui::unitsToPixels(units); }

constexpr uint32_t kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54;
constexpr uint32_t kDelete = 0xffff;

// The sort is stable, so names that compare equal keep the order in which setTokens() added them,
// known tokens before new ones.
void sortByName(std::vector<TokenElem::Token>& items) {
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return loc::compare(a.name.c_str(), b.name.c_str()) < 0;
  });
}

}  // namespace

std::string tokenDisplayName(const std::string& name) {
  if (name.size() <= kTokenNameDisplayCap) return name;
  // Steps back over UTF-8 continuation bytes so that the cut falls between characters. With a
  // three-byte character at bytes 255 to 257, byte 256 is a continuation byte, so end moves to 255
  // and the whole character goes.
  size_t end = kTokenNameDisplayCap;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) --end;
  return name.substr(0, end) + "\u2026";
}

TokenElemFactory tokenElemFactory = nullptr;

TokenElem* TokenElem::create(void* owner, mui::MuContainer* parent, const char* name,
                             Callback* callback, bool readOnly) {
  PLAT_ASSERT(tokenElemFactory);
  std::unique_ptr<TokenElem> made = tokenElemFactory(owner, parent, name, callback, readOnly);
  // The raw pointer is taken before the move, since the parent then owns the element and the
  // caller only borrows it.
  TokenElem* e = made.get();
  if (parent) parent->addChild(std::move(made));
  return e;
}

TokenElem::TokenElem(void* owner, mui::MuContainer* parent, const char* name, Callback* callback,
                     bool readOnly)
    : MuElement(parent, name, nullptr), owner_(owner), callback_(callback), readOnly_(readOnly) {}

int32_t TokenElem::tokenHeight() { return u(36); }
int32_t TokenElem::cornerRadius() { return u(16); }

// A pill is padding, text, close box, padding. At one pixel per unit a text of 100 gives 100 + 2 *
// 16 + 32 = 164, with the text at 16 to 116 and the close box at 116 to 148; a read-only pill is
// 132 wide.
int32_t TokenElem::tokenWidth(const Token& t) const {
  return shownWidth(t) + 2 * u(16) + (t.readOnly ? 0 : u(32));
}

int32_t TokenElem::nextX(const Token& t) const { return t.x + tokenWidth(t) + u(8); }

mui::Rect TokenElem::tokenRect(const Token& t) const {
  return {t.x, t.y, t.x + tokenWidth(t), t.y + tokenHeight()};
}

mui::Rect TokenElem::textRect(const Token& t) const {
  return {t.x + u(16), t.y, t.x + u(16) + shownWidth(t), t.y + tokenHeight()};
}

mui::Rect TokenElem::closeRect(const Token& t) const {
  int32_t left = t.x + u(16) + shownWidth(t);
  return {left, t.y, left + u(32), t.y + tokenHeight()};
}

plat::Markup::Style TokenElem::textStyle() const {
  return plat::Markup::Style(0, plat::Markup::Style::kNormalSize,
                             plat::Markup::Style::kNormalWeight);
}

int32_t TokenElem::measureText(const std::string& name) {
  ui::FontDesc font = ui::fontForStyle(textStyle());
  ui::TextMeasure measure;
  std::string shown = tokenDisplayName(name);
  return int32_t(std::ceil(measure.sizeWithFont(shown.c_str(), font.get(), tokenHeight()).width));
}

void TokenElem::setTokens(TokenMap& known, const TokenIds& ids, const TokenNames& newNames) {
  items_.clear();
  auto add = [&](const plat::Uuid& id, const std::string& name) {
    Token t;
    t.id = id;
    t.name = name;
    t.width = measureText(name);
    t.x = t.y = u(8);
    t.readOnly = readOnly_;
    items_.push_back(std::move(t));
  };
  for (const plat::Uuid& id : ids) add(id, known[id]);
  for (const std::string& name : newNames) add(plat::Uuid(), name);
  sortByName(items_);
  layoutTokens();
}

// Fills rows from the left in item order, within the parent's width and not the element's own. At
// one pixel per unit and a width of 300, take two pills of 164: the first covers 8 to 172, the
// second would cover 180 to 344, so it goes to x 8 on the next row, at y 8 + 36 + 8 = 52.
void TokenElem::layoutTokens() {
  if (items_.empty() || !parent()) return;
  int32_t avail = parent()->size().width;
  int32_t rowY = u(8);
  for (size_t i = 0; i < items_.size(); ++i) {
    Token& t = items_[i];
    t.y = rowY;
    // Cleared first, because tokenWidth() would otherwise measure the pill by its cut from the
    // previous layout.
    t.clipWidth = 0;
    t.x = i == 0 ? u(8) : nextX(items_[i - 1]);
    if (t.x + tokenWidth(t) <= avail) continue;
    if (i > 0 && items_[i - 1].y == rowY) {
      rowY += u(36) + u(8);
      t.y = rowY;
      t.x = u(8);
      if (t.x + tokenWidth(t) <= avail) continue;
    }
    // Not even a row of its own holds it: its name is cut.
    t.clipWidth = avail - t.x - u(32) - u(8);
    // shownWidth() reads zero as not cut, so the cut width must stay above it; a narrow parent
    // could make it zero or negative.
    if (t.clipWidth < 11) t.clipWidth = 10;
  }
}

void TokenElem::setSize(mui::Size size) {
  MuElement::setSize(size);
  layoutTokens();
}

int32_t TokenElem::textWidth(int32_t) { return parent() ? parent()->size().width : 0; }

int32_t TokenElem::textHeight(int32_t) {
  if (items_.empty()) return 0;
  return tokenRect(items_.back()).bottom + u(8);
}

void TokenElem::invalidateToken(int32_t index) {
  if (index >= 0 && index < int32_t(items_.size())) invalidate(tokenRect(items_[index]));
}

void TokenElem::moveSelection(int32_t to) {
  int32_t old = selected_;
  selected_ = to;
  invalidateToken(old);
  invalidateToken(selected_);
}

void TokenElem::selectToken(int32_t index) {
  moveSelection(index >= 0 && index < int32_t(items_.size()) ? index : -1);
}

void TokenElem::removeToken(int32_t index) {
  if (index < 0 || index >= int32_t(items_.size())) return;
  // Copied before the erase, as the callback needs them after the item is gone. The callback runs
  // last and so finds the remaining items already laid out.
  plat::Uuid id = items_[index].id;
  std::string name = items_[index].name;
  items_.erase(items_.begin() + index);
  layoutTokens();
  if (!callback_) return;
  if (id != plat::Uuid())
    callback_->tokenRemoved(id);
  else
    callback_->newTokenRemoved(name);
}

void TokenElem::removeSelected() {
  if (!selectionValid()) return;
  int32_t was = selected_;
  removeToken(was);
  // The selection moves to the token before the removed one, or stays at the first: removing index
  // 2 of 3 selects 1, removing index 0 keeps 0. With nothing left it is 0 as well, which
  // selectionValid() rejects.
  selected_ = std::max(0, std::min(was - 1, int32_t(items_.size()) - 1));
  if (parent()) parent()->relayout();
}

bool TokenElem::keyPressed(uint32_t keysym) {
  if (!parent() || items_.empty()) return false;
  int32_t count = int32_t(items_.size());
  switch (keysym) {
    case kLeft:
    case kUp:
      // Wraps at both ends. With nothing selected this goes to the last token, and the opposite
      // direction goes to the first.
      moveSelection(selected_ - 1 < 0 ? count - 1 : selected_ - 1);
      return true;
    case kRight:
    case kDown:
      moveSelection(selected_ < 0 || selected_ + 1 >= count ? 0 : selected_ + 1);
      return true;
    case kDelete:
      removeSelected();
      return true;
    default:
      return false;
  }
}

void TokenElem::focusGained() {
  if (readOnly_) return;
  if (!selectionValid()) moveSelection(items_.empty() ? -1 : 0);
}

void TokenElem::focusLost() { moveSelection(-1); }

void TokenElem::click(mui::Point point) {
  // One past the end stands for no hit, and selectToken() turns it into -1.
  int32_t hit = int32_t(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    if (contains(tokenRect(items_[i]), point)) {
      hit = int32_t(i);
      break;
    }
  }
  selectToken(hit);
  // The pill must be selected before this, since removeSelected() acts on the selection.
  if (selectionValid() && contains(closeRect(items_[selected_]), point)) removeSelected();
  setFocus();
}

bool TokenElem::mouseEvent(const qvutil::MouseEvent& event) {
  if (event.kind != qvutil::MouseEvent::kClicked || readOnly_) return false;
  click({event.x, event.y});
  if (!selectionValid()) return false;
  notify(this, 1);
  return true;
}

int32_t TokenElem::tokenIndexNear(mui::Point point) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    mui::Rect r = tokenRect(items_[i]);
    if (r.right >= point.x && r.bottom >= point.y) return int32_t(i);
  }
  return std::max(0, int32_t(items_.size()) - 1);
}

plat::DString TokenElem::describeItems() {
  plat::DString s;
  for (const Token& t : items_) s.appendf("\"%s\"\n", t.name.c_str());
  return s;
}

bool TokenElem::runTestCommand(const char* command, const char* argument) {
  // An empty argument is refused here because strtol() would read it as 0 with nothing left over,
  // which the test of *end would let pass.
  if (!command || std::string(command) != kCmdClick || !argument || !*argument) return false;
  char* end = nullptr;
  long index = std::strtol(argument, &end, 10);
  if (*end || index < 0 || index >= long(items_.size())) return false;
  selectToken(int32_t(index));
  setFocus();
  return true;
}

void TokenElem::paint(cairo_t* cr, mui::Rect damage) {
  plat::Markup::Style style = textStyle();
  int32_t mark = u(24);
  for (size_t i = 0; i < items_.size(); ++i) {
    const Token& t = items_[i];
    mui::Rect pill = tokenRect(t);
    if (!intersects(pill, damage)) continue;
    bool sel = int32_t(i) == selected_;
    fillRoundedRect(cr, pill, cornerRadius(), themeColour(sel ? "selectedBg" : "buttonBg"));
    ui::Rgba text = themeColour(sel ? "selectedText" : "buttonText");
    if (!t.readOnly) {
      // The close mark: a cross in the text colour, centred in its box.
      mui::Rect c = closeRect(t);
      double left = c.left + (c.right - c.left - mark) / 2;
      double top = c.top + (c.bottom - c.top - mark) / 2;
      // With a mark of 24 the strokes run from 7.2 to 16.8 in both directions and are 24 / 8 = 3
      // wide.
      double inset = mark * 0.3;
      setSource(cr, text);
      cairo_set_line_width(cr, std::max(1.5, mark / 8.0));
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr, left + inset, top + inset);
      cairo_line_to(cr, left + mark - inset, top + mark - inset);
      cairo_move_to(cr, left + mark - inset, top + inset);
      cairo_line_to(cr, left + inset, top + mark - inset);
      cairo_stroke(cr);
    }
    mui::Rect r = textRect(t);
    std::string shown = tokenDisplayName(t.name);
    ui::drawTextInRect(cr, shown.c_str(), style, &text, r.left, r.top, r.right, r.bottom, 0, 1, 0);
  }
}

TokenElemHeadless::TokenElemHeadless(void* owner, mui::MuContainer* parent, const char* name,
                                     Callback* callback, bool readOnly)
    : TokenElem(owner, parent, name, callback, readOnly) {}

ControlImage TokenElemHeadless::render() {
  mui::Size s = size();
  return renderControl(s, [&](cairo_t* cr) { paint(cr, {0, 0, s.width, s.height}); });
}

}  // namespace muimisc
