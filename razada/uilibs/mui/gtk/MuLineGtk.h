#pragma once

#include "mui/MuLine.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace mui {

// A line on GTK: a drawing area painted with cairo in the style's text
// colour, or etched in the disabled-text and background tones.
class MuLineGtk : public MuLine {
 public:
  MuLineGtk(MuContainer* parent, const char* name, bool horizontal, bool etched, int32_t thickness);
  ~MuLineGtk() override;

  void refresh() override;
  // Paints the line into a width x height area.
  void draw(cairo_t* cr, int width, int height);

 private:
  static int onDraw(GtkWidget* widget, cairo_t* cr, MuLineGtk* self);
};

}  // namespace mui
