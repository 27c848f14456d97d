#include "io/IoRunLoopManager.h"

#include <errno.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>

#include <vector>

#include "plat/Assert.h"

namespace io {

struct IoRunLoopManager::Source {
  GSource base;
  IoRunLoopManager* manager;
};

namespace {

// The source's ready time for a wait: "at once" is one fixed time in the
// past, so that arming it again while it is armed changes nothing. GLib
// wakes its loop (an eventfd write) at every change of the ready time, and
// a writer's turns arm it after every write.
int64_t readyTimeFor(int32_t ms) {
  if (ms < 0) return -1;
  return ms == 0 ? 0 : g_get_monotonic_time() + int64_t{ms} * 1000;
}

GIOCondition conditionFor(unsigned callbacks) {
  unsigned c = 0;
  if (callbacks & 1) c |= G_IO_IN | G_IO_HUP | G_IO_ERR;
  if (callbacks & (4 | 8)) c |= G_IO_OUT | G_IO_ERR | G_IO_HUP;
  return static_cast<GIOCondition>(c);
}

}  // namespace

int IoRunLoopManager::sourceDispatch(GSource* source, int (*)(void*), void*) {
  reinterpret_cast<Source*>(source)->manager->onDispatch();
  return G_SOURCE_CONTINUE;
}

IoRunLoopManager::IoRunLoopManager(bool nested)
    : FdManager(nested), context_(g_main_context_ref_thread_default()) {
  [[maybe_unused]] GMainContext* runLoop = context_;
  PLAT_ASSERT(runLoop);
  static GSourceFuncs funcs = {nullptr, nullptr, &IoRunLoopManager::sourceDispatch,
                               nullptr, {},      {}};
  source_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source*>(source_)->manager = this;
  // A handler that runs the context itself (a modal loop) still gets its
  // descriptors and timers served.
  g_source_set_can_recurse(source_, TRUE);
  g_source_set_name(source_, "IoRunLoopManager");
  g_source_set_ready_time(source_, -1);
  g_source_attach(source_, context_);
  timers().setCallback(this);
  const int32_t wait = timers().nextWaitMs();
  if (wait >= 0) setNextFire(wait);
}

IoRunLoopManager::~IoRunLoopManager() {
  timers().setCallback(nullptr);
  while (!socks_.empty()) removeRecord(socks_.begin()->first);
  g_source_destroy(source_);
  g_source_unref(source_);
  g_main_context_unref(context_);
}

bool IoRunLoopManager::iterate(bool mayBlock) {
  return g_main_context_iteration(context_, mayBlock ? TRUE : FALSE);
}

void IoRunLoopManager::setNextFire(int32_t ms) {
  rearmed_ = true;
  // Without timers the source has no ready time at all: it only wakes for
  // descriptors.
  g_source_set_ready_time(source_, readyTimeFor(ms));
}

void IoRunLoopManager::earliestChanged(int32_t waitMs) { setNextFire(waitMs); }

void IoRunLoopManager::removeRecord(FdHandler* handler) {
  auto it = socks_.find(handler);
  if (it == socks_.end()) return;
  g_source_remove_unix_fd(source_, it->second.tag);
  socks_.erase(it);
}

bool IoRunLoopManager::updateInterest(FdHandler* handler, bool read, bool write, bool, bool accept,
                                      bool) {
  auto it = socks_.find(handler);
  [[maybe_unused]] const bool known = isRegistered(handler) || it != socks_.end();
  PLAT_ASSERT(known);
  unsigned wanted = 0;
  if (write) wanted |= kWrite | (handler->connecting() ? kConnect : 0);
  if (read || accept) wanted |= kRead;
  if (!wanted) {
    removeRecord(handler);
    return false;
  }
  if (it == socks_.end()) {
    Record rec{handler->fd(), handler, 0, nullptr};
    rec.tag = g_source_add_unix_fd(source_, rec.fd, static_cast<GIOCondition>(0));
    it = socks_.emplace(handler, rec).first;
  }
  if (it->second.callbacks != wanted) {
    g_source_modify_unix_fd(source_, it->second.tag, conditionFor(wanted));
    it->second.callbacks = wanted;
  }
  return false;
}

void IoRunLoopManager::onDispatch() {
  struct Ready {
    FdHandler* handler;
    unsigned revents;
  };
  std::vector<Ready> ready;
  for (auto& [handler, rec] : socks_) {
    const unsigned rev = g_source_query_unix_fd(source_, rec.tag);
    if (rev) ready.push_back({handler, rev});
  }
  for (const Ready& r : ready) {
    // A handler may have gone or changed its interest in an fdError call.
    auto it = socks_.find(r.handler);
    if (it == socks_.end()) continue;
    const unsigned callbacks = it->second.callbacks;
    if ((callbacks & kRead) && (r.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)))
      queueReadable(r.handler);
    if (!(callbacks & kWrite) || !(r.revents & (G_IO_OUT | G_IO_HUP | G_IO_ERR))) continue;
    if (callbacks & kConnect) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(it->second.fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
      if (err) r.handler->fdError(err);
      if (!isRegistered(r.handler)) continue;
    }
    queueWritable(r.handler);
  }
  rearmed_ = false;
  dispatch();
  if (!rearmed_) {
    g_source_set_ready_time(source_, readyTimeFor(timers().nextWaitMs()));
  }
}

}  // namespace io
