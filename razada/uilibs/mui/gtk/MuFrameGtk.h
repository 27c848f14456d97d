#pragma once

#include <memory>

#include "mui/MuFrame.h"
#include "ui/gtk/MouseHandlerGtk.h"
#include "ui/gtk/ViewNotify.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace mui {

// A frame on GTK: a MuiFixed that fills the style's background and draws
// its lines with cairo; a titled frame shows its label above a border. Its
// pointer events go to the element's mouse callback.
class MuFrameGtk : public MuFrame, private ui::ViewNotify {
 public:
  MuFrameGtk(MuContainer* parent, const char* name, const char* label, uint32_t type);
  ~MuFrameGtk() override;

  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void refresh() override;
  // Paints the background and the type's lines into a width x height area.
  void draw(cairo_t* cr, int width, int height);

 protected:
  Rect boxInsets() override;

 private:
  void frameChanged(GtkWidget* widget) override { layoutChildren(); }
  void layoutChildren() override;
  GtkWidget* widget() const;
  static int onDraw(GtkWidget* widget, cairo_t* cr, MuFrameGtk* self);

  GtkWidget* title_ = nullptr;  // the titled frame's label, owned by the container
  Rect titleFrame_;
  std::unique_ptr<ui::MouseHandlerGtk> mouse_;
  std::unique_ptr<ui::ViewNotifyCxx> notify_;
};

}  // namespace mui
