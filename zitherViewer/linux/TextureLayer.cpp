#include "TextureLayer.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "HostChannel.h"
#include "plat/Exception.h"
#include "rfb/PixelBufferDataProvider.h"
#include "zitherWrapper/CallbackChannelImpl.h"

namespace host {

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

}  // namespace

TextureLayer::TextureLayer() = default;

TextureLayer::~TextureLayer() {
  draw_.disconnect();
  channel_.reset();
  letGoAll();
}

void TextureLayer::letGoAll() {
  release_.remove();
  placements_.clear();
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
  if (it != placements_.end()) invalidate(coveredArea(it->second, scaleFactor()));
}

void TextureLayer::markFrameDamaged(int64_t id, int32_t x, int32_t y, int32_t width,
                                    int32_t height) {
  auto it = placements_.find(id);
  if (it == placements_.end() || width <= 0 || height <= 0) return;
  const TexturePlacement& p = it->second;
  int sf = scaleFactor();
  double k = cssToWindow(p, sf);
  double fx = p.scale * k, fy = p.scaleY * k;  // logical pixels per texture pixel
  double ox = p.x * k - p.scrollX * fx, oy = p.y * k - p.scrollY * fy;
  Box v = visibleBox(p, sf);
  // Smoothing reaches one pixel beyond the changed ones.
  double grow = fx * sf == 1 && fy * sf == 1 ? 0 : 1;
  double x0 = std::max(v.x0, ox + x * fx - grow), y0 = std::max(v.y0, oy + y * fy - grow);
  double x1 = std::min(v.x1, ox + (static_cast<double>(x) + width) * fx + grow);
  double y1 = std::min(v.y1, oy + (static_cast<double>(y) + height) * fy + grow);
  invalidate(outward(x0, y0, x1, y1));
}

void TextureLayer::unregisterTexture(int64_t id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return;
  remove(id);
  leaving_.push_back(it->second);
  textures_.erase(it);
  // The layer owns the source and removes it before it goes.
  if (!release_.active()) release_ = SourceId(g_idle_add(&TextureLayer::releaseIdle, this));
}

void TextureLayer::place(const TexturePlacement& placement) {
  if (!textures_.count(placement.id)) throw plat::Exception("Unknown texture");
  int sf = scaleFactor();
  auto it = placements_.find(placement.id);
  if (it != placements_.end()) invalidate(coveredArea(it->second, sf));
  placements_[placement.id] = placement;
  invalidate(coveredArea(placement, sf));
}

void TextureLayer::remove(int64_t id) {
  auto it = placements_.find(id);
  if (it == placements_.end()) return;
  invalidate(coveredArea(it->second, scaleFactor()));
  placements_.erase(it);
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

    // The source's bytes are drawn where they lie: blue, green, red, unused
    // is cairo's RGB24 on this machine, rows packed is its stride.
    cairo_surface_t* pixels = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(data), CAIRO_FORMAT_RGB24, size.x, size.y, size.x * 4);
    double k = cssToWindow(p, scaleFactor);
    double fx = p.scale * k, fy = p.scaleY * k;
    cairo_save(cr);
    cairo_rectangle(cr, v.x0, v.y0, v.x1 - v.x0, v.y1 - v.y0);
    cairo_clip(cr);
    cairo_translate(cr, p.x * k, p.y * k);
    cairo_scale(cr, fx, fy);
    cairo_set_source_surface(cr, pixels, -p.scrollX, -p.scrollY);
    bool exact = fx * scaleFactor == 1 && fy * scaleFactor == 1 &&
                 p.scrollX == std::floor(p.scrollX) && p.scrollY == std::floor(p.scrollY);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(pixels);
  }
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
  // The window is app-paintable: its background is ours to lay down.
  cairo_set_source_rgb(cr, layer->background_[0], layer->background_[1], layer->background_[2]);
  cairo_paint(cr);
  layer->paint(cr, gtk_widget_get_scale_factor(widget));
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

void TextureLayer::setCoveredBy(GtkWidget* widget) {
  cover_ = widget ? GRef<GtkWidget>::ref(widget) : GRef<GtkWidget>();
}

void TextureLayer::invalidate(const LayerRect& r) {
  if (!area_ || r.empty()) return;
  gtk_widget_queue_draw_area(area_.get(), r.x, r.y, r.width, r.height);
  // WebKit draws its page over a region only when the whole view is drawn
  // (measured with WebKitGTK 2.50 on Xvfb): a partial repaint would show
  // the texture over the page.
  if (cover_) gtk_widget_queue_draw(cover_.get());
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
