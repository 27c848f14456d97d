#pragma once

#include <memory>

#include "mui/MuSplitter.h"
#include "ui/gtk/MouseHandlerGtk.h"
#include "ui/gtk/ViewNotify.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace mui {

// The splitter on GTK: the panes in a MuiFixed that draws the dividers in
// the gaps between them with cairo and shows a resize cursor over them.
class MuSplitterGtk : public MuSplitter, private ui::ViewNotify {
 public:
  MuSplitterGtk(MuContainer* parent, const char* name, uint32_t orientation, uint32_t dividerStyle,
                bool keepPaneSizes);
  ~MuSplitterGtk() override;

  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void setPaneShown(bool shown, int32_t index) override;
  void beginDrag() override;
  void endDrag() override;
  void hover(Point point) override;
  void layoutChildren() override;

  // Paints the dividers over the damaged rows.
  void drawDividers(cairo_t* cr, int height);

 private:
  void frameChanged(GtkWidget* widget) override { layoutChildren(); }
  void showCursor(bool resize);
  GtkWidget* widget() const;
  static int onDraw(GtkWidget* widget, cairo_t* cr, MuSplitterGtk* self);

  std::unique_ptr<ui::MouseHandlerGtk> mouse_;
  std::unique_ptr<ui::ViewNotifyCxx> notify_;
  bool resizeCursor_ = false;
};

}  // namespace mui
