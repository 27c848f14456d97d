/*
 * Draws and drives a list of address-book records, each row showing a preview or a monitor icon
 * beside a name and a host line. Unless it is hidden, the connect row is row 0 and shows a single
 * text. All rows have one height, so hits and damage are turned into row numbers by dividing by
 * rowHeight(). Mouse events go through select(), which repaints the rows concerned and tells the
 * listeners. The elements come from a factory that must be installed before create() is called.
 */
#include "ab/mui/BeSboxList.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "ab/AbStrings.h"
#include "cmisc/BlueMonitorPng.h"
#include "cmisc/ConOptSections.h"
#include "cmisc/Thumb.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/DisplayParams.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rfb/ManagedPixelBuffer.h"
#include "ui/Image.h"
#include "ui/pango/TextMeasure.h"

namespace ab {

namespace {

RegisterStrings strings;

// Each call converts by itself, and the result is a whole number, so u(40) + u(24) need not equal
// u(64). Row height and text positions are therefore added up from the same parts.
int32_t u(int32_t units) { return mui::unitsToPixels(units); }

plat::Markup::Style nameStyle() {
  return plat::Markup::Style(0, plat::Markup::Style::kNormalSize,
                             plat::Markup::Style::kNormalWeight);
}

// The size is multiplied before it is divided, since 5 / 6 alone would be 0.
plat::Markup::Style hostStyle() {
  return plat::Markup::Style(0, plat::Markup::Style::kNormalSize * 5 / 6,
                             plat::Markup::Style::kNormalWeight);
}

// A null text becomes an empty one, as std::string must not be built from null.
std::string str(const plat::String& s) { return s.get() ? s.get() : ""; }

// The proportions of "blueMonitor", the icon of a record without a preview.
constexpr int32_t kMonitorWidth = 90, kMonitorHeight = 48;

}  // namespace

BeSboxListFactory beSboxListFactory = nullptr;

BeSboxList* BeSboxList::create(mui::MuContainer* parent, const char* name, Rows rows) {
  if (!beSboxListFactory)
    throw plat::Exception(
        "The address-book list element has no maker: install the toolkit's factories "
        "(beSboxListFactory) first");
  std::unique_ptr<BeSboxList> made = beSboxListFactory(parent, name, std::move(rows));
  // Taken before the move: a given parent becomes the owner, and the caller only borrows the list.
  BeSboxList* list = made.get();
  if (parent) parent->addChild(std::move(made));
  return list;
}

BeSboxList::BeSboxList(mui::MuContainer* parent, const char* name, Rows rows)
    : MuElement(parent, name, nullptr), rows_(std::move(rows)) {}

// At one pixel a unit this is 24 + 40 + 2 * 4 = 72.
int32_t BeSboxList::rowHeight() { return u(24) + u(40) + 2 * u(4); }

int32_t BeSboxList::textHeight(int32_t) { return rowHeight() * rowCount(); }

// The icon column of 82 units, as paint() lays it out, and a text column that grows with the text
// size. At one pixel a unit and 150 percent: 82 + 240 = 322.
int32_t BeSboxList::textWidth(int32_t) {
  return u(82) + u(160 * plat::textSizeFactor.getInt() / 100);
}

void BeSboxList::setRows(Rows rows) {
  rows_ = std::move(rows);
  // The cache is keyed by record address, and a new record may get the address of one just
  // released.
  previews_.clear();
  // The selection keeps its row number, not its record, and losing it here sends no event.
  if (selected_ >= rowCount()) selected_ = -1;
  mui::Size s = size();
  invalidate({0, 0, s.width, s.height});
}

mui::Rect BeSboxList::rowRect(int32_t row) {
  return {0, row * rowHeight(), size().width, (row + 1) * rowHeight()};
}

int32_t BeSboxList::rowAt(mui::Point p) const {
  // Negative values are tested first because division rounds towards zero: -5 / 72 would be row 0.
  // At 72 pixels a row, y = 150 is row 2, or -1 when there are only two rows.
  int32_t row = p.y >= 0 ? p.y / rowHeight() : -1;
  return row < rowCount() ? row : -1;
}

// A row past the end becomes the last one, a negative one or any in an empty list becomes -1.
// Listeners are told even when the selection stays the same; only scrolling and repainting depend
// on a change.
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
      // Hovering selects. Below the last row the last one is taken, as select() clamps where
      // rowAt() would give -1.
      if (rowCount()) select(event.y / rowHeight());
      return true;
    case qvutil::MouseEvent::kPressed:
      if (rowCount()) select(event.y / rowHeight());
      // Tested after select(), whose listeners may have changed the rows or the selection.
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

void BeSboxList::SurfaceFree::operator()(cairo_surface_t* surface) const {
  // A preview shows the remote desktop: wiped as the record wipes its bytes.
  cairo_surface_flush(surface);
  // cairo returns null for a surface in an error state; there is nothing to wipe then, but it is
  // still destroyed.
  if (unsigned char* data = cairo_image_surface_get_data(surface))
    plat::secureZero(data, size_t(cairo_image_surface_get_stride(surface)) *
                               size_t(cairo_image_surface_get_height(surface)));
  cairo_surface_destroy(surface);
}

// Gives the record's decoded picture, or null when there is none to show. The cache keeps
// ownership, so the pointer must not be destroyed or held beyond a change of rows or picture. The
// hash of the stored bytes tells when a record at the same address has got another picture.
cairo_surface_t* BeSboxList::preview(const vwr::ServerRec& record) {
  int32_t w = 0, h = 0;
  // None stored, or previews hidden on this computer.
  if (!cmisc::Thumb::size(record, w, h)) return nullptr;
  const plat::MBuf& bytes = record.thumbnail();
  const size_t hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size())));
  auto found = previews_.find(&record);
  if (found != previews_.end() && found->second.bytesHash == hash)
    return found->second.surface.get();
  Preview& p = previews_[&record];
  // The hash is stored before decoding, so bytes that fail to decode are remembered with a null
  // surface and not tried again at each paint.
  p.bytesHash = hash;
  p.surface.reset();
  rfb::ManagedPixelBuffer pixels;
  if (!cmisc::Thumb::decode(record, pixels)) return nullptr;
  const rfb::Rect frame = pixels.getRect();
  if (frame.width() < 1 || frame.height() < 1) return nullptr;
  // The native format is cairo's in memory: blue, green, red, then alpha.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width(), frame.height());
  p.surface.reset(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  int32_t inStride = 0;
  const uint8_t* in = pixels.getPixelsR(frame, &inStride);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int outStride = cairo_image_surface_get_stride(surface);
  // Copied row by row because the strides differ in unit and perhaps in length: the buffer's
  // counts pixels, cairo's counts bytes. A frame 100 wide with an input stride of 128 copies 400
  // bytes from rows 512 bytes apart.
  for (int32_t y = 0; y < frame.height(); ++y)
    std::memcpy(out + size_t(outStride) * size_t(y), in + size_t(inStride) * 4 * size_t(y),
                size_t(frame.width()) * 4);
  // cairo must be told of pixels written behind its back before it draws from the surface.
  cairo_surface_mark_dirty(surface);
  return surface;
}

void BeSboxList::drawIcon(cairo_t* cr, const vwr::ServerRec* record, const mui::Rect& area) {
  // As the device list shows them: the whole preview, in its proportions,
  // in the middle of the icon's place.
  const mui::Size box{area.right - area.left - 2 * u(4), area.bottom - area.top - 2 * u(4)};
  cairo_surface_t* picture = record ? preview(*record) : nullptr;
  // The monitor's numbers serve as proportions only; it is loaded at the fitted size, while a
  // preview is scaled as it is drawn.
  const int32_t w = picture ? cairo_image_surface_get_width(picture) : kMonitorWidth;
  const int32_t h = picture ? cairo_image_surface_get_height(picture) : kMonitorHeight;
  const mui::Size shown = cmisc::ConOptInfo::fitPreview(box, w, h);
  if (shown.width < 1 || shown.height < 1) return;
  const int32_t x = area.left + (area.right - area.left - shown.width) / 2;
  const int32_t y = area.top + (area.bottom - area.top - shown.height) / 2;
  if (!picture) {
    cmisc::registerBlueMonitor();
    ui::Image monitor;
    monitor.loadNamed("blueMonitor", shown.width, shown.height);
    muimisc::drawImage(cr, monitor, {x, y, x + shown.width, y + shown.height}, 1.0);
    return;
  }
  cairo_save(cr);
  cairo_rectangle(cr, x, y, shown.width, shown.height);
  cairo_clip(cr);
  // Moved before scaling, so x and y count in unscaled pixels. A preview 320 wide shown at 64 gets
  // the factor 0.2.
  cairo_translate(cr, x, y);
  cairo_scale(cr, double(shown.width) / w, double(shown.height) / h);
  cairo_set_source_surface(cr, picture, 0, 0);
  // The filter belongs to the source pattern, so it is set after the surface has become the
  // source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void BeSboxList::paint(cairo_t* cr, mui::Rect damage) {
  muimisc::fillRect(cr, damage, muimisc::themeColour("contentBg"));
  if (!rowCount()) return;
  int32_t first = std::max(0, damage.top / rowHeight());
  // The bottom edge is exclusive: at 72 pixels a row, damage from 72 to 144 gives 143 / 72 = 1, so
  // only row 1 is drawn.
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
    drawIcon(cr, rows_[size_t(i)].get(), {r.left, r.top, r.left + u(82), r.bottom});
    int32_t left = r.left + u(82) + u(8), right = width - 2 * u(8);
    int32_t top = r.top + u(4);
    std::string line1 = firstLine(i);
    // The connect row has no second line, so its text gets the height of both.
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

// Must run before the first create(), and replaces any factory set earlier. The peer is given the
// element's address, so it is attached once the element exists.
void installHeadlessFactories() {
  beSboxListFactory = [](mui::MuContainer* parent, const char* name, BeSboxList::Rows rows) {
    auto e = std::make_unique<BeSboxListHeadless>(parent, name, std::move(rows));
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<BeSboxList>(std::move(e));
  };
}

}  // namespace ab
