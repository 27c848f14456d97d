#include "AppEventFilter.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "Guarded.h"
#include "plat/LogSrc.h"

namespace ui {

namespace {

plat::LogSrc vlog("AppEventFilter");

std::vector<AppEventFilter*>& filters() {
  static std::vector<AppEventFilter*> list;
  return list;
}

// GDK's one event handler: the filters first, then GTK's own dispatch.
void dispatch(GdkEvent* event, gpointer) {
  // A copy: a filter may remove itself (or another) while it runs.
  std::vector<AppEventFilter*> now = filters();
  for (AppEventFilter* f : now) {
    auto& live = filters();
    if (std::find(live.begin(), live.end(), f) == live.end()) continue;
    bool consumed = false;
    host::guarded(vlog, "Event filter", [&] { consumed = f->handleEvent(event); });
    if (consumed) return;
  }
  gtk_main_do_event(event);
}

}  // namespace

AppEventFilter::~AppEventFilter() { registerFilter(this, false); }

void AppEventFilter::registerFilter(AppEventFilter* filter, bool add) {
  auto& list = filters();
  auto it = std::find(list.begin(), list.end(), filter);
  if (add) {
    if (it != list.end()) return;
    if (list.empty()) gdk_event_handler_set(dispatch, nullptr, nullptr);
    list.push_back(filter);
    return;
  }
  if (it == list.end()) return;
  list.erase(it);
  if (list.empty())
    gdk_event_handler_set([](GdkEvent* e, gpointer) { gtk_main_do_event(e); }, nullptr, nullptr);
}

}  // namespace ui
