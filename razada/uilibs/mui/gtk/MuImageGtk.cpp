#include "mui/gtk/MuImageGtk.h"

#include <gtk/gtk.h>

#include "mui/gtk/MuCommonGtk.h"
#include "rfb/PixelBuffer.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/ImageRepPixelBuffer.h"
#include "ui/gtk/NamedImageGtk.h"

namespace mui {

MuImageGtk::MuImageGtk(MuContainer* parent, const char* name, const char* imageName, Size size)
    : MuImage(parent, name, imageName, size) {
  setPeer(std::make_unique<MuCommonGtk>(this, gtk_image_new()));
  showImage();
}

int MuImageGtk::displayScale() { return ui::displayScale(); }

void MuImageGtk::showImage() {
  GtkWidget* w = MuCommonGtk::widgetOf(this, false);
  if (!w) return;
  ui::SurfaceImage shown;
  if (source()) {
    Size points = imageSize();
    shown = ui::ImageRepPixelBuffer::makeImage(*source(), plat::Point(points.width, points.height));
  } else if (!image().empty()) {
    shown = ui::surfaceImage(image());
  }
  gtk_image_set_from_surface(GTK_IMAGE(w), shown.surface());
}

}  // namespace mui
