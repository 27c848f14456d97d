#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "GRef.h"
#include "TexturePlacement.h"
#include "plat/Point.h"
#include "zitherWrapper/EngineSeam.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;
typedef struct _GdkWindow GdkWindow;
typedef struct _XDisplay Display;

namespace ztw {
class CallbackChannelImpl;
}

namespace host {

class SharedPicture;

// An area of the window in its logical pixels.
struct LayerRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const LayerRect&) const = default;
};

// The window's texture registry and the drawing layer under its web view.
// Placed textures are painted straight from their pixel sources, only where
// the window needs repainting; a scaled one from its picture at the
// window's pixels, scaled again only where the texture changed. Textures
// that the interface lets go hear unregistered() on the next turn of the
// loop, never inside the call that let them go.
class TextureLayer : public ztw::TextureRegistry {
 public:
  // The channel the interface places its textures on.
  static constexpr const char* kChannel = "com.tessaly.viewer/texture_placement";

  TextureLayer();
  // Every texture still held is let go.
  ~TextureLayer() override;
  TextureLayer(const TextureLayer&) = delete;
  TextureLayer& operator=(const TextureLayer&) = delete;

  int64_t registerTexture(ztw::EngineTexture* texture) override;
  void markFrameAvailable(int64_t id) override;
  void unregisterTexture(int64_t id) override;
  void markFrameDamaged(int64_t id, int32_t x, int32_t y, int32_t width, int32_t height) override;

  size_t size() const { return textures_.size(); }
  // The engine is shutting down: every texture is let go at once (those
  // being unregistered hear unregistered() now) and none is shown.
  void letGoAll();

  // What shows where no texture lies (the page is clear over it): white
  // until set.
  void setBackground(double red, double green, double blue);
  // The widget laid over the layer (the web view), at the same place. It
  // is drawn again wherever the layer repaints: left out there, what it
  // shows over a texture (a dialog's dimming, the floating toolbar) would
  // be painted over by the texture. A web view draws its page only when
  // drawn whole, so the layer keeps what it drew then and lays that over
  // a partial repaint, until the view itself asks to be drawn again.
  void setCoveredBy(GtkWidget* widget);
  // The web view over the layer paints without accelerated compositing.
  // WebKit then lays each update over what its own picture of the page
  // held, so a part of the page that goes clear (a menu closed, a dialog
  // gone) keeps showing there. Its background is to be kUpdateMark: laid
  // under every update, it marks the pixels each update painted in that
  // picture. The layer takes them into a picture of the page it keeps
  // itself as each update arrives and clears WebKit's, so the next update
  // lands on nothing.
  void setCoverReadByUpdate(bool on);
  // The faintest black, the background of a web view read by update.
  static constexpr double kUpdateMark = 1.0 / 255;
  // Takes what a view with a kUpdateMark background painted (premultiplied
  // ARGB, device pixels) where it is not clear into the page's picture, at
  // the same size and place, and clears it there; within `area` (device
  // pixels) or everywhere when null. True when any pixel came.
  static bool takeUpdate(cairo_surface_t* painted, cairo_surface_t* page, const LayerRect* area);

  // The drawing area, made at the first call; needs GTK.
  GtkWidget* widget();
  // Answers the placement channel on the messenger until stopListening().
  void listen(ztw::BinaryMessenger& messenger);
  void stopListening();

  // Shows a registered texture; throws plat::Exception for an unknown one.
  void place(const TexturePlacement& placement);
  void remove(int64_t id);
  // Takes every texture off the window (the page that placed them went).
  void removeAll();
  size_t placed() const { return placements_.size(); }
  // The window area a placement covers, for a widget scale factor.
  static LayerRect coveredArea(const TexturePlacement& p, int scaleFactor);
  // The window area that changes with a damaged rectangle of the texture
  // (in its pixels): with the filter's reach when scaled.
  static LayerRect damagedArea(const TexturePlacement& p, int scaleFactor, int32_t x, int32_t y,
                               int32_t width, int32_t height);
  // Where a drawn ARGB picture at a scale factor is not clear, in 32-pixel
  // tiles, as logical pixels: the page's picture is laid over a repaint
  // only there.
  static cairo_region_t* shownArea(cairo_surface_t* drawn, int scaleFactor);
  // Paints the placed textures on cr, whose units are the window's logical
  // pixels.
  void paint(cairo_t* cr, int scaleFactor) const;

  // The union of the areas repainted since the last call, and how many
  // paints there were; for tests.
  LayerRect takePaintedArea(int* paints = nullptr);
  // How many textures the paint reads from memory shared with the X
  // server; for tests.
  size_t sharedSources() const;
  // How many of those the server reads from the texture's own bytes, with
  // no copy; for tests.
  size_t inPlaceSources() const;
  // How many rectangles of texture damage wait to reach the X server's
  // copies; for tests.
  size_t staleSourceRectangles() const;
  // Whether the page's kept picture lies in memory the X server reads in
  // place; for tests.
  bool pageShared() const { return pageShared_ != nullptr; }
  // How many segments scaled pictures were given; for tests.
  int scaledSegmentsMade() const { return scaledSegments_; }
  // How many updates went straight into the window; for tests.
  int paintedInPlace() const { return inPlacePaints_; }

 private:
  static int onDraw(GtkWidget* widget, cairo_t* cr, void* self);
  static int onCoverDraw(GtkWidget* widget, cairo_t* cr, void* self);
  static void onCoverInvalidated(GdkWindow* window, cairo_region_t* region);
  void watchCoverWindow(GdkWindow* window);
  // Draws the cover whole into page_, for a view that draws its page whole
  // at each draw (composited); false when it could not.
  bool drawWholePage(GtkWidget* widget, int width, int height, int scaleFactor);
  void forgetPage();
  // WebKit's picture of the page as the view draws it now, a reference
  // the caller drops, or null.
  static cairo_surface_t* viewPicture(GtkWidget* view, int scaleFactor);
  // Takes the updates in WebKit's picture of the page into pageImage_
  // (within the region, in logical pixels, or all of it); true when any
  // came.
  bool takeCoverUpdates(const cairo_region_t* region);
  static int releaseIdle(void* self);
  void releasePending();
  void invalidate(const LayerRect& r);
  // The scaled picture of a texture no longer holds; its memory stays.
  void forgetScaled(int64_t id);
  // Paints a texture's damaged area straight into the window where nothing
  // else shows there, and has the rest repainted; false where it cannot.
  bool paintInPlace(int64_t id, const LayerRect& r);
  int scaleFactor() const;

  struct SurfaceFree {
    void operator()(cairo_surface_t* s) const;
  };
  struct RegionFree {
    void operator()(cairo_region_t* r) const;
  };
  // A scaled placement's picture at the window's pixels, and where it no
  // longer shows the texture. Kept for as long as the placement, scale
  // factor and source stay the same.
  struct Scaled {
    TexturePlacement placement;
    int scaleFactor = 0;
    const uint8_t* data = nullptr;
    plat::Point size;
    LayerRect area;  // the logical pixels the picture covers
    // Where the target is an X server: the memory `picture` lies in, and
    // the server's pixmap over it, which the paint reads.
    std::unique_ptr<SharedPicture> shared;
    std::unique_ptr<cairo_surface_t, SurfaceFree> picture;
    std::unique_ptr<cairo_region_t, RegionFree> stale;
  };
  // The up-to-date picture of a placement, or null where the layer paints
  // from the source itself.
  cairo_surface_t* scaledPicture(const TexturePlacement& p, int scaleFactor,
                                 cairo_surface_t* pixels, const LayerRect& area,
                                 cairo_t* forTarget) const;

  // What the paint reads a texture's pixels from, kept for the texture's
  // life while its bytes and size stay: a surface over the bytes, and for a
  // window on an X server a pixmap over them where they lie in shared
  // memory, else a copy in memory the server shares, brought up to date
  // only where the texture changed.
  struct Source {
    const uint8_t* data = nullptr;
    plat::Point size;
    int segment = -1;  // the shared memory segment the bytes start, or -1
    std::unique_ptr<cairo_surface_t, SurfaceFree> pixels;
    std::unique_ptr<SharedPicture> shared;
    bool noShared = false;  // the display shares no pixmaps
    bool inPlace = false;   // the shared picture is over the texture's own bytes
    std::unique_ptr<cairo_region_t, RegionFree> stale;  // what the copy lacks, texture pixels
  };
  // The source of a texture's current bytes; its shared copy is made for
  // an X target and brought up to date when `forTarget` is one.
  Source& sourceOf(int64_t id, const rfb::PixelBufferDataProvider& from, const uint8_t* data,
                   plat::Point size, cairo_t* forTarget) const;
  void staleSource(int64_t id, int32_t x, int32_t y, int32_t width, int32_t height);

  std::map<int64_t, ztw::EngineTexture*> textures_;
  mutable std::map<int64_t, Source> sources_;
  std::map<int64_t, TexturePlacement> placements_;
  mutable std::map<int64_t, Scaled> scaled_;
  // A display whose server took no segment for a scaled picture.
  mutable Display* unsharedDisplay_ = nullptr;
  mutable int scaledSegments_ = 0;
  std::vector<ztw::EngineTexture*> leaving_;
  int64_t nextId_ = 1;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
  LayerRect painted_;
  int paints_ = 0;
  int inPlacePaints_ = 0;
  double background_[3] = {1, 1, 1};
  GRef<GtkWidget> area_;
  GRef<GtkWidget> cover_;
  SignalConnection coverDraw_;
  // What the cover drew when last drawn whole, at its own size, in the X
  // server where the target is one: a texture's update composites it again
  // over the damaged area instead of having the page drawn and uploaded.
  // The memory page_ lies in where the server reads it in place (page_
  // holds its surface, and goes first).
  std::unique_ptr<SharedPicture> pageShared_;
  std::unique_ptr<cairo_surface_t, SurfaceFree> page_;
  bool pageStale_ = true;
  std::unique_ptr<cairo_region_t, RegionFree> pageShows_;  // where page_ is not clear
  bool drawingPage_ = false;                               // the cover draws into page_
  bool invalidatingCover_ = false;  // the layer, not the page, asks for the cover's repaint
  bool readByUpdate_ = false;       // see setCoverReadByUpdate
  // Read by update: the page's own picture in memory, over pageShared_'s
  // bytes or the layer's, which page_ shows.
  std::unique_ptr<cairo_surface_t, SurfaceFree> pageImage_;
  GdkWindow* coverWindow_ = nullptr;  // weak; its invalidations make page_ stale
  SignalConnection draw_;
  SourceId release_;
};

}  // namespace host
