#include "io/FdManager.h"

#include <errno.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>

#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/FdInStream.h"

namespace io {

namespace {

thread_local FdManager* thrManager = nullptr;

using List = std::vector<FdHandler*>;

bool contains(const List& list, FdHandler* h) {
  auto it = std::lower_bound(list.begin(), list.end(), h, std::less<FdHandler*>());
  return it != list.end() && *it == h;
}

bool insertSorted(List& list, FdHandler* h) {
  auto it = std::lower_bound(list.begin(), list.end(), h, std::less<FdHandler*>());
  if (it != list.end() && *it == h) return false;
  list.insert(it, h);
  return true;
}

void eraseSorted(List& list, FdHandler* h) {
  auto it = std::lower_bound(list.begin(), list.end(), h, std::less<FdHandler*>());
  if (it != list.end() && *it == h) list.erase(it);
}

constexpr int kSelectLimit = FD_SETSIZE;

}  // namespace

FdHandler::~FdHandler() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FdManager::FdManager(bool nested)
    : timers_(std::make_unique<plat::TimerManager>(nested)),
      wakeTimer_(this),
      previous_(thrManager) {
  thrManager = this;
}

FdManager::~FdManager() {
  while (!handlers_.empty()) {
    FdHandler* h = handlers_.back();
    handlers_.pop_back();
    eraseSorted(pendingReadable_, h);
    eraseSorted(pendingWritable_, h);
    eraseSorted(pendingAddressChange_, h);
    h->fdManagerGone();
  }
  if (thrManager == this) thrManager = previous_;
  wakeTimer_.cancel();
  timers_.reset();
}

FdManager* FdManager::current() { return thrManager; }

bool FdManager::timerExpired(plat::Timer*) { return false; }

bool FdManager::updateInterest(FdHandler*, bool, bool, bool, bool, bool addressChange) {
  return !addressChange;
}

void FdManager::dropFromFrames(FdHandler* h, List Frame::*list) {
  for (size_t i = 0; i < depth_; i++) {
    List& l = (*frames_[i]).*list;
    // Frames are worked off from the end and stay sorted.
    eraseSorted(l, h);
  }
}

void FdManager::setRegistered(FdHandler* handler, bool registered) {
  if (registered) {
    insertSorted(handlers_, handler);
    return;
  }
  if (!contains(handlers_, handler)) return;
  updateInterest(handler, false, false, false, false, false);
  eraseSorted(handlers_, handler);
  eraseSorted(pendingReadable_, handler);
  eraseSorted(pendingWritable_, handler);
  eraseSorted(pendingAddressChange_, handler);
  dropFromFrames(handler, &Frame::readable);
  dropFromFrames(handler, &Frame::writable);
  dropFromFrames(handler, &Frame::addressChange);
}

bool FdManager::isRegistered(FdHandler* handler) const { return contains(handlers_, handler); }

bool FdManager::setInterest(FdHandler* handler, bool read, bool write, bool exception, bool accept,
                            bool addressChange) {
  if (!read && !exception && !accept) {
    eraseSorted(pendingReadable_, handler);
    dropFromFrames(handler, &Frame::readable);
  }
  if (!write) {
    eraseSorted(pendingWritable_, handler);
    dropFromFrames(handler, &Frame::writable);
  }
  if (!addressChange) {
    eraseSorted(pendingAddressChange_, handler);
    dropFromFrames(handler, &Frame::addressChange);
  }
  return updateInterest(handler, read, write, exception, accept, addressChange);
}

void FdManager::wakeSoon() {
  // Started again, it would leave and rejoin the timer list, and a loop that
  // follows its earliest timer (GLib's, through a ready time) would be told
  // twice, once for each: two wakeups for each write that asked. Running
  // while this manager's timers are the thread's, it is on them.
  if (wakeTimer_.isRunning() && plat::TimerManager::currentOrNull() == timers_.get()) return;
  wakeTimer_.start(0);
}

void FdManager::queueReadable(FdHandler* handler) { insertSorted(pendingReadable_, handler); }

void FdManager::queueWritable(FdHandler* handler) { insertSorted(pendingWritable_, handler); }

void FdManager::setReadablePending(FdHandler* handler) {
  insertSorted(pendingReadable_, handler);
  wakeSoon();
}

void FdManager::setWritablePending(FdHandler* handler, bool pending) {
  if (pending) {
    insertSorted(pendingWritable_, handler);
    wakeSoon();
  } else {
    eraseSorted(pendingWritable_, handler);
    dropFromFrames(handler, &Frame::writable);
  }
}

void FdManager::runPhase(List& pending, List Frame::*list, Frame& frame,
                         void (FdHandler::*call)()) {
  List& work = frame.*list;
  work.swap(pending);
  while (!work.empty()) {
    FdHandler* h = work.back();
    work.pop_back();
    (h->*call)();
  }
}

void FdManager::dispatch() {
  if (frames_.size() <= depth_) frames_.push_back(std::make_unique<Frame>());
  Frame& frame = *frames_[depth_];
  ++depth_;
  struct Leave {
    FdManager* m;
    Frame& f;
    // An exception out of a handler leaves the rest of the frame undelivered:
    // put it back so the next dispatch still serves it.
    ~Leave() {
      if (!f.addressChange.empty() || !f.readable.empty() || !f.writable.empty()) m->wakeSoon();
      for (FdHandler* h : f.addressChange) insertSorted(m->pendingAddressChange_, h);
      for (FdHandler* h : f.readable) insertSorted(m->pendingReadable_, h);
      for (FdHandler* h : f.writable) insertSorted(m->pendingWritable_, h);
      f.addressChange.clear();
      f.readable.clear();
      f.writable.clear();
      --m->depth_;
    }
  } leave{this, frame};

  timers_->processTimers();
  runPhase(pendingAddressChange_, &Frame::addressChange, frame, &FdHandler::fdAddressChanged);
  runPhase(pendingReadable_, &Frame::readable, frame, &FdHandler::fdReadable);
  runPhase(pendingWritable_, &Frame::writable, frame, &FdHandler::fdWritable);
}

void FdManager::closeHandlerFds(int keepFd) {
  for (FdHandler* h : handlers_)
    if (h->fd() >= 0 && h->fd() != keepFd) ::close(h->fd());
}

FdSelectManager::FdSelectManager(bool nested) : FdManager(nested) {}

FdSelectManager::~FdSelectManager() = default;

bool FdSelectManager::updateInterest(FdHandler* handler, bool read, bool write, bool exception,
                                     bool accept, bool addressChange) {
  if (read || accept)
    insertSorted(readSet_, handler);
  else
    eraseSorted(readSet_, handler);
  if (write)
    insertSorted(writeSet_, handler);
  else
    eraseSorted(writeSet_, handler);
  if (exception)
    insertSorted(exceptSet_, handler);
  else
    eraseSorted(exceptSet_, handler);
  return !addressChange;
}

bool FdSelectManager::runOnce(int32_t timeoutMs) {
  fd_set rfds, wfds, efds;
  FD_ZERO(&rfds);
  FD_ZERO(&wfds);
  FD_ZERO(&efds);
  int nfds = 0;
  auto fill = [&nfds](const List& set, fd_set& fds) {
    for (FdHandler* h : set) {
      const int fd = h->fd();
      if (fd < 0 || fd >= kSelectLimit) continue;
      FD_SET(fd, &fds);
      if (fd + 1 > nfds) nfds = fd + 1;
    }
  };
  fill(readSet_, rfds);
  fill(writeSet_, wfds);
  fill(exceptSet_, efds);

  int wait = timeoutMs;
  bool timerDue = false;
  const int32_t timerMs = timers().nextWaitMs();
  if (timerMs >= 0) {
    if (timeoutMs < 0 || timeoutMs > timerMs) {
      wait = timerMs;
      timerDue = true;
    } else if (timeoutMs == timerMs) {
      timerDue = true;
    }
  }

  const int n = plat::selectMs(nfds, &rfds, &wfds, &efds, wait, false);
  if (n > 0) {
    for (FdHandler* h : handlers()) {
      const int fd = h->fd();
      if (fd < 0 || fd >= kSelectLimit) continue;
      if (FD_ISSET(fd, &rfds) || FD_ISSET(fd, &efds)) queueReadable(h);
      if (FD_ISSET(fd, &wfds)) queueWritable(h);
    }
  }
  dispatch();
  return timerDue || n != 0;
}

FdKickerCallback::~FdKickerCallback() = default;

FdKicker::FdKicker(FdKickerCallback* callback) : callback_(callback), manager_(nullptr) {
  int fds[2];
  os::pipeNoInherit(fds);
  fd_ = fds[0];
  writeFd_ = fds[1];
  os::setBlocking(fd_, false);
  os::setBlocking(writeFd_, false);
  in_ = std::make_unique<rdr::FdInStream>(fd_);
  in_->setNonBlocking(true);
  reattach();
}

void FdKicker::reattach() {
  PLAT_ASSERT(!manager_);
  manager_ = FdManager::current();
  PLAT_ASSERT(manager_);
  manager_->setRegistered(this, true);
  manager_->setInterest(this, true, false);
  // Bytes written while no loop watched the pipe are still owed a call.
  if (in_->nUnread() > 0) manager_->setReadablePending(this);
}

FdKicker::~FdKicker() {
  if (manager_) {
    manager_->setInterest(this, false, false);
    manager_->setRegistered(this, false);
  }
  in_.reset();
  if (writeFd_ >= 0) ::close(writeFd_);
}

void FdKicker::kick(uint8_t byte) {
  // Async-signal-safe: one write, result ignored (a full pipe still wakes).
  [[maybe_unused]] ssize_t n = ::write(writeFd_, &byte, 1);
}

bool FdKicker::hasPending() { return in_->nUnread() > 0 || waitForFd(fd_, 0, true, false); }

void FdKicker::drain() {
  while (in_->check(false, 1)) {
    const int32_t n = in_->nUnread() < 4096 ? in_->nUnread() : 4096;
    in_->skip(n);
    in_->setCheckpoint();
  }
}

void FdKicker::fdReadable() {
  try {
    callback_->kicked(this, *in_);
  } catch (rdr::BlockException&) {
  }
  in_->setCheckpoint();
}

void FdKicker::fdManagerGone() { manager_ = nullptr; }

bool waitForFd(int fd, int32_t timeoutMs, bool read, bool write) {
  if (fd >= kSelectLimit) throw plat::SystemException("select", EMFILE);
  if (fd < 0) throw plat::SystemException("select", EBADF);
  int remaining = timeoutMs;
  for (;;) {
    fd_set rfds, wfds;
    FD_ZERO(&rfds);
    FD_ZERO(&wfds);
    if (read) FD_SET(fd, &rfds);
    if (write) FD_SET(fd, &wfds);
    const int n = plat::selectMs(fd + 1, read ? &rfds : nullptr, write ? &wfds : nullptr, nullptr,
                                 remaining, true);
    if (n < 0) continue;
    return n > 0;
  }
}

}  // namespace io
