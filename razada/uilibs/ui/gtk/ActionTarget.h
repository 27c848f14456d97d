#pragma once

#include <memory>

typedef struct _GObject GObject;
typedef struct _ActionOC ActionOC;

namespace ui {

// What a native control's action reaches: the control (a GObject, mostly a
// GtkWidget) as sender.
class ActionCallback {
 public:
  virtual ~ActionCallback();
  virtual void action(GObject* sender) = 0;
  virtual void doubleAction(GObject* sender) {}
};

// Owns the bridge object (ActionOC) through which controls' signals reach
// a callback. The bridge's callback pointer is cleared before the bridge is
// released, and a signal that reaches a bridge without one does nothing;
// releasing the bridge also disconnects it from every control still alive.
// An exception thrown by the callback is logged ("Unhandled exception: %s"
// on "ActionCxx") and goes no further.
class ActionTarget {
 public:
  // With a control, binds it at once.
  explicit ActionTarget(ActionCallback* callback, GObject* control = nullptr);
  ~ActionTarget();
  ActionTarget(const ActionTarget&) = delete;
  ActionTarget& operator=(const ActionTarget&) = delete;

  // The control's action signal to action: "clicked" of buttons (check and
  // radio buttons included), "changed" of combo boxes, "activate" of
  // entries, "value-changed" of ranges and spin buttons, "cursor-changed"
  // of tree views (whose "row-activated" goes to doubleAction). False when
  // the control has none of these.
  bool bind(GObject* control);
  // A named signal of the control to action, or to doubleAction.
  void bind(GObject* control, const char* signal, bool doubleAction = false);

 private:
  ActionOC* oc_;
};

}  // namespace ui
