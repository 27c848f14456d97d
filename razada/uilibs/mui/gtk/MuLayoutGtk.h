#pragma once

#include <memory>

#include "mui/MuLayout.h"
#include "ui/gtk/MouseHandlerGtk.h"
#include "ui/gtk/ViewNotify.h"

typedef struct _GtkWidget GtkWidget;

namespace mui {

// A layout on GTK: a MuiFixed holding the children's widgets, laid out
// again when its allocation changes, a child comes or goes; its pointer
// events go to the element's mouse callback.
class MuLayoutGtk : public MuLayout, private ui::ViewNotify {
 public:
  MuLayoutGtk(MuContainer* parent, const char* name, uint32_t orientation);
  ~MuLayoutGtk() override;

  void layout() override;
  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;

  GtkWidget* widget() const;

 private:
  void frameChanged(GtkWidget* widget) override;

  std::unique_ptr<ui::MouseHandlerGtk> mouse_;
  std::unique_ptr<ui::ViewNotifyCxx> notify_;
};

}  // namespace mui
