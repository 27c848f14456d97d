#include "mui/gtk/MuLineGtk.h"

#include <gtk/gtk.h>

#include "mui/MuCommonHeadless.h"
#include "mui/gtk/MuCommonGtk.h"
#include "ui/Colour.h"

namespace mui {

namespace {

void setColour(cairo_t* cr, const char* name, const char* fallback) {
  plat::Rgb c = ui::colour(name, fallback).value_or(plat::Rgb{128, 128, 128});
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

}  // namespace

MuLineGtk::MuLineGtk(MuContainer* parent, const char* name, bool horizontal, bool etched,
                     int32_t thickness)
    : MuLine(parent, name, horizontal, etched, thickness) {
  GtkWidget* area = gtk_drawing_area_new();
  setPeer(std::make_unique<MuCommonGtk>(this, area));
  g_signal_connect(area, "draw", G_CALLBACK(onDraw), this);
}

MuLineGtk::~MuLineGtk() {
  // A late draw finds nothing to call.
  if (GtkWidget* w = MuCommonGtk::widgetOf(this, false))
    g_signal_handlers_disconnect_by_data(w, this);
}

void MuLineGtk::refresh() {
  if (GtkWidget* w = MuCommonGtk::widgetOf(this, false)) gtk_widget_queue_draw(w);
}

void MuLineGtk::draw(cairo_t* cr, int width, int height) {
  if (!etched()) {
    const char* name = textStyleOf(this).colour.get();
    setColour(cr, name ? name : "contentText", "contentText");
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    return;
  }
  // The upper or left half dark, the rest light.
  setColour(cr, "disabledText", "#808080");
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  setColour(cr, "contentBg", "#808080");
  if (horizontal())
    cairo_rectangle(cr, 0, height / 2.0, width, height);
  else
    cairo_rectangle(cr, width / 2.0, 0, width, height);
  cairo_fill(cr);
}

int MuLineGtk::onDraw(GtkWidget* widget, cairo_t* cr, MuLineGtk* self) {
  self->draw(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  return FALSE;
}

}  // namespace mui
