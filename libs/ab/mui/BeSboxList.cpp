#include "ab/mui/BeSboxList.h"

#include <cairo.h>

#include <algorithm>

#include "ab/AbStrings.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/DisplayParams.h"
#include "plat/Exception.h"
#include "ui/pango/TextMeasure.h"

namespace ab {

namespace {

RegisterStrings strings;

int32_t u(int32_t units) { return mui::unitsToPixels(units); }

plat::Markup::Style nameStyle() {
  return plat::Markup::Style(0, plat::Markup::Style::kNormalSize,
                             plat::Markup::Style::kNormalWeight);
}

plat::Markup::Style hostStyle() {
  return plat::Markup::Style(0, plat::Markup::Style::kNormalSize * 5 / 6,
                             plat::Markup::Style::kNormalWeight);
}

std::string str(const plat::String& s) { return s.get() ? s.get() : ""; }

// A monitor: the record's icon while thumbnails are not drawn here.
void drawMonitor(cairo_t* cr, const mui::Rect& r, const ui::Rgba& colour) {
  double w = r.right - r.left, h = r.bottom - r.top;
  double side = std::min(w, h) * 0.6;
  double x = r.left + (w - side) / 2, y = r.top + (h - side * 0.8) / 2;
  muimisc::setSource(cr, colour);
  cairo_set_line_width(cr, std::max(1.0, side / 16));
  cairo_rectangle(cr, x, y, side, side * 0.6);
  cairo_stroke(cr);
  cairo_move_to(cr, x + side * 0.3, y + side * 0.8);
  cairo_line_to(cr, x + side * 0.7, y + side * 0.8);
  cairo_move_to(cr, x + side * 0.5, y + side * 0.6);
  cairo_line_to(cr, x + side * 0.5, y + side * 0.8);
  cairo_stroke(cr);
}

}  // namespace

BeSboxListFactory beSboxListFactory = nullptr;

BeSboxList* BeSboxList::create(mui::MuContainer* parent, const char* name, Rows rows) {
  if (!beSboxListFactory)
    throw plat::Exception(
        "The address-book list element has no maker: install the toolkit's factories "
        "(beSboxListFactory) first");
  std::unique_ptr<BeSboxList> made = beSboxListFactory(parent, name, std::move(rows));
  BeSboxList* list = made.get();
  if (parent) parent->addChild(std::move(made));
  return list;
}

BeSboxList::BeSboxList(mui::MuContainer* parent, const char* name, Rows rows)
    : MuElement(parent, name, nullptr), rows_(std::move(rows)) {}

int32_t BeSboxList::rowHeight() { return u(24) + u(40) + 2 * u(4); }

int32_t BeSboxList::textHeight(int32_t) { return rowHeight() * rowCount(); }

int32_t BeSboxList::textWidth(int32_t) {
  return u(82) + u(160 * plat::textSizeFactor.getInt() / 100);
}

void BeSboxList::setRows(Rows rows) {
  rows_ = std::move(rows);
  if (selected_ >= rowCount()) selected_ = -1;
  mui::Size s = size();
  invalidate({0, 0, s.width, s.height});
}

mui::Rect BeSboxList::rowRect(int32_t row) {
  return {0, row * rowHeight(), size().width, (row + 1) * rowHeight()};
}

int32_t BeSboxList::rowAt(mui::Point p) const {
  int32_t row = p.y >= 0 ? p.y / rowHeight() : -1;
  return row < rowCount() ? row : -1;
}

void BeSboxList::select(int32_t row) {
  int32_t i = std::min(row, rowCount() - 1);
  if (i < 0) i = -1;
  int32_t old = selected_;
  selected_ = i;
  if (old != i) {
    if (i >= 0) scrollToVisible(rowRect(i));
    if (old >= 0) invalidate(rowRect(old));
    if (i >= 0) invalidate(rowRect(i));
  }
  notify(this, mui::kEventChanged);
}

void BeSboxList::setConnectRowHidden(bool hidden) {
  connectRowHidden_ = hidden;
  if (rowCount()) invalidate(rowRect(0));
}

bool BeSboxList::mouseEvent(const qvutil::MouseEvent& event) {
  switch (event.kind) {
    case qvutil::MouseEvent::kMoved:
      if (rowCount()) select(event.y / rowHeight());
      return true;
    case qvutil::MouseEvent::kPressed:
      if (rowCount()) select(event.y / rowHeight());
      if (selected_ >= 0) notify(this, mui::kEventActivated);
      return true;
    default:
      return false;
  }
}

plat::DString BeSboxList::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element List\nvalue %d\n", selected_);
  return s;
}

std::string BeSboxList::firstLine(int32_t row) const {
  if (row < 0 || row >= rowCount() || !rows_[size_t(row)]) return "";
  std::string name = str(rows_[size_t(row)]->displayName());
  if (row == 0 && !connectRowHidden_) {
    loc::FmtArgs args(name.c_str());
    plat::String out;
    loc::formatArgs(out, LOC_RAW("ab_sbox_connect_to"), args.head());
    return str(out);
  }
  return name;
}

std::string BeSboxList::secondLine(int32_t row) const {
  if (row < 0 || row >= rowCount() || !rows_[size_t(row)]) return "";
  if (row == 0 && !connectRowHidden_) return "";
  const vwr::ServerRec& rec = *rows_[size_t(row)];
  std::string line = rec.host() ? rec.host() : "";
  plat::String user = rec.userName();
  if (user.get() && *user.get()) line += " | " + str(user);
  return line;
}

void BeSboxList::paint(cairo_t* cr, mui::Rect damage) {
  muimisc::fillRect(cr, damage, muimisc::themeColour("contentBg"));
  if (!rowCount()) return;
  int32_t first = std::max(0, damage.top / rowHeight());
  int32_t last = std::min(rowCount() - 1, (damage.bottom - 1) / rowHeight());
  int32_t width = size().width;
  plat::Markup::Style big = nameStyle(), small = hostStyle();
  int32_t bigLine = ui::TextMeasure().lineHeight(big);
  int32_t smallLine = ui::TextMeasure().lineHeight(small);
  for (int32_t i = first; i <= last; ++i) {
    mui::Rect r = rowRect(i);
    bool selected = i == selected_;
    ui::Rgba text = muimisc::themeColour(selected ? "selectedText" : "contentText");
    ui::Rgba grey = selected ? text : muimisc::themeColour("disabledText");
    if (selected) muimisc::fillRect(cr, r, muimisc::themeColour("selectedBg"));
    drawMonitor(cr, {r.left, r.top, r.left + u(82), r.bottom}, text);
    int32_t left = r.left + u(82) + u(8), right = width - 2 * u(8);
    int32_t top = r.top + u(4);
    std::string line1 = firstLine(i);
    if (i == 0 && !connectRowHidden_) {
      ui::drawTextInRect(cr, line1.c_str(), big, &text, left, top, right, top + u(40) + u(24), 0, 1,
                         bigLine);
      continue;
    }
    ui::drawTextInRect(cr, line1.c_str(), big, &text, left, top, right, top + u(40), 0, 1, bigLine);
    std::string line2 = secondLine(i);
    ui::drawTextInRect(cr, line2.c_str(), small, &grey, left, top + u(40), right,
                       top + u(40) + u(24), 0, 1, smallLine);
  }
}

muimisc::ControlImage BeSboxListHeadless::render() {
  mui::Size s = size();
  return muimisc::renderControl(s, [&](cairo_t* cr) { paint(cr, {0, 0, s.width, s.height}); });
}

void installHeadlessFactories() {
  beSboxListFactory = [](mui::MuContainer* parent, const char* name, BeSboxList::Rows rows) {
    auto e = std::make_unique<BeSboxListHeadless>(parent, name, std::move(rows));
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<BeSboxList>(std::move(e));
  };
}

}  // namespace ab
