#include "ui/gtk/AppEventFilter.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc vlog("AppEventFilter");

// The installed filters, in the order they came.
std::vector<AppEventFilter*>& filters() {
  static std::vector<AppEventFilter*> list;
  return list;
}

// The filters still to be asked, one list per offer in progress (an offer
// may run a nested loop that offers further events).
std::vector<std::vector<AppEventFilter*>*>& snapshots() {
  static std::vector<std::vector<AppEventFilter*>*> list;
  return list;
}

AppEventFilter::Dispatcher gDispatcher = nullptr;

void gtkDispatch(GdkEvent* event) { gtk_main_do_event(event); }

void handler(GdkEvent* event, gpointer) { AppEventFilter::dispatch(event); }

// Offers something to each installed filter after `after` (all of them
// when it is null or not installed) in turn, from a snapshot that
// uninstalling keeps current; stops at the first that answers true.
template <typename F>
bool offer(F&& ask, const AppEventFilter* after = nullptr) {
  std::vector<AppEventFilter*> pending = filters();
  auto it = std::find(pending.begin(), pending.end(), after);
  if (it != pending.end()) pending.erase(pending.begin(), it + 1);
  snapshots().push_back(&pending);
  bool consumed = false;
  while (!pending.empty() && !consumed) {
    AppEventFilter* f = pending.front();
    pending.erase(pending.begin());
    consumed = ask(f);
  }
  snapshots().pop_back();
  return consumed;
}

}  // namespace

AppEventFilter::~AppEventFilter() { install(false); }

bool AppEventFilter::installed() const {
  const auto& list = filters();
  return std::find(list.begin(), list.end(), this) != list.end();
}

void AppEventFilter::install(bool add) {
  auto& list = filters();
  auto it = std::find(list.begin(), list.end(), this);
  if (add) {
    if (it != list.end()) return;
    installHandler();
    globalMask_ = globalEventMask();
    list.push_back(this);
    return;
  }
  if (it != list.end()) list.erase(it);
  for (std::vector<AppEventFilter*>* pending : snapshots())
    pending->erase(std::remove(pending->begin(), pending->end(), this), pending->end());
  globalMask_ = 0;
}

void AppEventFilter::setDispatcher(Dispatcher dispatcher) { gDispatcher = dispatcher; }

void AppEventFilter::installHandler() { gdk_event_handler_set(handler, nullptr, nullptr); }

void AppEventFilter::dispatch(GdkEvent* event) { dispatchAfter(nullptr, event); }

void AppEventFilter::dispatchOn(GdkEvent* event) const { dispatchAfter(this, event); }

void AppEventFilter::dispatchAfter(const AppEventFilter* after, GdkEvent* event) {
  const bool consumed = offer(
      [event](AppEventFilter* f) {
        return guardedOr(vlog, "Event filter", false, [&] { return f->filterEvent(event); });
      },
      after);
  if (consumed) return;
  (gDispatcher ? gDispatcher : gtkDispatch)(event);
}

void AppEventFilter::sendMenuDidBeginTracking() {
  offer([](AppEventFilter* f) {
    guarded(vlog, "Menu tracking", [f] { f->menuDidBeginTracking(); });
    return false;
  });
}

void AppEventFilter::sendGlobalEvent(GdkEvent* event) {
  const int type = event->type;
  if (type < 0 || type >= 64) return;
  offer([event, type](AppEventFilter* f) {
    if (f->globalMask_ >> type & 1) guarded(vlog, "Global event", [&] { f->onGlobalEvent(event); });
    return false;
  });
}

}  // namespace ui
