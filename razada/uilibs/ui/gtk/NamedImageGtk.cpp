/*
 * Turns toolkit images into cairo surfaces for GTK and keeps each surface on the image's
 * representation, so later calls reuse it.
 */
#include "ui/gtk/NamedImageGtk.h"

#include <gtk/gtk.h>

#include <memory>

namespace ui {

namespace {

struct SurfaceNative : ImageRep::Native {
  explicit SurfaceNative(SurfaceImage image) : image(std::move(image)) {}
  SurfaceImage image;
};

}  // namespace

SurfaceImage surfaceImage(const Image& image) {
  const ImageRep* rep = image.rep();
  if (!rep || !rep->pixels()) return SurfaceImage();
  if (auto* native = dynamic_cast<SurfaceNative*>(rep->native())) return native->image;
  SurfaceImage made = ImageRepPixelBuffer::makeImage(*rep->pixels(), rep->size());
  // A representation of scale 2 with 64 pixels across is then drawn 32 units wide.
  if (made.surface()) cairo_surface_set_device_scale(made.surface(), rep->scale(), rep->scale());
  rep->setNative(std::make_unique<SurfaceNative>(made));
  return made;
}

GtkWidget* imageWidget(const Image& image) {
  SurfaceImage surface = surfaceImage(image);
  // An empty widget instead of null.
  if (surface.empty()) return gtk_image_new();
  return gtk_image_new_from_surface(surface.surface());
}

}  // namespace ui
