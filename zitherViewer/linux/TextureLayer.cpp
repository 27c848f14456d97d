#include "TextureLayer.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HostChannel.h"
#include "SharedPicture.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/PixelBufferDataProvider.h"
#include "zitherWrapper/CallbackChannelImpl.h"
#include "zitherWrapper/ZitherPixelBufferProvider.h"

namespace host {

static plat::LogSrc vlog("TextureLayer");

namespace {

// Cairo's largest image side.
constexpr int kMaxSide = 32767;

LayerRect unite(const LayerRect& a, const LayerRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The whole pixels touched by [x0, x1) x [y0, y1).
LayerRect outward(double x0, double y0, double x1, double y1) {
  if (!(x1 > x0) || !(y1 > y0)) return {};
  int ix0 = static_cast<int>(std::floor(x0)), iy0 = static_cast<int>(std::floor(y0));
  int ix1 = static_cast<int>(std::ceil(x1)), iy1 = static_cast<int>(std::ceil(y1));
  return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

// CSS pixels to the window's logical pixels.
double cssToWindow(const TexturePlacement& p, int scaleFactor) {
  return p.deviceScale / std::max(scaleFactor, 1);
}

// The visible part of the placement in logical pixels: [x0, x1) x [y0, y1).
struct Box {
  double x0, y0, x1, y1;
};

Box visibleBox(const TexturePlacement& p, int scaleFactor) {
  double k = cssToWindow(p, scaleFactor);
  Box b{p.x * k, p.y * k, (p.x + p.width) * k, (p.y + p.height) * k};
  if (p.clipped) {
    b.x0 = std::max(b.x0, p.clipX * k);
    b.y0 = std::max(b.y0, p.clipY * k);
    b.x1 = std::min(b.x1, (p.clipX + p.clipWidth) * k);
    b.y1 = std::min(b.y1, (p.clipY + p.clipHeight) * k);
  }
  return b;
}

// Logical pixels per texture pixel, across and down.
double perTexelX(const TexturePlacement& p, int scaleFactor) {
  return p.scale * cssToWindow(p, scaleFactor);
}
double perTexelY(const TexturePlacement& p, int scaleFactor) {
  return p.scaleY * cssToWindow(p, scaleFactor);
}

// Shown pixel for pixel: no filter reaches past a changed pixel.
bool exactPlacement(const TexturePlacement& p, int scaleFactor) {
  return perTexelX(p, scaleFactor) * scaleFactor == 1 &&
         perTexelY(p, scaleFactor) * scaleFactor == 1 && p.scrollX == std::floor(p.scrollX) &&
         p.scrollY == std::floor(p.scrollY);
}

// Draws the texture's pixels as the placement shows them on cr, within
// cr's clip.
void drawPixels(cairo_t* cr, cairo_surface_t* pixels, const TexturePlacement& p, int scaleFactor) {
  double k = cssToWindow(p, scaleFactor);
  cairo_save(cr);
  cairo_translate(cr, p.x * k, p.y * k);
  cairo_scale(cr, perTexelX(p, scaleFactor), perTexelY(p, scaleFactor));
  cairo_set_source_surface(cr, pixels, -p.scrollX, -p.scrollY);
  cairo_pattern_set_filter(cairo_get_source(cr), exactPlacement(p, scaleFactor)
                                                     ? CAIRO_FILTER_NEAREST
                                                     : CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The whole pixels inside [x0, x1) x [y0, y1).
LayerRect inward(double x0, double y0, double x1, double y1) {
  int ix0 = static_cast<int>(std::ceil(x0)), iy0 = static_cast<int>(std::ceil(y0));
  int ix1 = static_cast<int>(std::floor(x1)), iy1 = static_cast<int>(std::floor(y1));
  if (ix1 <= ix0 || iy1 <= iy0) return {};
  return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

// A scaled picture larger than this many device pixels (128 MiB) is not
// kept: the layer paints it from the source.
constexpr int64_t kMaxScaledPixels = int64_t{1} << 25;
// The side of the tiles a scaled picture is scaled again in, in logical
// pixels.
constexpr int kTile = 64;

}  // namespace

void TextureLayer::SurfaceFree::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

void TextureLayer::RegionFree::operator()(cairo_region_t* r) const { cairo_region_destroy(r); }

TextureLayer::TextureLayer() = default;

TextureLayer::~TextureLayer() {
  draw_.disconnect();
  coverDraw_.disconnect();
  watchCoverWindow(nullptr);
  channel_.reset();
  letGoAll();
}

void TextureLayer::letGoAll() {
  release_.remove();
  placements_.clear();
  scaled_.clear();
  sources_.clear();
  for (auto& [id, t] : textures_) leaving_.push_back(t);
  textures_.clear();
  releasePending();
}

GtkWidget* TextureLayer::widget() {
  if (!area_) {
    area_ = GRef<GtkWidget>::ref(gtk_drawing_area_new());
    draw_ = SignalConnection(
        area_.get(),
        g_signal_connect(area_.get(), "draw", G_CALLBACK(&TextureLayer::onDraw), this));
  }
  return area_.get();
}

void TextureLayer::listen(ztw::BinaryMessenger& messenger) {
  channel_ = makeHostChannel(kChannel, messenger, this);
  channel_->addHandler("place", [this](const ztw::DataTypesVariant& args) {
    place(readPlacement(args));
    return ztw::DataTypesVariant();
  });
  channel_->addHandler("remove", [this](const ztw::DataTypesVariant& args) {
    remove(readTextureId(args));
    return ztw::DataTypesVariant();
  });
}

void TextureLayer::stopListening() { channel_.reset(); }

int64_t TextureLayer::registerTexture(ztw::EngineTexture* texture) {
  int64_t id = nextId_++;
  textures_[id] = texture;
  return id;
}

void TextureLayer::markFrameAvailable(int64_t id) {
  auto it = placements_.find(id);
  if (it == placements_.end()) return;
  staleSource(id, 0, 0, kMaxSide, kMaxSide);
  forgetScaled(id);
  invalidate(coveredArea(it->second, scaleFactor()));
}

void TextureLayer::markFrameDamaged(int64_t id, int32_t x, int32_t y, int32_t width,
                                    int32_t height) {
  auto it = placements_.find(id);
  if (it == placements_.end() || width <= 0 || height <= 0) return;
  staleSource(id, x, y, width, height);
  auto picture = scaled_.find(id);
  if (picture != scaled_.end()) {
    // In the pixels of the picture's own scale factor.
    Scaled& s = picture->second;
    LayerRect r = damagedArea(s.placement, s.scaleFactor, x, y, width, height);
    cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    if (!r.empty()) cairo_region_union_rectangle(s.stale.get(), &rect);
  }
  const LayerRect area = damagedArea(it->second, scaleFactor(), x, y, width, height);
  if (!paintInPlace(id, area)) invalidate(area);
}

bool TextureLayer::paintInPlace(int64_t id, const LayerRect& r) {
  // A single texture shown pixel for pixel from bytes the server reads in
  // place, under a page whose picture is current: where the page is clear,
  // the window shows the texture alone, and the server copies it straight
  // into the window.
  if (r.empty() || !area_ || !cover_ || !page_ || pageStale_ || !pageShows_ ||
      placements_.size() != 1 || !gtk_widget_is_drawable(area_.get()))
    return false;
  auto p = placements_.find(id);
  auto src = sources_.find(id);
  const int sf = scaleFactor();
  if (p == placements_.end() || src == sources_.end() || !src->second.shared ||
      !src->second.inPlace || sf != 1 || !exactPlacement(p->second, sf))
    return false;
  GdkWindow* window = gtk_widget_get_window(area_.get());
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  // The area's place in the X window its GDK window lies in.
  int ox = 0, oy = 0;
  if (!gtk_widget_get_has_window(area_.get())) {
    GtkAllocation at;
    gtk_widget_get_allocation(area_.get(), &at);
    ox = at.x;
    oy = at.y;
  }
  while (window && !gdk_window_has_native(window)) {
    int x = 0, y = 0;
    gdk_window_get_position(window, &x, &y);
    ox += x;
    oy += y;
    window = gdk_window_get_parent(window);
  }
  if (!window) return false;
  cairo_rectangle_int_t whole{r.x, r.y, r.width, r.height};
  cairo_region_t* bare = cairo_region_create_rectangle(&whole);
  cairo_region_subtract(bare, pageShows_.get());
  if (cairo_region_is_empty(bare)) {
    cairo_region_destroy(bare);
    return false;
  }
  cairo_surface_t* target =
      cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                                gdk_x11_visual_get_xvisual(gdk_window_get_visual(window)),
                                gdk_window_get_width(window), gdk_window_get_height(window));
  cairo_t* cr = cairo_create(target);
  cairo_translate(cr, ox, oy);
  gdk_cairo_region(cr, bare);
  cairo_clip(cr);
  drawPixels(cr, src->second.shared->surface(), p->second, sf);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_rectangle_int_t done;
  cairo_region_get_extents(bare, &done);
  painted_ = unite(painted_, {done.x, done.y, done.width, done.height});
  paints_++;
  inPlacePaints_++;
  // Under the page, the window is painted as a whole.
  cairo_region_t* rest = cairo_region_create_rectangle(&whole);
  cairo_region_subtract(rest, bare);
  for (int i = 0, n = cairo_region_num_rectangles(rest); i < n; i++) {
    cairo_rectangle_int_t q;
    cairo_region_get_rectangle(rest, i, &q);
    invalidate({q.x, q.y, q.width, q.height});
  }
  cairo_region_destroy(rest);
  cairo_region_destroy(bare);
  return true;
}

LayerRect TextureLayer::damagedArea(const TexturePlacement& p, int scaleFactor, int32_t x,
                                    int32_t y, int32_t width, int32_t height) {
  double k = cssToWindow(p, scaleFactor);
  double fx = perTexelX(p, scaleFactor), fy = perTexelY(p, scaleFactor);
  double ox = p.x * k - p.scrollX * fx, oy = p.y * k - p.scrollY * fy;
  Box v = visibleBox(p, scaleFactor);
  // The filter reaches a texture pixel and a little beyond the changed ones
  // when it enlarges, about two window pixels when it reduces.
  double grow = exactPlacement(p, scaleFactor) ? 0 : std::max(fx, fy) + 2;
  double x0 = std::max(v.x0, ox + x * fx - grow), y0 = std::max(v.y0, oy + y * fy - grow);
  double x1 = std::min(v.x1, ox + (static_cast<double>(x) + width) * fx + grow);
  double y1 = std::min(v.y1, oy + (static_cast<double>(y) + height) * fy + grow);
  return outward(x0, y0, x1, y1);
}

void TextureLayer::unregisterTexture(int64_t id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return;
  remove(id);
  sources_.erase(id);
  leaving_.push_back(it->second);
  textures_.erase(it);
  // The layer owns the source and removes it before it goes.
  if (!release_.active()) release_ = SourceId(g_idle_add(&TextureLayer::releaseIdle, this));
}

void TextureLayer::place(const TexturePlacement& placement) {
  if (!textures_.count(placement.id)) throw plat::Exception("Unknown texture");
  int sf = scaleFactor();
  auto it = placements_.find(placement.id);
  if (it != placements_.end())
    invalidate(coveredArea(it->second, sf));
  else
    // When a page's picture first has a place: a slow start shows where.
    vlog.debug("Texture %lld placed at %.0f,%.0f, %.0fx%.0f", static_cast<long long>(placement.id),
               placement.x, placement.y, placement.width, placement.height);
  placements_[placement.id] = placement;
  forgetScaled(placement.id);
  // Changes while it was not placed went unheard.
  staleSource(placement.id, 0, 0, kMaxSide, kMaxSide);
  invalidate(coveredArea(placement, sf));
}

void TextureLayer::forgetScaled(int64_t id) {
  // Made again whole at the next paint, in the same segment.
  auto it = scaled_.find(id);
  if (it != scaled_.end()) it->second.data = nullptr;
}

void TextureLayer::remove(int64_t id) {
  auto it = placements_.find(id);
  if (it == placements_.end()) return;
  invalidate(coveredArea(it->second, scaleFactor()));
  placements_.erase(it);
  scaled_.erase(id);
}

void TextureLayer::removeAll() {
  while (!placements_.empty()) remove(placements_.begin()->first);
}

LayerRect TextureLayer::coveredArea(const TexturePlacement& p, int scaleFactor) {
  Box b = visibleBox(p, scaleFactor);
  return outward(b.x0, b.y0, b.x1, b.y1);
}

void TextureLayer::paint(cairo_t* cr, int scaleFactor) const {
  for (const auto& [id, p] : placements_) {
    auto t = textures_.find(id);
    if (t == textures_.end()) continue;
    const rfb::PixelBufferDataProvider& source = t->second->source();
    plat::Point size = source.size();
    const uint8_t* data = source.data();
    // A source not yet sized shows nothing.
    if (!data || size.x <= 0 || size.y <= 0 || size.x > kMaxSide || size.y > kMaxSide) continue;
    Box v = visibleBox(p, scaleFactor);
    if (!(v.x1 > v.x0) || !(v.y1 > v.y0)) continue;

    // Shown pixel for pixel on an X server, the paint reads the shared
    // copy; a scaled one is filtered from the bytes where they lie.
    const bool exact = exactPlacement(p, scaleFactor);
    Source& src = sourceOf(id, source, data, size, exact ? cr : nullptr);
    cairo_surface_t* pixels = src.pixels.get();
    cairo_save(cr);
    cairo_rectangle(cr, v.x0, v.y0, v.x1 - v.x0, v.y1 - v.y0);
    cairo_clip(cr);
    const LayerRect area = outward(v.x0, v.y0, v.x1, v.y1);
    if (cairo_surface_t* picture = scaledPicture(p, scaleFactor, pixels, area, cr)) {
      // Filtering a large texture down costs far more than the copy: a
      // small change is scaled once, and each repaint copies the picture.
      cairo_set_source_surface(cr, picture, area.x, area.y);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
    } else {
      drawPixels(cr, exact && src.shared ? src.shared->surface() : pixels, p, scaleFactor);
    }
    cairo_restore(cr);
  }
}

void TextureLayer::staleSource(int64_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  Source& s = it->second;
  // The bytes changed under cairo's surface: nothing it kept of them holds.
  cairo_surface_mark_dirty(s.pixels.get());
  // A shared copy made later starts whole.
  if (!s.shared) return;
  cairo_rectangle_int_t rect{x, y, width, height};
  cairo_rectangle_int_t whole{0, 0, s.size.x, s.size.y};
  cairo_region_t* changed = cairo_region_create_rectangle(&rect);
  cairo_region_intersect_rectangle(changed, &whole);
  if (s.inPlace) {
    // The server reads these very bytes: there is nothing to bring up to
    // date later, and an update painted straight into the window would
    // leave its rectangle here for good.
    cairo_rectangle_int_t r;
    cairo_region_get_extents(changed, &r);
    if (r.width > 0 && r.height > 0) s.shared->changed(r.x, r.y, r.width, r.height);
  } else {
    cairo_region_union(s.stale.get(), changed);
  }
  cairo_region_destroy(changed);
}

TextureLayer::Source& TextureLayer::sourceOf(int64_t id, const rfb::PixelBufferDataProvider& from,
                                             const uint8_t* data, plat::Point size,
                                             cairo_t* forTarget) const {
  auto it = sources_.find(id);
  if (it == sources_.end() || it->second.data != data || it->second.size != size) {
    Source s;
    s.data = data;
    s.size = size;
    // Looked up once for these bytes, not at each paint.
    const auto* owned = dynamic_cast<const ztw::ZitherPixelBufferProvider*>(&from);
    s.segment = owned ? owned->segment() : -1;
    // The source's bytes are drawn where they lie: blue, green, red, unused
    // is cairo's RGB24 on this machine, rows packed is its stride.
    s.pixels.reset(cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(data), CAIRO_FORMAT_RGB24, size.x, size.y, size.x * 4));
    cairo_rectangle_int_t whole{0, 0, size.x, size.y};
    s.stale.reset(cairo_region_create_rectangle(&whole));
    it = sources_.insert_or_assign(id, std::move(s)).first;
  }
  Source& s = it->second;
  cairo_surface_t* target = forTarget ? cairo_get_target(forTarget) : nullptr;
  if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB) return s;
  Display* display = cairo_xlib_surface_get_display(target);
  if (s.shared && cairo_xlib_surface_get_display(s.shared->surface()) != display) s.shared.reset();
  if (!s.shared && !s.noShared) {
    // Bytes already in shared memory are read where they lie; others are
    // copied into a segment of the layer's.
    if (s.segment >= 0)
      s.shared =
          SharedPicture::over(display, s.segment, const_cast<uint8_t*>(data), size.x, size.y);
    s.inPlace = s.shared != nullptr;
    if (!s.shared) s.shared = SharedPicture::create(display, size.x, size.y);
    s.noShared = !s.shared;
    cairo_rectangle_int_t whole{0, 0, size.x, size.y};
    s.stale.reset(cairo_region_create_rectangle(&whole));
  }
  if (!s.shared || cairo_region_is_empty(s.stale.get())) return s;
  if (s.inPlace) {
    for (int i = 0, n = cairo_region_num_rectangles(s.stale.get()); i < n; i++) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(s.stale.get(), i, &r);
      s.shared->changed(r.x, r.y, r.width, r.height);
    }
    s.stale.reset(cairo_region_create());
    return s;
  }
  // Only the changed rows reach the copy; the server reads it in place.
  const size_t stride = static_cast<size_t>(size.x) * 4;
  for (int i = 0, n = cairo_region_num_rectangles(s.stale.get()); i < n; i++) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(s.stale.get(), i, &r);
    for (int y = r.y; y < r.y + r.height; y++) {
      size_t at = y * stride + static_cast<size_t>(r.x) * 4;
      std::memcpy(s.shared->data() + at, data + at, static_cast<size_t>(r.width) * 4);
    }
    s.shared->changed(r.x, r.y, r.width, r.height);
  }
  s.stale.reset(cairo_region_create());
  return s;
}

size_t TextureLayer::sharedSources() const {
  size_t n = 0;
  for (const auto& [id, s] : sources_) n += s.shared != nullptr;
  return n;
}

size_t TextureLayer::inPlaceSources() const {
  size_t n = 0;
  for (const auto& [id, s] : sources_) n += s.shared && s.inPlace;
  return n;
}

size_t TextureLayer::staleSourceRectangles() const {
  size_t n = 0;
  for (const auto& [id, s] : sources_)
    if (s.shared) n += static_cast<size_t>(cairo_region_num_rectangles(s.stale.get()));
  return n;
}

cairo_surface_t* TextureLayer::scaledPicture(const TexturePlacement& p, int scaleFactor,
                                             cairo_surface_t* pixels, const LayerRect& area,
                                             cairo_t* forTarget) const {
  const int sf = std::max(scaleFactor, 1);
  if (exactPlacement(p, scaleFactor) ||
      int64_t{area.width} * area.height * sf * sf > kMaxScaledPixels) {
    scaled_.erase(p.id);
    return nullptr;
  }
  const uint8_t* data = cairo_image_surface_get_data(pixels);
  const plat::Point size(cairo_image_surface_get_width(pixels),
                         cairo_image_surface_get_height(pixels));
  auto it = scaled_.find(p.id);
  if (it == scaled_.end() || !(it->second.placement == p) || it->second.scaleFactor != sf ||
      it->second.data != data || it->second.size != size || !(it->second.area == area)) {
    // A zoom step makes a picture of another size: the segment stays, and
    // the server only makes a pixmap of the new size over it.
    std::unique_ptr<SharedPicture> kept;
    if (it != scaled_.end()) kept = std::move(it->second.shared);
    Scaled s;
    s.placement = p;
    s.scaleFactor = sf;
    s.data = data;
    s.size = size;
    s.area = area;
    // On an X server the picture lies in memory the server reads in place:
    // a repaint moves no bytes to it. The texture is opaque, and so is the
    // picture.
    cairo_surface_t* target = forTarget ? cairo_get_target(forTarget) : nullptr;
    if (target && cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_XLIB) {
      Display* display = cairo_xlib_surface_get_display(target);
      const int w = area.width * sf, h = area.height * sf;
      // Room for the window's size, which a zoom step seldom passes.
      int64_t room = int64_t{w} * h;
      if (area_)
        room = std::max(room, int64_t{gtk_widget_get_allocated_width(area_.get())} *
                                  gtk_widget_get_allocated_height(area_.get()) * sf * sf);
      room = std::min(room, kMaxScaledPixels);
      // A window made much smaller lets the larger segment go.
      if (kept && kept->display() == display && kept->capacity() <= 2 * room &&
          kept->reshape(w, h)) {
        s.shared = std::move(kept);
      } else if (display != unsharedDisplay_) {
        kept.reset();
        s.shared = SharedPicture::create(display, w, h, room);
        if (s.shared)
          scaledSegments_++;
        else
          unsharedDisplay_ = display;  // not asked again at every step
      }
    }
    if (s.shared) {
      s.picture.reset(cairo_image_surface_create_for_data(s.shared->data(), CAIRO_FORMAT_RGB24,
                                                          area.width * sf, area.height * sf,
                                                          area.width * sf * 4));
      cairo_surface_set_device_scale(s.shared->surface(), sf, sf);
    } else {
      s.picture.reset(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width * sf, area.height * sf));
    }
    if (cairo_surface_status(s.picture.get()) != CAIRO_STATUS_SUCCESS) {
      scaled_.erase(p.id);
      return nullptr;
    }
    cairo_surface_set_device_scale(s.picture.get(), sf, sf);
    cairo_rectangle_int_t whole{area.x, area.y, area.width, area.height};
    s.stale.reset(cairo_region_create_rectangle(&whole));
    it = scaled_.insert_or_assign(p.id, std::move(s)).first;
  }
  Scaled& s = it->second;
  if (!cairo_region_is_empty(s.stale.get())) {
    // Scaled again in fixed tiles, each on its own: cairo rounds the
    // transformation differently for each area it paints, and the same
    // tiles make a picture scaled again in parts equal one scaled whole.
    cairo_t* c = cairo_create(s.picture.get());
    cairo_translate(c, -area.x, -area.y);
    for (int ty = 0; ty < area.height; ty += kTile)
      for (int tx = 0; tx < area.width; tx += kTile) {
        cairo_rectangle_int_t tile{area.x + tx, area.y + ty, std::min(kTile, area.width - tx),
                                   std::min(kTile, area.height - ty)};
        if (cairo_region_contains_rectangle(s.stale.get(), &tile) == CAIRO_REGION_OVERLAP_OUT)
          continue;
        cairo_save(c);
        cairo_rectangle(c, tile.x, tile.y, tile.width, tile.height);
        cairo_clip(c);
        drawPixels(c, pixels, p, scaleFactor);
        cairo_restore(c);
      }
    cairo_destroy(c);
    cairo_surface_flush(s.picture.get());
    if (s.shared) {
      cairo_rectangle_int_t r;
      cairo_region_get_extents(s.stale.get(), &r);
      s.shared->changed((r.x - area.x) * sf, (r.y - area.y) * sf, r.width * sf, r.height * sf);
    }
    s.stale.reset(cairo_region_create());
  }
  return s.shared ? s.shared->surface() : s.picture.get();
}

LayerRect TextureLayer::takePaintedArea(int* paints) {
  if (paints) *paints = paints_;
  paints_ = 0;
  return std::exchange(painted_, LayerRect{});
}

int TextureLayer::onDraw(GtkWidget* widget, cairo_t* cr, void* self) {
  auto* layer = static_cast<TextureLayer*>(self);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  layer->painted_ = unite(layer->painted_, outward(x0, y0, x1, y1));
  layer->paints_++;
  // The window is app-paintable: its background is ours to lay down, but
  // not under the opaque textures, which cover it whole pixels.
  const int sf = gtk_widget_get_scale_factor(widget);
  LayerRect clip = outward(x0, y0, x1, y1);
  cairo_rectangle_int_t all{clip.x, clip.y, clip.width, clip.height};
  cairo_region_t* bare = cairo_region_create_rectangle(&all);
  for (const auto& [id, p] : layer->placements_) {
    auto t = layer->textures_.find(id);
    if (t == layer->textures_.end()) continue;
    const rfb::PixelBufferDataProvider& source = t->second->source();
    plat::Point size = source.size();
    if (!source.data() || size.x <= 0 || size.y <= 0 || size.x > kMaxSide || size.y > kMaxSide)
      continue;
    Box v = visibleBox(p, sf);
    // The texture's own edges: past them the placement shows nothing.
    double k = cssToWindow(p, sf);
    v.x0 = std::max(v.x0, p.x * k - p.scrollX * perTexelX(p, sf));
    v.y0 = std::max(v.y0, p.y * k - p.scrollY * perTexelY(p, sf));
    v.x1 = std::min(v.x1, p.x * k + (size.x - p.scrollX) * perTexelX(p, sf));
    v.y1 = std::min(v.y1, p.y * k + (size.y - p.scrollY) * perTexelY(p, sf));
    LayerRect in = inward(v.x0, v.y0, v.x1, v.y1);
    cairo_rectangle_int_t covered{in.x, in.y, in.width, in.height};
    if (!in.empty()) cairo_region_subtract_rectangle(bare, &covered);
  }
  cairo_set_source_rgb(cr, layer->background_[0], layer->background_[1], layer->background_[2]);
  for (int i = 0, n = cairo_region_num_rectangles(bare); i < n; i++) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(bare, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_region_destroy(bare);
  cairo_fill(cr);
  layer->paint(cr, sf);
  return FALSE;
}

void TextureLayer::setBackground(double red, double green, double blue) {
  background_[0] = red;
  background_[1] = green;
  background_[2] = blue;
  if (area_) gtk_widget_queue_draw(area_.get());
}

int TextureLayer::scaleFactor() const {
  return area_ ? gtk_widget_get_scale_factor(area_.get()) : 1;
}

namespace {
constexpr const char* kCoverKey = "qtm-texture-layer";
}

void TextureLayer::setCoveredBy(GtkWidget* widget) {
  coverDraw_.disconnect();
  watchCoverWindow(nullptr);
  forgetPage();
  pageStale_ = true;
  cover_ = widget ? GRef<GtkWidget>::ref(widget) : GRef<GtkWidget>();
  if (widget)
    coverDraw_ = SignalConnection(
        widget, g_signal_connect(widget, "draw", G_CALLBACK(&TextureLayer::onCoverDraw), this));
}

void TextureLayer::watchCoverWindow(GdkWindow* window) {
  if (coverWindow_ == window) return;
  if (coverWindow_) {
    gdk_window_set_invalidate_handler(coverWindow_, nullptr);
    g_object_set_data(G_OBJECT(coverWindow_), kCoverKey, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(coverWindow_), reinterpret_cast<void**>(&coverWindow_));
  }
  coverWindow_ = window;
  pageStale_ = true;
  if (!window) return;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<void**>(&coverWindow_));
  g_object_set_data(G_OBJECT(window), kCoverKey, this);
  gdk_window_set_invalidate_handler(window, &TextureLayer::onCoverInvalidated);
}

void TextureLayer::onCoverInvalidated(GdkWindow* window, cairo_region_t* region) {
  auto* layer = static_cast<TextureLayer*>(g_object_get_data(G_OBJECT(window), kCoverKey));
  // Only the page's own changes make what it drew stale.
  if (!layer || layer->invalidatingCover_) return;
  layer->pageStale_ = true;
  // WebKit asks for a repaint right after it laid an update into its
  // picture: taken now, the next update lands on nothing.
  if (layer->readByUpdate_ && !layer->drawingPage_) layer->takeCoverUpdates(region);
}

int TextureLayer::onCoverDraw(GtkWidget* widget, cairo_t* cr, void* self) {
  auto* layer = static_cast<TextureLayer*>(self);
  // The view's own drawing, into the kept picture.
  if (layer->drawingPage_) return FALSE;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return FALSE;
  layer->watchCoverWindow(window);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return FALSE;
  cairo_surface_t* page = layer->page_.get();
  const int sf = gdk_window_get_scale_factor(window);
  if (page) {
    double px = 0, py = 0;
    cairo_surface_get_device_scale(page, &px, &py);
    if (cairo_xlib_surface_get_width(page) != width * sf ||
        cairo_xlib_surface_get_height(page) != height * sf || px != sf)
      page = nullptr;
  }
  if (!page || layer->pageStale_) {
    if (!page) {
      // Read by update, the page's picture outlives its size: what it
      // held stays where it was until the page paints at the new size.
      std::unique_ptr<cairo_surface_t, SurfaceFree> before;
      if (layer->pageImage_) {
        before.reset(cairo_surface_create_similar_image(
            layer->pageImage_.get(), CAIRO_FORMAT_ARGB32,
            cairo_image_surface_get_width(layer->pageImage_.get()),
            cairo_image_surface_get_height(layer->pageImage_.get())));
        cairo_t* c = cairo_create(before.get());
        cairo_set_source_surface(c, layer->pageImage_.get(), 0, 0);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c);
        cairo_destroy(c);
      }
      layer->forgetPage();
      cairo_surface_t* target = cairo_get_target(cr);
      // Kept where the window's pixels are: an X pixmap for an X window.
      if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB) return FALSE;
      // In memory the server reads in place where it can: the page is
      // drawn there and never uploaded.
      layer->pageShared_ = SharedPicture::createWithAlpha(cairo_xlib_surface_get_display(target),
                                                          width * sf, height * sf);
      if (layer->pageShared_) {
        layer->page_.reset(cairo_surface_reference(layer->pageShared_->surface()));
        cairo_surface_set_device_scale(layer->page_.get(), sf, sf);
      } else {
        layer->page_.reset(
            gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width, height));
      }
      page = layer->page_.get();
      if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS ||
          cairo_surface_get_type(page) != CAIRO_SURFACE_TYPE_XLIB) {
        layer->forgetPage();
        return FALSE;
      }
      if (layer->readByUpdate_) {
        layer->pageImage_.reset(
            layer->pageShared_
                ? cairo_image_surface_create_for_data(layer->pageShared_->data(),
                                                      CAIRO_FORMAT_ARGB32, width * sf, height * sf,
                                                      width * sf * 4)
                : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * sf, height * sf));
        if (cairo_surface_status(layer->pageImage_.get()) != CAIRO_STATUS_SUCCESS) {
          layer->forgetPage();
          return FALSE;
        }
        if (layer->pageShared_)
          std::memset(layer->pageShared_->data(), 0,
                      static_cast<size_t>(width) * sf * height * sf * 4);
        if (before) {
          cairo_t* c = cairo_create(layer->pageImage_.get());
          cairo_set_source_surface(c, before.get(), 0, 0);
          cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
          cairo_paint(c);
          cairo_destroy(c);
          cairo_surface_flush(layer->pageImage_.get());
        }
      }
    }
    // Cleared before the draw: a change the page makes while it draws
    // marks the picture stale again.
    layer->pageStale_ = false;
    if (layer->readByUpdate_) {
      layer->takeCoverUpdates(nullptr);
      layer->pageShows_.reset(shownArea(layer->pageImage_.get(), sf));
      if (layer->pageShared_) {
        layer->pageShared_->changed(0, 0, width * sf, height * sf);
      } else {
        cairo_t* c = cairo_create(page);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(c, layer->pageImage_.get(), 0, 0);
        cairo_paint(c);
        cairo_destroy(c);
      }
    } else if (!layer->drawWholePage(widget, width, height, sf)) {
      return FALSE;
    }
  }
  // Where the page is clear, what lies under it shows as painted.
  if (!layer->pageShows_ || cairo_region_is_empty(layer->pageShows_.get())) return TRUE;
  cairo_save(cr);
  gdk_cairo_region(cr, layer->pageShows_.get());
  cairo_clip(cr);
  cairo_set_source_surface(cr, page, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

bool TextureLayer::drawWholePage(GtkWidget* widget, int width, int height, int sf) {
  cairo_surface_t* page = page_.get();
  // Drawn here first, to find where the page is clear; where the server
  // does not read it in place, then moved to the server once.
  cairo_surface_t* drawn = nullptr;
  if (SharedPicture* shared = pageShared_.get()) {
    // The server may still have a paint from the last picture to make.
    XSync(cairo_xlib_surface_get_display(page), False);
    std::memset(shared->data(), 0, static_cast<size_t>(width) * sf * height * sf * 4);
    drawn = cairo_image_surface_create_for_data(shared->data(), CAIRO_FORMAT_ARGB32, width * sf,
                                                height * sf, width * sf * 4);
  } else {
    drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * sf, height * sf);
  }
  if (cairo_surface_status(drawn) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(drawn);
    forgetPage();
    return false;
  }
  cairo_surface_set_device_scale(drawn, sf, sf);
  cairo_t* c = cairo_create(drawn);
  drawingPage_ = true;
  gtk_widget_draw(widget, c);
  drawingPage_ = false;
  cairo_destroy(c);
  cairo_surface_flush(drawn);
  pageShows_.reset(shownArea(drawn, sf));
  if (pageShared_) {
    pageShared_->changed(0, 0, width * sf, height * sf);
  } else {
    c = cairo_create(page);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c, drawn, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
  }
  cairo_surface_destroy(drawn);
  return true;
}

void TextureLayer::forgetPage() {
  // The picture in memory may lie over the shared bytes: it goes first.
  pageImage_.reset();
  page_.reset();
  pageShared_.reset();
}

void TextureLayer::setCoverReadByUpdate(bool on) {
  if (readByUpdate_ == on) return;
  readByUpdate_ = on;
  forgetPage();
  pageStale_ = true;
  if (cover_) gtk_widget_queue_draw(cover_.get());
}

cairo_surface_t* TextureLayer::viewPicture(GtkWidget* view, int scaleFactor) {
  // The view paints its picture of the page as the source of a paint or
  // fill: drawn into an observer of a single pixel, the source it is given
  // then is that picture. One observer for the process, as cairo keeps an
  // observer's callbacks past its end; all on GTK's thread.
  struct Probe {
    cairo_surface_t* observer = nullptr;
    cairo_t* cr = nullptr;
    cairo_surface_t* picture = nullptr;
  };
  static Probe* probe = [] {
    auto* p = new Probe;
    cairo_surface_t* pixel = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    p->observer = cairo_surface_create_observer(pixel, CAIRO_SURFACE_OBSERVER_NORMAL);
    cairo_surface_destroy(pixel);
    auto seen = [](cairo_surface_t*, cairo_surface_t*, void* data) {
      auto* f = static_cast<Probe*>(data);
      cairo_surface_t* s = nullptr;
      if (!f->picture && f->cr &&
          cairo_pattern_get_surface(cairo_get_source(f->cr), &s) == CAIRO_STATUS_SUCCESS &&
          cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE &&
          cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32)
        // Held from here: the view may let it go before its draw ends.
        f->picture = cairo_surface_reference(s);
    };
    cairo_surface_observer_add_paint_callback(p->observer, seen, p);
    cairo_surface_observer_add_fill_callback(p->observer, seen, p);
    cairo_surface_observer_add_mask_callback(p->observer, seen, p);
    return p;
  }();
  cairo_surface_set_device_scale(probe->observer, scaleFactor, scaleFactor);
  probe->picture = nullptr;
  probe->cr = cairo_create(probe->observer);
  gtk_widget_draw(view, probe->cr);
  cairo_destroy(probe->cr);
  probe->cr = nullptr;
  return probe->picture;
}

bool TextureLayer::takeCoverUpdates(const cairo_region_t* region) {
  if (!cover_ || !pageImage_) return false;
  // Looked up each time: WebKit makes a picture of another size as the
  // window's changes, and its first updates land there before the next
  // draw.
  const int sf = coverWindow_ ? gdk_window_get_scale_factor(coverWindow_) : 1;
  drawingPage_ = true;
  cairo_surface_t* picture = viewPicture(cover_.get(), sf);
  drawingPage_ = false;
  // Held only while it is read: a view hidden lets its picture go.
  std::unique_ptr<cairo_surface_t, SurfaceFree> held(picture);
  if (!held) return false;
  // The server may still have a paint from the page's picture to make.
  if (pageShared_ && page_) XSync(cairo_xlib_surface_get_display(page_.get()), False);
  if (!region) return takeUpdate(held.get(), pageImage_.get(), nullptr);
  bool any = false;
  for (int i = 0, n = cairo_region_num_rectangles(region); i < n; i++) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    const LayerRect device{r.x * sf, r.y * sf, r.width * sf, r.height * sf};
    any = takeUpdate(held.get(), pageImage_.get(), &device) || any;
  }
  return any;
}

bool TextureLayer::takeUpdate(cairo_surface_t* painted, cairo_surface_t* page,
                              const LayerRect* area) {
  cairo_surface_flush(painted);
  cairo_surface_flush(page);
  const int pw = cairo_image_surface_get_width(painted),
            ph = cairo_image_surface_get_height(painted);
  const int kw = cairo_image_surface_get_width(page), kh = cairo_image_surface_get_height(page);
  int x0 = 0, y0 = 0, x1 = pw, y1 = ph;
  if (area) {
    x0 = std::max(x0, area->x);
    y0 = std::max(y0, area->y);
    x1 = std::min(x1, area->x + area->width);
    y1 = std::min(y1, area->y + area->height);
  }
  uint8_t* from = cairo_image_surface_get_data(painted);
  uint8_t* to = cairo_image_surface_get_data(page);
  if (!from || !to) return false;
  const int fromStride = cairo_image_surface_get_stride(painted);
  const int toStride = cairo_image_surface_get_stride(page);
  bool any = false;
  for (int y = y0; y < y1; y++) {
    auto* f = reinterpret_cast<uint32_t*>(from + static_cast<size_t>(y) * fromStride);
    auto* t =
        y < kh ? reinterpret_cast<uint32_t*>(to + static_cast<size_t>(y) * toStride) : nullptr;
    for (int x = x0; x < x1; x++) {
      const uint32_t v = f[x];
      if (!(v >> 24)) continue;
      f[x] = 0;
      any = true;
      if (!t || x >= kw) continue;
      // The mark lies under the page: alpha a over it reads a + (1 - a) /
      // 255, and the colours, premultiplied over black, are the page's.
      const uint32_t a = v >> 24;
      const uint32_t alpha = a <= 1 ? 0 : ((a - 1) * 255 + 127) / 254;
      const uint32_t r = std::min((v >> 16) & 0xff, alpha), g = std::min((v >> 8) & 0xff, alpha),
                     b = std::min(v & 0xff, alpha);
      t[x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  }
  if (any) {
    cairo_surface_mark_dirty(painted);
    cairo_surface_mark_dirty(page);
  }
  return any;
}

cairo_region_t* TextureLayer::shownArea(cairo_surface_t* drawn, int scaleFactor) {
  // In tiles of this many device pixels a side: any pixel not clear makes
  // its tile shown.
  constexpr int kSide = 32;
  const int w = cairo_image_surface_get_width(drawn), h = cairo_image_surface_get_height(drawn);
  const int stride = cairo_image_surface_get_stride(drawn);
  const uint8_t* bytes = cairo_image_surface_get_data(drawn);
  const int sf = std::max(scaleFactor, 1);
  cairo_region_t* shown = cairo_region_create();
  const int across = (w + kSide - 1) / kSide;
  std::vector<bool> row(static_cast<size_t>(across));
  for (int ty = 0; ty < h; ty += kSide) {
    std::fill(row.begin(), row.end(), false);
    for (int y = ty; y < std::min(h, ty + kSide); y++) {
      const auto* line = reinterpret_cast<const uint32_t*>(bytes + static_cast<size_t>(y) * stride);
      for (int t = 0; t < across; t++) {
        if (row[static_cast<size_t>(t)]) continue;
        for (int x = t * kSide, end = std::min(w, x + kSide); x < end; x++)
          if (line[x] >> 24) {
            row[static_cast<size_t>(t)] = true;
            break;
          }
      }
    }
    for (int t = 0; t < across;) {
      if (!row[static_cast<size_t>(t)]) {
        t++;
        continue;
      }
      int end = t;
      while (end < across && row[static_cast<size_t>(end)]) end++;
      // In the window's logical pixels, outward.
      const int x0 = t * kSide / sf, y0 = ty / sf;
      const int x1 = (std::min(w, end * kSide) + sf - 1) / sf;
      const int y1 = (std::min(h, ty + kSide) + sf - 1) / sf;
      cairo_rectangle_int_t r{x0, y0, x1 - x0, y1 - y0};
      cairo_region_union_rectangle(shown, &r);
      t = end;
    }
  }
  return shown;
}

void TextureLayer::invalidate(const LayerRect& r) {
  if (!area_ || r.empty()) return;
  gtk_widget_queue_draw_area(area_.get(), r.x, r.y, r.width, r.height);
  // The view lies in a window of its own, which a repaint of the layer's
  // area leaves out: drawn again over the same area, the page stays over
  // the texture, and the rest of the window is not painted.
  // Without a kept picture of the page (no X pixmap: another GDK backend)
  // the view draws itself, and it draws right only when drawn whole.
  if (cover_) {
    invalidatingCover_ = true;
    if (page_)
      gtk_widget_queue_draw_area(cover_.get(), r.x, r.y, r.width, r.height);
    else
      gtk_widget_queue_draw(cover_.get());
    invalidatingCover_ = false;
  }
}

int TextureLayer::releaseIdle(void* self) {
  auto* layer = static_cast<TextureLayer*>(self);
  layer->release_.forget();
  layer->releasePending();
  return G_SOURCE_REMOVE;
}

void TextureLayer::releasePending() {
  std::vector<ztw::EngineTexture*> leaving;
  leaving.swap(leaving_);
  for (ztw::EngineTexture* t : leaving) t->unregistered();
}

}  // namespace host
