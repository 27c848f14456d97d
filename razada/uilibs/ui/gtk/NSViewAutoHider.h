#pragma once

#include "ui/AutoHider.h"
#include "ui/gtk/AppEventFilter.h"

typedef struct _GtkWidget GtkWidget;

namespace ui {

// Slides a widget in and out of its parent, driven by the pointer. The
// parent places children at pixel positions: a GtkLayout, or a GtkFixed
// whose own size is set (a GtkFixed asks for room for its children where
// they are, even out of sight): it slides
// in when the pointer comes over it (the strip left showing included) and
// out when the pointer moves onto the rest of the parent; leaving the parent
// changes nothing. The pointer is followed through the process's events
// (the parent's window is made to report motion). The hider keeps a
// reference to the widget.
class NSViewAutoHider : public AutoHider, private AutoHider::Widget, private AppEventFilter {
 public:
  NSViewAutoHider(GtkWidget* view, int edge, int visiblePart, AutoHider::Callback* callback);
  ~NSViewAutoHider() override;

  // Moves the widget into a parent (null takes it out) and places it.
  void setParent(GtkWidget* parent);
  // Places the widget again, when it has a parent.
  void update();
  bool isAttached() const;

  GtkWidget* view() const { return view_; }
  GtkWidget* parent() const { return parent_; }

 protected:
  // AutoHider::Widget: where the widget goes, and its size. Subclasses whose
  // parent places children by other means move it their own way.
  void setPosition(plat::Point position) override;
  plat::Point size() const override;

 private:
  plat::Point parentSize() const override;
  bool parentIsBottomUp() const override { return false; }

  // AppEventFilter: pointer motion and crossings, never consumed.
  bool filterEvent(GdkEvent* event) override;

  // Where the pointer is: 0 outside the parent, 1 over the parent, 2 over
  // the widget.
  int regionOf(double x, double y) const;

  GtkWidget* view_;
  GtkWidget* parent_ = nullptr;
  int region_ = 0;  // of the latest pointer event
};

}  // namespace ui
