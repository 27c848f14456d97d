#include "mui/gtk/MuLayoutGtk.h"

#include <gtk/gtk.h>

#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"

namespace mui {

MuLayoutGtk::MuLayoutGtk(MuContainer* parent, const char* name, uint32_t orientation)
    : MuLayout(parent, name, orientation) {
  GtkWidget* fixed = mui_fixed_new();
  setPeer(std::make_unique<MuCommonGtk>(this, fixed));
  mouse_ = std::make_unique<ui::MouseHandlerGtk>(static_cast<MuElement*>(this), fixed);
  notify_ = std::make_unique<ui::ViewNotifyCxx>(static_cast<ui::ViewNotify*>(this), fixed);
}

MuLayoutGtk::~MuLayoutGtk() {
  // The children's widgets leave the container while it exists.
  deleteChildren();
  mouse_.reset();
  notify_.reset();
  setPeer(nullptr);
}

GtkWidget* MuLayoutGtk::widget() const { return static_cast<MuCommonGtk*>(peer())->widget(); }

void MuLayoutGtk::layout() {
  layoutChildren();
  if (GtkWidget* w = widget()) gtk_widget_queue_draw(w);
}

void MuLayoutGtk::addChild(std::unique_ptr<MuElement> element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element.get(), false) : nullptr;
  MuLayout::addChild(std::move(element));
  if (child && widget()) gtk_fixed_put(GTK_FIXED(widget()), child, 0, 0);
  layoutChildren();
}

void MuLayoutGtk::removeChild(MuElement* element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element, false) : nullptr;
  if (child && widget() && gtk_widget_get_parent(child) == widget())
    gtk_container_remove(GTK_CONTAINER(widget()), child);
  MuLayout::removeChild(element);
  layoutChildren();
}

void MuLayoutGtk::frameChanged(GtkWidget*) { layoutChildren(); }

}  // namespace mui
