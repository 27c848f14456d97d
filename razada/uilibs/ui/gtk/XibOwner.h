#pragma once

#include "ui/gtk/ActionTarget.h"

typedef struct _GtkBuilder GtkBuilder;

namespace ui {

// Interface files: GtkBuilder ".ui" files among the built-in resources,
// "<name>.ui". Their signal handlers name the action callback's two
// operations: handler "action" calls action, "doubleAction" calls
// doubleAction, each with the object that sent the signal.

// Loads an interface file for an action callback; its objects are the
// owner's outlets. Its top-level windows are destroyed with the owner.
class XibOwner {
 public:
  // Without a name nothing is loaded. Throws plat::Exception "Could not load
  // %s XIB resource" when the file is missing or bad.
  XibOwner(ActionCallback* callback, const char* name);
  ~XibOwner();
  XibOwner(const XibOwner&) = delete;
  XibOwner& operator=(const XibOwner&) = delete;

  // The object of an id in the file, or null.
  GObject* object(const char* id) const;
  GtkBuilder* builder() const { return builder_; }
  ActionTarget& target() { return target_; }

 private:
  ActionTarget target_;
  GtkBuilder* builder_ = nullptr;
};

// The same load for any action target: a builder (the caller unrefs it)
// whose handlers reach the target. Throws as XibOwner does.
GtkBuilder* loadXib(const char* name, ActionTarget& owner);

}  // namespace ui
