#pragma once

#include "ui/Image.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

typedef struct _GtkWidget GtkWidget;

namespace ui {

// A named image's cairo form, made once per cached record: its surface
// carries the display scale as device scale, so it draws at its size in
// points. Empty for an empty image.
SurfaceImage surfaceImage(const Image& image);

// A GtkImage showing the image (empty when it is).
GtkWidget* imageWidget(const Image& image);

}  // namespace ui
