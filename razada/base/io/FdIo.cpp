#include "io/FdIo.h"

#include <errno.h>
#include <sys/socket.h>

#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/FdInStream.h"

namespace io {

namespace {

plat::LogSrc vlog("FdIo");

plat::IntParameter gLazyFlushTimeout(
    "LazyFlushTimeout",
    "Maximum number of seconds for which attempts should be made to flush data to an "
    "unresponsive client (maximum 49 days)",
    60, false, nullptr, 0, INT32_MAX);

// Seconds from which the wait no longer fits a millisecond timer.
constexpr int kMaxFlushSeconds = 2147484;

const char* yesNo(bool b) { return b ? "true" : "false"; }

}  // namespace

plat::IntParameter& lazyFlushTimeoutParam() { return gLazyFlushTimeout; }

FdIo::FdIo(int fd, bool ownsFd, bool connecting, int32_t inBufferSize, int32_t outBufferSize,
           bool nonBlocking)
    : FdHandler(-1, ownsFd), flushTimer_(this), shutdownTimer_(this) {
  os::initSocketLayer();
  connecting_ = connecting;
  if (fd >= 0) attach(fd, ownsFd, inBufferSize, outBufferSize, nonBlocking);
}

FdIo::~FdIo() {
  if (handler_) setHandler(nullptr, false);
  if (manager_ && registered_) manager_->setRegistered(this, false);
  registered_ = false;
  flushTimer_.cancel();
  shutdownTimer_.cancel();
  // The output stream writes what it still holds once more on destruction.
  fdOut_.reset();
  fdIn_.reset();
  in_ = nullptr;
  out_ = nullptr;
}

void FdIo::attach(int fd, bool ownsFd, int32_t inBufferSize, int32_t outBufferSize,
                  bool nonBlocking) {
  PLAT_ASSERT(fd_ < 0);
  os::initSocketLayer();
  fd_ = fd;
  ownsFd_ = ownsFd;
  fdIn_ = std::make_unique<rdr::FdInStream>(fd, inBufferSize);
  fdOut_ = std::make_unique<rdr::FdOutStream>(fd, outBufferSize);
  fdOut_->setCallback(this);
  in_ = fdIn_.get();
  out_ = fdOut_.get();
  if (nonBlocking) os::setBlocking(fd, false);
}

void FdIo::setWanted(bool read, bool write) {
  if (read == wantRead_ && write == wantWrite_) return;
  wantRead_ = read;
  wantWrite_ = write;
  if (manager_) manager_->setInterest(this, read, write);
}

void FdIo::setHandler(IoHandler* handler, bool wantReadable) {
  if (!handler && !handler_) return;
  PLAT_ASSERT(fd_ >= 0);
  handler_ = handler;
  if (!manager_) {
    manager_ = FdManager::current();
    PLAT_ASSERT(manager_);
  }
  if (handler && !registered_) {
    manager_->setRegistered(this, true);
    registered_ = true;
  }

  if (state_ != kShuttingDown) setWanted(handler && wantReadable, handler && connecting_);

  if (handler) {
    if (wantReadable && (fdIn_->nUnread() > 0 || fdIn_->timedOut()))
      manager_->setReadablePending(this);
    if (!connecting_) manager_->setWritablePending(this, true);
  } else {
    flushTimer_.cancel();
    if (registered_) manager_->setRegistered(this, false);
    registered_ = false;
    wantRead_ = wantWrite_ = false;
    manager_ = nullptr;
  }

  fdIn_->setNonBlocking(handler != nullptr);
  try {
    fdOut_->setNonBlocking(handler != nullptr);
  } catch (plat::Exception& e) {
    vlog.error("setHandler: %s", e.msg());
  }
}

void FdIo::markReadable() {
  if (isRegisteredNow() && state_ != kShuttingDown) manager_->setReadablePending(this);
}

const char* FdIo::displayName() {
  if (name_.empty()) name_.appendf("<fd%d>", fd_);
  return name_.c_str();
}

const char* FdIo::peerEndpoint() { return ""; }
const char* FdIo::peerAddress() { return ""; }
const char* FdIo::myEndpoint() { return ""; }

void FdIo::setTimeout(int32_t ms) {
  fdIn_->setTimeout(ms);
  fdOut_->setTimeoutMs(ms);
}

int FdIo::socketError() {
  if (socketError_ != 0) return socketError_;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
    throw plat::SystemException("getsockopt", errno);
  socketError_ = err;
  return err;
}

void FdIo::saveState(rdr::OutStream& os) {
  writeProperties(os);
  fdIn_->saveUnread(os);
}

void FdIo::restoreState(rdr::InStream& is) {
  readProperties(is);
  fdIn_->loadUnread(is);
}

void FdIo::fail(const char* what, const plat::Exception& e) {
  vlog.info("%s: %s", what, e.msg());
  // A handler that already ended the connection keeps its own flags; a
  // flush that failed gives up the rest.
  if (state_ != kShuttingDown)
    shutdown(false, true);
  else
    shutdownTimer_.start(0);
}

void FdIo::fdReadable() {
  PLAT_ASSERT(handler_);
  try {
    handler_->ioReadable(this);
  } catch (rdr::BlockException&) {
  } catch (plat::Exception& e) {
    fail("Read error", e);
  }
}

void FdIo::fdWritable() {
  try {
    connecting_ = false;
    if (wantWrite_) setWanted(wantRead_, false);
    if (fdOut_->unflushedBytes() > 0) {
      // Sent without moving the window back to the buffer's start: a writer
      // may hold the window (a wrapper, an open frame) and write on into it.
      // The next overrun or flush starts the buffer again.
      fdOut_->writeAvailable(false);
      return;
    }
    switch (state_) {
      case kOutputClosed:
        fdOut_->closeOutput();
        if (manager_) manager_->setWritablePending(this, false);
        break;
      case kShuttingDown:
        shutdownTimer_.start(0);
        break;
      default:
        PLAT_ASSERT(handler_);
        handler_->ioWritable(this);
        break;
    }
  } catch (rdr::BlockException&) {
    // A handler that read too far from inside ioWritable waits for input.
  } catch (plat::Exception& e) {
    fail("Write error", e);
  }
}

void FdIo::outputBlocked(rdr::FdOutStream*, bool blocked) {
  if (blocked) {
    if (!wantWrite_) setWanted(wantRead_, true);
    if (isRegisteredNow()) {
      int seconds = gLazyFlushTimeout;
      flushTimer_.start(seconds >= kMaxFlushSeconds ? INT32_MAX : seconds * 1000);
    }
  } else if (isRegisteredNow()) {
    flushTimer_.cancel();
    manager_->setWritablePending(this, true);
  }
}

void FdIo::outputClosed(rdr::FdOutStream*) {
  if (state_ == kOpen) state_ = kOutputClosed;
}

bool FdIo::timerExpired(plat::Timer* timer) {
  if (timer == &flushTimer_) {
    vlog.debug("flush timer");
    if (state_ == kShuttingDown) {
      shutdownTimer_.start(0);
      return false;
    }
    PLAT_ASSERT(handler_);
    fdIn_->setTimedOut(true);
    if (wantRead_) manager_->setReadablePending(this);
    return false;
  }
  if (timer == &shutdownTimer_) {
    vlog.debug("shutdown complete %p (fd=%d)", static_cast<void*>(this), fd_);
    completeShutdown();
  }
  return false;
}

void FdIo::completeShutdown() {
  IoHandler* h = handler_;
  handler_ = nullptr;
  if (h) {
    try {
      h->ioShutdown(this);
    } catch (plat::Exception& e) {
      vlog.info("Shutdown error: %s", e.msg());
    }
  }
  if (manager_ && registered_) manager_->setRegistered(this, false);
  registered_ = false;
  manager_ = nullptr;
  delete this;
}

void FdIo::shutdown(bool flush, bool tellHandler) {
  vlog.debug("shutdown %p (fd=%d), flush %s (tellHandler %s)", static_cast<void*>(this), fd_,
             yesNo(flush), yesNo(tellHandler));
  if (manager_) {
    state_ = kShuttingDown;
    if (wantRead_ || wantWrite_) setWanted(false, false);
    if (!tellHandler) handler_ = nullptr;
    if (flush) {
      if (!registered_) {
        manager_->setRegistered(this, true);
        registered_ = true;
      }
      manager_->setWritablePending(this, true);
    } else {
      shutdownTimer_.start(0);
    }
    return;
  }
  PLAT_ASSERT(!tellHandler);
  vlog.debug("immediate shutdown %p (fd=%d)", static_cast<void*>(this), fd_);
  if (flush && fdOut_) {
    // Blocking use: the caller asked for its output, so wait for it within
    // the stream's time limit.
    try {
      fdOut_->flush();
    } catch (plat::Exception& e) {
      vlog.debug("immediate shutdown flush: %s", e.msg());
    }
  }
  delete this;
}

void FdIo::fdError(int err) { socketError_ = err; }

void FdIo::fdManagerGone() {
  registered_ = false;
  flushTimer_.cancel();
  if (state_ == kShuttingDown) {
    shutdownTimer_.cancel();
    IoHandler* h = handler_;
    handler_ = nullptr;
    if (h) {
      try {
        h->ioShutdown(this);
      } catch (plat::Exception& e) {
        vlog.info("Shutdown error: %s", e.msg());
      }
    }
    vlog.debug("shutdown completed by FdManager dtor %p (fd=%d)", static_cast<void*>(this), fd_);
    manager_ = nullptr;
    delete this;
    return;
  }
  handler_ = nullptr;
  wantRead_ = wantWrite_ = false;
  manager_ = nullptr;
}

}  // namespace io
