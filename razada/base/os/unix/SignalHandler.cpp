#include "os/SignalHandler.h"

#include <errno.h>
#include <sched.h>
#include <string.h>

#include <algorithm>

#include "os/AppLoop.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"

namespace os {

std::atomic<io::FdKicker*> SignalHandler::activeKicker{nullptr};
std::atomic<int> SignalHandler::inFlight{0};

SignalHandler::Callback::~Callback() {}

SignalHandler& SignalHandler::inst() {
  static SignalHandler handler;
  return handler;
}

SignalHandler::SignalHandler() {}

SignalHandler::~SignalHandler() {
  activeKicker.store(nullptr);
  // A signal function that took the kicker before it was cleared may still
  // be writing to its pipe on another thread; the kicker goes only after it.
  while (inFlight.load() != 0) sched_yield();
  // Signals that still arrive after this find no pipe and are dropped.
  for (const Entry& e : handlers_) ::signal(e.signum, SIG_DFL);
}

void SignalHandler::signalFunction(int signum) {
  const int saved = errno;
  inFlight.fetch_add(1);
  if (io::FdKicker* k = activeKicker.load()) k->kick(static_cast<uint8_t>(signum % 256));
  inFlight.fetch_sub(1);
  errno = saved;
}

void SignalHandler::ensureAttached() {
  if (!io::FdManager::current()) return;
  if (!kicker_) {
    kicker_ = std::make_unique<io::FdKicker>(static_cast<io::FdKickerCallback*>(this));
    activeKicker.store(kicker_.get());
    return;
  }
  // The pipe stays with the loop that first took it; a nested loop running
  // meanwhile must not take it, or it goes unread once that loop ends.
  if (!kicker_->attached()) kicker_->reattach();
}

bool SignalHandler::hasHandler(int signum) const {
  return std::any_of(handlers_.begin(), handlers_.end(),
                     [signum](const Entry& e) { return e.signum == signum; });
}

void SignalHandler::setHandler(int signum, Callback* callback, bool add) {
  const Entry entry{signum, callback};
  if (add) {
    handlers_.push_back(entry);
    ensureAttached();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = &SignalHandler::signalFunction;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signum, &sa, nullptr);
    return;
  }
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), entry), handlers_.end());
  pending_.erase(std::remove(pending_.begin(), pending_.end(), entry), pending_.end());
  if (!hasHandler(signum)) ::signal(signum, SIG_DFL);
}

void SignalHandler::kicked(io::FdKicker*, rdr::InStream& in) {
  while (in.check(false, 1)) {
    const int signum = in.readU8();
    in.setCheckpoint();
    pending_ = handlers_;
    // Last registered first; a callback may remove others (also from pending_).
    while (!pending_.empty()) {
      const Entry e = pending_.back();
      pending_.pop_back();
      if (e.signum == signum) e.callback->onSignal(signum);
    }
  }
}

void SignalHandler::blockSignals(MaskSave& save) {
  save.maxSignal = 0;
  save.handled = 0;
  sigset_t block;
  sigemptyset(&block);
  for (const Entry& e : handlers_) {
    if (e.signum < 1 || e.signum > 32) continue;
    save.handled |= 1u << (e.signum - 1);
    if (e.signum > save.maxSignal) save.maxSignal = e.signum;
    sigaddset(&block, e.signum);
  }
  ::sigprocmask(SIG_BLOCK, &block, &save.previous);
  save.active = 1;
}

void SignalHandler::restoreMask(MaskSave& save) {
  if (!save.active) return;
  ::sigprocmask(SIG_SETMASK, &save.previous, nullptr);
  save.active = 0;
}

void SignalHandler::resetToDefault(const MaskSave& save) {
  for (int s = 1; s <= save.maxSignal; s++)
    if (save.handled & (1u << (s - 1))) ::signal(s, SIG_DFL);
}

void SignalHandlerApp::onSignal(int signum) {
  const char* abbrev = sigabbrev_np(signum);
  log_.info("Got signal %s", abbrev ? plat::strFormat("SIG%s", abbrev).c_str() : "?");
  AppLoop::stop(0);
}

}  // namespace os
