#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Timer.h"

namespace rdr {
class FdInStream;
class InStream;
}  // namespace rdr

namespace io {

class FdManager;

// The descriptor side of every object that the thread's loop drives.
class FdHandler {
 public:
  FdHandler(int fd = -1, bool ownsFd = true) : fd_(fd), ownsFd_(ownsFd) {}
  // Closes an owned descriptor.
  virtual ~FdHandler();
  FdHandler(const FdHandler&) = delete;
  FdHandler& operator=(const FdHandler&) = delete;

  virtual void fdReadable() = 0;
  virtual void fdWritable() {}
  // A pending connect failed with this error.
  virtual void fdError(int err) {}
  virtual void fdAddressChanged() {}
  // The manager is going away; forget it.
  virtual void fdManagerGone() {}

  int fd() const { return fd_; }
  bool connecting() const { return connecting_; }

 protected:
  int fd_;
  bool ownsFd_;
  bool connecting_ = false;
};

// The thread's registry of descriptor handlers and its timer manager. A
// concrete manager decides how the thread waits; all share dispatch, so
// timers and handlers run in the same order everywhere.
class FdManager : private plat::Timer::Callback {
 public:
  ~FdManager() override;
  FdManager(const FdManager&) = delete;
  FdManager& operator=(const FdManager&) = delete;

  // The calling thread's current manager, or null.
  static FdManager* current();

  void setRegistered(FdHandler* handler, bool registered);
  bool isRegistered(FdHandler* handler) const;
  // Drops waiting events that are no longer wanted, then watches the descriptor.
  bool setInterest(FdHandler* handler, bool read, bool write, bool exception = false,
                   bool accept = false, bool addressChange = false);
  // Queues an event although the descriptor is not ready.
  void setReadablePending(FdHandler* handler);
  void setWritablePending(FdHandler* handler, bool pending);
  // Runs due timers, then address-change, readable and writable handlers.
  void dispatch();
  // Closes every handler's descriptor but keepFd (in a child before exec).
  void closeHandlerFds(int keepFd);
  virtual void fdAccepted(int fd) {}

  plat::TimerManager& timers() { return *timers_; }
  size_t handlerCount() const { return handlers_.size(); }

 protected:
  explicit FdManager(bool nested);

  virtual bool updateInterest(FdHandler* handler, bool read, bool write, bool exception,
                              bool accept, bool addressChange);
  bool timerExpired(plat::Timer* timer) override;
  void queueReadable(FdHandler* handler);
  void queueWritable(FdHandler* handler);
  const std::vector<FdHandler*>& handlers() const { return handlers_; }

 private:
  // The lists one dispatch works off; a dispatch run from inside a handler
  // gets its own, so the outer one still delivers what it had taken.
  struct Frame {
    std::vector<FdHandler*> addressChange, readable, writable;
  };
  void runPhase(std::vector<FdHandler*>& pending, std::vector<FdHandler*> Frame::*list,
                Frame& frame, void (FdHandler::*call)());
  void dropFromFrames(FdHandler* handler, std::vector<FdHandler*> Frame::*list);
  // The wake timer at once, unless it already waits.
  void wakeSoon();

  std::vector<FdHandler*> handlers_;
  std::vector<FdHandler*> pendingReadable_, pendingWritable_, pendingAddressChange_;
  std::vector<std::unique_ptr<Frame>> frames_;
  size_t depth_ = 0;
  std::unique_ptr<plat::TimerManager> timers_;
  plat::Timer wakeTimer_;
  FdManager* previous_;
};

// A manager that waits with select; for threads without a GLib main loop.
class FdSelectManager : public FdManager {
 public:
  explicit FdSelectManager(bool nested = false);
  ~FdSelectManager() override;

  // One wait and one dispatch. False only when the caller's own limit ran
  // out with no timer due and no descriptor ready.
  bool runOnce(int32_t timeoutMs);

 protected:
  bool updateInterest(FdHandler* handler, bool read, bool write, bool exception, bool accept,
                      bool addressChange) override;

 private:
  std::vector<FdHandler*> readSet_, writeSet_, exceptSet_;
};

class FdKicker;

class FdKickerCallback {
 public:
  virtual ~FdKickerCallback();
  // Bytes were written into the kicker; read them from `in`.
  virtual void kicked(FdKicker* kicker, rdr::InStream& in) = 0;
};

// A self-pipe through which another thread or a signal handler wakes this
// thread's loop and passes it bytes.
class FdKicker : private FdHandler {
 public:
  explicit FdKicker(FdKickerCallback* callback);
  ~FdKicker() override;

  // One byte; safe from any thread and from a signal handler. A byte that
  // does not fit is lost, but the wake-up is not.
  void kick(uint8_t byte = 0);
  bool hasPending();
  void drain();
  // False once the manager it was registered with has gone.
  bool attached() const { return manager_ != nullptr; }
  // Registers the same pipe, with whatever it still holds, with the calling
  // thread's current manager; only once the old one has gone.
  void reattach();

 private:
  void fdReadable() override;
  void fdManagerGone() override;

  FdKickerCallback* callback_;
  FdManager* manager_;
  int writeFd_ = -1;
  std::unique_ptr<rdr::FdInStream> in_;
};

// Waits until fd is readable and/or writable or the limit passes (negative:
// none); answers whether it became ready. Descriptors above 1023 throw.
bool waitForFd(int fd, int32_t timeoutMs, bool read, bool write);

}  // namespace io
