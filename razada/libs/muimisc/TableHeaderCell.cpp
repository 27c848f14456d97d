#include "muimisc/TableHeaderCell.h"

#include <cairo.h>

#include <algorithm>

#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/Assert.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

namespace muimisc {

namespace {

plat::Markup::Style cellStyle() {
  return plat::Markup::Style(0, plat::Markup::Style::kNormalSize,
                             plat::Markup::Style::kNormalWeight);
}

}  // namespace

TableHeaderCellFactory tableHeaderCellFactory = nullptr;

TableHeaderCell* TableHeaderCell::create(mui::MuContainer* parent, const char* name,
                                         const char* text, bool clickable, Callback* callback,
                                         TableHeaderCell* groupPeer) {
  PLAT_ASSERT(tableHeaderCellFactory);
  std::unique_ptr<TableHeaderCell> made =
      tableHeaderCellFactory(parent, name, text, clickable, callback, groupPeer);
  TableHeaderCell* cell = made.get();
  if (parent) parent->addChild(std::move(made));
  return cell;
}

TableHeaderCell::TableHeaderCell(mui::MuContainer* parent, const char* name, const char* text,
                                 bool clickable, Callback* callback, TableHeaderCell* groupPeer)
    : MuElement(parent, name, nullptr),
      text_(text ? text : ""),
      clickable_(clickable),
      callback_(callback),
      group_(groupPeer ? groupPeer->group_ : std::make_shared<Group>()),
      textGap_(mui::unitsToPixels(2)) {
  group_->cells.push_back(this);
}

// The group itself goes with the last shared reference.
TableHeaderCell::~TableHeaderCell() { std::erase(group_->cells, this); }

int32_t TableHeaderCell::arrowBox() { return mui::unitsToPixels(64); }

void TableHeaderCell::redraw() {
  mui::Size s = size();
  invalidate({0, 0, s.width, s.height});
}

void TableHeaderCell::setSortOrder(bool descending) {
  descending_ = descending;
  activateInGroup(*group_, this);
}

void TableHeaderCell::activateInGroup(Group& group, TableHeaderCell* cell) {
  for (TableHeaderCell* c : group.cells) {
    c->active_ = c == cell;
    c->redraw();
  }
}

void TableHeaderCell::setActive(bool active) {
  active_ = active;
  redraw();
}

bool TableHeaderCell::mouseEvent(const qvutil::MouseEvent& event) {
  if (!clickable_) return false;
  switch (event.kind) {
    case qvutil::MouseEvent::kPressed:
      pressed_ = true;
      break;
    case qvutil::MouseEvent::kClicked:
      pressed_ = false;
      if (callback_) callback_->headerClicked(name(), active_ ? !descending_ : descending_);
      break;
    case qvutil::MouseEvent::kMoved:
      if (hover_) return false;
      hover_ = true;
      break;
    case qvutil::MouseEvent::kLeft:
      hover_ = false;
      pressed_ = false;
      break;
    default:
      return false;
  }
  redraw();
  return true;
}

int32_t TableHeaderCell::textWidth(int32_t) {
  ui::AttrString s(text_.c_str(), cellStyle(), "contentText");
  return ui::TextMeasure().lineWidth(s, 0) + textGap_ + arrowBox();
}

int32_t TableHeaderCell::textHeight(int32_t) {
  return std::max(arrowBox(), ui::TextMeasure().lineHeight(cellStyle()));
}

void TableHeaderCell::paint(cairo_t* cr, mui::Size size) {
  int32_t w = size.width, h = size.height, s = arrowBox();
  if (clickable_)
    fillRect(cr, {0, 0, w, h}, themeColour(hover_ || pressed_ ? "selectedBg" : "contentBg"));
  ui::Rgba text = themeColour("contentText");
  ui::drawTextInRect(cr, text_.c_str(), cellStyle(), &text, textGap_, 0, w - s, h, 0, 1, 0);
  if (!active_) return;
  // The sort arrow, pointing down for a descending column.
  double left = w - s, top = (h - s) / 2, m = s * 0.3;
  setSource(cr, text);
  if (descending_) {
    cairo_move_to(cr, left + m, top + m * 1.2);
    cairo_line_to(cr, left + s - m, top + m * 1.2);
    cairo_line_to(cr, left + s / 2.0, top + s - m * 1.2);
  } else {
    cairo_move_to(cr, left + m, top + s - m * 1.2);
    cairo_line_to(cr, left + s - m, top + s - m * 1.2);
    cairo_line_to(cr, left + s / 2.0, top + m * 1.2);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

ControlImage TableHeaderCellHeadless::render() {
  mui::Size s = size();
  return renderControl(s, [&](cairo_t* cr) { paint(cr, s); });
}

}  // namespace muimisc
