#pragma once

#include "ab/mui/BeSboxList.h"
#include "ui/gtk/CustomView.h"

namespace ab {

// The list element's rows in a custom view; pointer events go to the
// element, resizes redraw the rows.
class BeSboxListGtk : public BeSboxList {
 public:
  BeSboxListGtk(mui::MuContainer* parent, const char* name, Rows rows);
  ~BeSboxListGtk() override;

  ui::CustomView& view() { return view_; }

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(BeSboxListGtk* l) : list(l) {}
    bool acceptsFirstResponder(ui::CustomView& view) override { return false; }
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    BeSboxListGtk* list;
  };

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
};

// The GTK maker into the toolkit's factory table.
void installGtkFactories();

}  // namespace ab
