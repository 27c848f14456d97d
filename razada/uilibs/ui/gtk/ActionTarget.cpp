#include "ui/gtk/ActionTarget.h"

#include <gtk/gtk.h>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

// The bridge: a GObject whose signal closures die with it.
struct _ActionOC {
  GObject parent;
  ui::ActionCallback* cxx;
};

namespace {

plat::LogSrc vlog("ActionCxx");

struct ActionOCClass {
  GObjectClass parent;
};

G_DEFINE_TYPE(ActionOC, action_oc, G_TYPE_OBJECT)

void action_oc_class_init(ActionOCClass*) {}
void action_oc_init(ActionOC* self) { self->cxx = nullptr; }

// A signal connection of the bridge: which of the two actions it sends.
struct ActionClosure {
  GClosure closure;
  bool doubleAction;
};

// One marshaller for every signal: the sender is the first parameter, the
// return value (of the signals that have one) is left to the other handlers.
void marshal(GClosure* closure, GValue* result, guint nParams, const GValue* params, gpointer,
             gpointer) {
  if (result && G_VALUE_HOLDS_BOOLEAN(result)) g_value_set_boolean(result, FALSE);
  auto* oc = static_cast<ActionOC*>(closure->data);
  if (!oc || !oc->cxx || nParams == 0) return;
  GObject* sender = static_cast<GObject*>(g_value_get_object(&params[0]));
  // The callback may end the target, and with it the bridge.
  g_object_ref(oc);
  ui::ActionCallback* cxx = oc->cxx;
  const bool doubleAction = reinterpret_cast<ActionClosure*>(closure)->doubleAction;
  ui::guarded(vlog, doubleAction ? "Double action" : "Action", [&] {
    if (doubleAction)
      cxx->doubleAction(sender);
    else
      cxx->action(sender);
  });
  g_object_unref(oc);
}

}  // namespace

namespace ui {

ActionCallback::~ActionCallback() = default;

ActionTarget::ActionTarget(ActionCallback* callback, GObject* control)
    : oc_(static_cast<ActionOC*>(g_object_new(action_oc_get_type(), nullptr))) {
  oc_->cxx = callback;
  if (control) bind(control);
}

ActionTarget::~ActionTarget() {
  oc_->cxx = nullptr;
  g_object_unref(oc_);
}

bool ActionTarget::bind(GObject* control) {
  const GType type = G_OBJECT_TYPE(control);
  const char* signal = nullptr;
  if (g_type_is_a(type, GTK_TYPE_BUTTON))
    signal = "clicked";
  else if (g_type_is_a(type, GTK_TYPE_COMBO_BOX))
    signal = "changed";
  else if (g_type_is_a(type, GTK_TYPE_SPIN_BUTTON) || g_type_is_a(type, GTK_TYPE_RANGE))
    signal = "value-changed";
  else if (g_type_is_a(type, GTK_TYPE_ENTRY))
    signal = "activate";
  else if (g_type_is_a(type, GTK_TYPE_TREE_VIEW)) {
    bind(control, "cursor-changed");
    bind(control, "row-activated", true);
    return true;
  }
  if (!signal) return false;
  bind(control, signal);
  return true;
}

void ActionTarget::bind(GObject* control, const char* signal, bool doubleAction) {
  // The closure goes when the bridge does: no signal reaches it afterwards.
  GClosure* closure = g_closure_new_object(sizeof(ActionClosure), G_OBJECT(oc_));
  reinterpret_cast<ActionClosure*>(closure)->doubleAction = doubleAction;
  g_closure_set_marshal(closure, marshal);
  g_signal_connect_closure(control, signal, closure, FALSE);
}

}  // namespace ui
