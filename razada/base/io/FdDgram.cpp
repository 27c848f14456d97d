#include "io/FdDgram.h"

#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace io {

namespace {
plat::LogSrc vlog("FdDgram");
}

FdDgram::FdDgram(int fd, bool ownsFd) : FdHandler(fd, ownsFd) {
  os::initSocketLayer();
  os::setBlocking(fd, false);
}

FdDgram::~FdDgram() {
  if (handler_) setHandler(nullptr);
}

void FdDgram::setHandler(DgramHandler* handler) {
  if (!handler && !handler_) return;
  if (!manager_) manager_ = FdManager::current();
  PLAT_ASSERT(manager_);
  handler_ = handler;
  if (handler) {
    manager_->setRegistered(this, true);
    manager_->setInterest(this, true, false);
  } else {
    manager_->setInterest(this, false, false);
    manager_->setRegistered(this, false);
    manager_ = nullptr;
  }
}

void FdDgram::raiseMaxDgramSize(int32_t size, int) {
  if (size > sizeHint_) sizeHint_ = size;
}

void FdDgram::fdReadable() {
  PLAT_ASSERT(handler_);
  try {
    handler_->dgramReadable(this);
  } catch (plat::Exception& e) {
    // The handler may have deleted this endpoint before throwing: only log.
    vlog.info("Read error: %s", e.msg());
  }
}

void FdDgram::fdManagerGone() {
  handler_ = nullptr;
  manager_ = nullptr;
}

}  // namespace io
