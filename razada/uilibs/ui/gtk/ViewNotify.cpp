#include "ui/gtk/ViewNotify.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc notifyLog("ViewNotify");

}  // namespace

ViewNotifyCxx::ViewNotifyCxx(ViewNotify* callback, GtkWidget* widget) : callback_(callback) {
  if (widget) watch(widget);
}

ViewNotifyCxx::~ViewNotifyCxx() {
  for (Watched& w : watched_) {
    g_signal_handlers_disconnect_by_data(w.widget, this);
    g_object_weak_unref(G_OBJECT(w.widget), reinterpret_cast<GWeakNotify>(onGone), this);
  }
}

void ViewNotifyCxx::watch(GtkWidget* widget) {
  watched_.push_back({widget, 0, 0, 0, 0, false});
  g_object_weak_ref(G_OBJECT(widget), reinterpret_cast<GWeakNotify>(onGone), this);
  g_signal_connect_after(widget, "size-allocate", G_CALLBACK(onAllocate), this);
}

void ViewNotifyCxx::onGone(void* data, void* where) {
  auto* self = static_cast<ViewNotifyCxx*>(data);
  std::erase_if(self->watched_, [where](const Watched& w) { return w.widget == where; });
}

void ViewNotifyCxx::onAllocate(GtkWidget* widget, GdkRectangle* a, ViewNotifyCxx* self) {
  auto it = std::find_if(self->watched_.begin(), self->watched_.end(),
                         [widget](const Watched& w) { return w.widget == widget; });
  if (it == self->watched_.end()) return;
  if (it->known && it->x == a->x && it->y == a->y && it->width == a->width &&
      it->height == a->height)
    return;
  *it = {widget, a->x, a->y, a->width, a->height, true};
  guarded(notifyLog, "frameChanged", [&] { self->callback_->frameChanged(widget); });
}

}  // namespace ui
