#include "muimisc/ListView.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rfb/Keysym.h"
#include "ui/pango/TextMeasure.h"

namespace muimisc {

namespace {

plat::LogSrc listLog("ListViewImpl");

int32_t u(int32_t units) { return mui::unitsToPixels(units); }

mui::Rect shifted(const mui::Rect& r, mui::Point by) {
  return {r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}

bool insideLabel(const mui::Rect& r, mui::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top;
}

void drawText(cairo_t* cr, const std::string& text, const ItemTextStyle& style, const mui::Rect& r,
              int32_t alignment) {
  ui::Rgba colour = themeColour("contentText");
  ui::drawTextInRect(cr, text.c_str(), style.style, &colour, r.left, r.top, r.right, r.bottom,
                     alignment, 1, style.lineHeight);
}

}  // namespace

plat::IntParameter lvItemSize("LvItemSize", "Relative size of items in ListView, normal=64", 64,
                              false, nullptr, 4, 256);

ItemTextStyle::ItemTextStyle(const plat::Markup::Style& s, bool skipLineHeight) : style(s) {
  if (!skipLineHeight) lineHeight = ui::TextMeasure().lineHeight(style);
}

mui::Rect ListViewLayout::dragImageRect(int32_t, int32_t, mui::Rect*, mui::Rect*, mui::Point*,
                                        int32_t) {
  return {};
}

mui::Point ListViewLayout::scaledSize(int32_t width, int32_t height) {
  int32_t f = lvItemSize.getInt();
  return {u(width * f / 64), u(height * f / 64)};
}

mui::Point ListViewLayout::origin(int32_t item) const {
  int32_t c = std::max(columns, 1);
  return {(item % c) * (itemWidth + gapX) + marginX, (item / c) * (itemHeight + gapY) + marginY};
}

mui::Rect ListViewLayout::itemRect(int32_t item) const {
  mui::Point o = origin(item);
  return {o.x - gapX / 2, o.y - gapY / 2, o.x + itemWidth + gapX / 2, o.y + itemHeight + gapY / 2};
}

mui::Rect ListViewLayout::labelRectOf(int32_t item) const { return shifted(label, origin(item)); }

mui::Rect ListViewLayout::iconRectOf(int32_t item) const { return shifted(icon, origin(item)); }

ListViewGridLayout::ListViewGridLayout(int32_t mode, int32_t itemUnits, int32_t iconUnits)
    : ListViewLayout(mode) {
  mui::Point item = scaledSize(itemUnits, itemUnits);
  mui::Point image = scaledSize(iconUnits, iconUnits);
  itemWidth = item.x;
  int32_t labelHeight = ui::TextMeasure().lineHeight(plat::Markup::Style());
  itemHeight = image.y + labelHeight + u(8);
  int32_t iconLeft = (itemWidth - image.x) / 2;
  icon = {iconLeft, 0, iconLeft + image.x, image.y};
  label = {0, image.y + u(4), itemWidth, image.y + u(4) + labelHeight};
  marginX = marginY = u(16);
  gapX = gapY = u(16);
}

int32_t ListViewGridLayout::columnsFor(int32_t width) const {
  int32_t step = itemWidth + gapX;
  if (step <= 0) return 1;
  return std::max(1, (width - 2 * marginX + gapX) / step);
}

mui::Point ListViewGridLayout::columnsAndRows(int32_t width) {
  int32_t c = columnsFor(width);
  return {c, (count + c - 1) / c};
}

void ListViewGridLayout::arrange(int32_t n, int32_t width) {
  count = std::max(n, 0);
  columns = columnsFor(width);
  rows = (count + columns - 1) / columns;
}

mui::Rect ListViewGridLayout::dragImageRect(int32_t, int32_t, mui::Rect* labelOut,
                                            mui::Rect* iconOut, mui::Point* offset, int32_t) {
  *labelOut = label;
  *iconOut = icon;
  *offset = {itemWidth / 2, itemHeight / 2};
  return {0, 0, itemWidth, itemHeight};
}

ListViewImplFactory listViewImplFactory = nullptr;

ListViewImpl* ListViewImpl::create(mui::MuContainer* parent, const char* name, ListViewModel* model,
                                   bool editable) {
  PLAT_ASSERT(listViewImplFactory);
  std::unique_ptr<ListViewImpl> made = listViewImplFactory(parent, name, model, editable);
  ListViewImpl* list = made.get();
  if (parent) parent->addChild(std::move(made));
  return list;
}

ListViewImpl::ListViewImpl(mui::MuContainer* parent, const char* name, ListViewModel* model,
                           bool editable)
    : MuElement(parent, name, nullptr),
      model_(model),
      editable_(editable),
      moreText_(model->moreText()),
      itemStyle_(plat::Markup::Style(0, 120, 400)),
      moreStyle_(plat::Markup::Style(plat::Markup::Style::kItalic, 120, 400)) {}

ListViewImpl::~ListViewImpl() = default;

void ListViewImpl::setDragTypes(const char* sourceType, const std::vector<std::string>& accepted) {
  dragSourceType_ = sourceType ? sourceType : "";
  dropTypes_ = accepted;
}

bool ListViewImpl::focused() {
  return focusOverride_ == 0 || focusOverride_ == 1 ? focusOverride_ : hasFocus();
}

int32_t ListViewImpl::hitTest(mui::Point point, bool clamp) const {
  const ListViewLayout* l = layout_;
  if (!l || (l->itemWidth == 0 && l->itemHeight == 0)) return -1;
  int32_t px = point.x - l->marginX + l->gapX / 2, py = point.y - l->marginY + l->gapY / 2;
  int32_t column = l->itemWidth + l->gapX ? px / (l->itemWidth + l->gapX) : 0;
  int32_t row = l->itemHeight + l->gapY ? py / (l->itemHeight + l->gapY) : 0;
  if (!clamp && (px < 0 || py < 0 || column >= l->columns)) return -1;
  int32_t index = row * l->columns + std::min(column, l->columns - 1);
  if (index < l->count) return index;
  return clamp ? l->count - 1 : -1;
}

void ListViewImpl::setLayout(ListViewLayout* layout) {
  layout_ = layout;
  relayout();
}

void ListViewImpl::reload(bool moreWanted) {
  listLog.debug("Reload data");
  moreWanted_ = moreWanted;
  int32_t n = model_->itemCount();
  current_ = std::min(current_, n - 1);
  pressed_ = std::min(pressed_, n - 1);
  hover_ = -1;
  setToolTip(nullptr);
  model_->currentChanged(current_);
  relayout();
}

void ListViewImpl::relayout() {
  if (!layout_) return;
  if (editing_ && editable_) {
    editing_ = false;
    endEditText();  // a relayout drops the rename
  }
  showingMore_ = moreWanted_;
  mui::Size s = size();
  layout_->arrange(model_->itemCount(), s.width);
  mui::Point o = layout_->origin(0);
  int32_t cut = hitTest({o.x, o.y + heightLimit_}, false);
  if (cut >= 0) {
    showingMore_ = true;
    layout_->arrange(cut, s.width);
  }
  invalidate({0, 0, s.width, s.height});
}

int32_t ListViewImpl::textWidth(int32_t height) {
  return layout_ ? layout_->preferredWidth(height) : 0;
}

int32_t ListViewImpl::textHeight(int32_t width) {
  if (!layout_) return 0;
  mui::Point cr = layout_->columnsAndRows(width);
  int32_t h = cr.y * (layout_->itemHeight + layout_->gapY) + 2 * layout_->marginY - layout_->gapY;
  return showingMore_ ? h + u(90) : h;
}

void ListViewImpl::setCurrent(int32_t item, bool scroll) {
  endEdit(false);
  item = std::min(item, model_->itemCount() - 1);
  int32_t old = current_;
  current_ = item;
  if (old == current_) return;
  if (scroll) scrollToCurrent();
  invalidateItem(old);
  invalidateItem(current_);
  model_->currentChanged(current_);
}

void ListViewImpl::scrollToCurrent() {
  if (current_ < 0 || !layout_) return;
  mui::Rect r = layout_->itemRect(current_);
  int32_t row = current_ / std::max(layout_->columns, 1);
  if (row == 0) r.top = 0;
  if (row == layout_->rows - 1) r.bottom = layout_->contentHeight() + (showingMore_ ? u(90) : 0);
  scrollToVisible(r);
}

void ListViewImpl::clickAt(mui::Point point, bool scroll) {
  focusTimer_.cancel();
  setCurrent(hitTest(point, false), scroll);
  pressed_ = -1;
}

void ListViewImpl::endEdit(bool cancel) {
  if (!editable_ || !editing_) return;
  editing_ = false;
  std::optional<std::string> text = endEditText();
  if (cancel || !text) return;
  if (*text != model_->itemText(current_).value_or(std::string())) {
    model_->renameItem(current_, text->c_str());
  }
}

void ListViewImpl::startEdit() {
  if (editing_ || current_ < 0) return;
  beginEdit();
  editing_ = true;
}

void ListViewImpl::invalidateItem(int32_t item) {
  if (item >= 0 && layout_) invalidate(layout_->itemRect(item));
}

void ListViewImpl::notifyCurrent() { model_->currentChanged(current_); }

void ListViewImpl::activateCurrent() { model_->activate(current_); }

bool ListViewImpl::handleKey(uint32_t keysym) {
  if (!peer() || !layout_) return false;
  keysym = rfb::canonicalKeysym(keysym);
  switch (keysym) {
    case 0xFF0D:
      model_->activate(current_);
      return true;
    case 0xFFFF:
      model_->deleteItem(current_);
      return true;
    default:
      break;
  }
  int32_t columns = std::max(layout_->columns, 1), rows = layout_->rows;
  int32_t row = current_ / columns, column = current_ % columns;
  switch (keysym) {
    case 0xFF50:
      row = column = 0;
      break;
    case 0xFF51:
      if (--column < 0) {
        column = columns - 1;
        --row;
      }
      break;
    case 0xFF52:
      --row;
      break;
    case 0xFF53:
      if (++column >= columns) {
        column = 0;
        ++row;
      }
      break;
    case 0xFF54:
      ++row;
      break;
    case 0xFF55:
    case 0xFF56: {
      int32_t step = layout_->itemHeight + layout_->gapY;
      int32_t page = step > 0 ? size().height / step : 0;
      if (page < 3) page = 2;
      row += keysym == 0xFF55 ? -(page - 1) : page - 1;
      row = std::max(0, std::min(row, rows - 1));
      break;
    }
    case 0xFF57:
      row = rows - 1;
      column = columns - 1;
      break;
    default:
      return false;
  }
  if (current_ < 0) {
    setCurrent(0, true);
    return true;
  }
  if (row < 0 || row >= rows) return true;
  setCurrent(row * columns + column, true);
  return true;
}

bool ListViewImpl::typeChar(uint32_t character) {
  if (character < 32 || character == 127) return false;
  model_->typeChar(character);
  return true;
}

mui::Rect ListViewImpl::moreRect() {
  int32_t y = layout_ ? layout_->contentHeight() : 0;
  return {0, y, size().width, y + u(90)};
}

void ListViewImpl::focusChanged(bool gained) {
  endEdit(false);
  if (gained) {
    focusTimer_.start(100);
  } else {
    invalidateItem(current_);
  }
  model_->focusChanged(gained);
}

void ListViewImpl::timerFired() {
  if (current_ >= 0)
    invalidateItem(current_);
  else
    setCurrent(0, false);
}

bool ListViewImpl::timerExpired(plat::Timer*) {
  timerFired();
  return false;
}

void ListViewImpl::moreCommand(const char* command) { model_->moreCommand(command); }

plat::DString ListViewImpl::describeItems() {
  plat::DString out;
  out.append(model_->describeItems().c_str());
  return out;
}

bool ListViewImpl::runTestCommand(const char* command, const char* argument) {
  if (!strcmp(command, "dblclick")) {
    if (!argument) return false;
    int32_t n = atoi(argument);
    if (n < 0 || n >= model_->itemCount()) return false;
    setCurrent(n, true);
    model_->activate(current_);
    return true;
  }
  if (!strcmp(command, "rightclick")) {
    int32_t n = argument ? atoi(argument) : -1;
    if (n >= model_->itemCount()) return false;
    setFocus();
    setCurrent(n, true);
    model_->contextMenu({0, 0});
    return true;
  }
  return false;
}

bool ListViewImpl::mouseEvent(const qvutil::MouseEvent& event) {
  mui::Point p{event.x, event.y};
  switch (event.kind) {
    case qvutil::MouseEvent::kPressed:
      pressed_ = hitTest(p, false);
      if (pressed_ != current_) focusTimer_.cancel();
      return false;
    case qvutil::MouseEvent::kClicked: {
      mui::Size s = size();
      if (p.x < 0 || p.y < 0 || p.x >= s.width || p.y >= s.height) return false;
      int32_t under = hitTest(p, false);
      if (under != pressed_) return false;
      setFocus();
      int32_t old = current_;
      focusTimer_.cancel();
      setCurrent(under, true);
      pressed_ = -1;
      lastPress_ = p;
      editArmed_ = false;
      if (layout_ && current_ >= 0 && current_ == old) {
        mui::Rect label = layout_->labelRectOf(current_);
        if (insideLabel(label, p)) editArmed_ = editable_ && p.y < label.bottom && !editing_;
      }
      return true;
    }
    case qvutil::MouseEvent::kDoubleClicked:
      lastPress_.reset();
      editArmed_ = false;
      if (!editing_) model_->activate(current_);
      return true;
    case qvutil::MouseEvent::kSingleClickConfirmed:
      if (!editArmed_) return false;
      editArmed_ = false;
      lastPress_.reset();
      if (!editing_ && current_ >= 0) {
        beginEdit();
        editing_ = true;
      }
      return true;
    case qvutil::MouseEvent::kMoved: {
      int32_t h = hitTest(p, false);
      if (h == hover_) return false;
      int32_t old = hover_;
      hover_ = h;
      std::optional<std::string> tip;
      if (hover_ >= 0) tip = model_->itemText(hover_);
      setToolTip(tip ? tip->c_str() : nullptr);
      invalidateItem(old);
      invalidateItem(hover_);
      return true;
    }
    case qvutil::MouseEvent::kLeft: {
      int32_t old = hover_;
      hover_ = -1;
      setToolTip(nullptr);
      invalidateItem(old);
      return true;
    }
    case qvutil::MouseEvent::kContextMenu: {
      setFocus();
      focusTimer_.cancel();
      setCurrent(hitTest(p, false), false);
      pressed_ = -1;
      mui::Point s = screenPosition();
      model_->contextMenu({p.x + s.x, p.y + s.y});
      return true;
    }
    default:
      return false;
  }
}

bool ListViewImpl::canDrag(plat::Point press, int32_t* item) {
  *item = hitTest({press.x, press.y}, false);
  return *item >= 0;
}

bool ListViewImpl::fillDragData(qvutil::DragDropData& data, const plat::Point* press) {
  int32_t item = press ? hitTest({press->x, press->y}, false) : -1;
  return item >= 0 && model_->fillDragData(data, item);
}

bool ListViewImpl::dragEnter(qvutil::DragDropData& data) {
  if (dropOnList_) return true;
  if (!data.hasData()) return false;
  return std::find(dropTypes_.begin(), dropTypes_.end(), data.type()) != dropTypes_.end();
}

bool ListViewImpl::dragOver(plat::Point position) {
  if (dropOnList_) return true;
  int32_t old = hover_;
  hover_ = hitTest({position.x, position.y}, false);
  invalidateItem(old);
  invalidateItem(hover_);
  return hover_ >= 0;
}

void ListViewImpl::drop(qvutil::DragDropData& data, plat::Point position) {
  if (dropOnList_) {
    model_->drop(data, -1);
    return;
  }
  int32_t item = hitTest({position.x, position.y}, false);
  if (item >= 0) model_->drop(data, item);
}

void ListViewImpl::paint(cairo_t* cr, mui::Rect damage) {
  fillRect(cr, damage, themeColour("contentBg"));
  if (!layout_) return;
  int32_t first = hitTest({damage.left, damage.top}, true);
  int32_t last = hitTest({damage.right, damage.bottom}, true);
  if (first < 0) return;
  mui::Rect ir = layout_->icon;
  cairo_surface_t* scratch = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, std::max(1, ir.right - ir.left), std::max(1, ir.bottom - ir.top));
  for (int32_t i = first; i <= last; ++i) drawItem(cr, i, scratch);
  cairo_surface_destroy(scratch);
  if (showingMore_ && !moreText_.empty()) drawText(cr, moreText_, moreStyle_, moreRect(), 1);
}

void ListViewImpl::drawItem(cairo_t* cr, int32_t i, cairo_surface_t* scratch) {
  bool dropTarget = i == hover_ && dropAccepted();
  if (i == current_ || dropTarget) {
    bool active = focused() || dropTarget;
    mui::Rect r = layout_->itemRect(i);
    fillRect(cr, r, themeColour(active ? "selectedBg" : "inactiveBg"));
    frameRect(cr, r, themeColour(active ? "selectedBd" : "inactiveBd"));
  }
  std::optional<std::string> text = model_->itemText(i);
  // The icon is painted into a cleared scratch image, so a model that
  // paints outside its rectangle cannot spoil the neighbours.
  mui::Rect icon = layout_->iconRectOf(i);
  cairo_t* scr = cairo_create(scratch);
  cairo_set_operator(scr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(scr);
  cairo_set_operator(scr, CAIRO_OPERATOR_OVER);
  model_->renderIcon(
      i, scr,
      {0, 0, cairo_image_surface_get_width(scratch), cairo_image_surface_get_height(scratch)}, 0);
  cairo_destroy(scr);
  cairo_surface_flush(scratch);
  cairo_set_source_surface(cr, scratch, icon.left, icon.top);
  cairo_paint(cr);
  if (text && !(editing_ && i == current_)) {
    drawText(cr, *text, itemStyle_, layout_->labelRectOf(i), layout_->labelAlignment());
  }
  for (int32_t c = 0; c < layout_->columnCount(); ++c) {
    std::optional<std::string> t = model_->columnText(i, c);
    mui::Rect r = layout_->columnRect(i, c);
    if (t && r.right > r.left && r.bottom > r.top)
      drawText(cr, *t, itemStyle_, r, model_->columnAlignment(i, c));
  }
}

ControlImage ListViewImplHeadless::render() {
  mui::Size s = size();
  return renderControl(s, [&](cairo_t* cr) { paint(cr, {0, 0, s.width, s.height}); });
}

void ListViewImplHeadless::beginEdit() {
  original_ = model()->itemText(current()).value_or(std::string());
  editorText_ = original_;
  editorOpen_ = true;
}

std::optional<std::string> ListViewImplHeadless::endEditText() {
  editorOpen_ = false;
  if (editorText_ == original_) return std::nullopt;
  return editorText_;
}

}  // namespace muimisc
