#include "FdTestIo.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rfb/CConnection.h"

namespace rfbtest {

FdTestIo::FdOwner::~FdOwner() { ::close(fd); }

FdTestIo::FdTestIo(int fd) : owner_{fd}, inStream_(fd), outStream_(fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  inStream_.setNonBlocking(true);
  in_ = &inStream_;
  out_ = &outStream_;
}

FdTestIo::~FdTestIo() = default;

bool driveClient(rfb::CConnection& conn, FdTestIo& io, const std::function<bool()>& done,
                 int32_t timeoutMs) {
  int64_t deadline = plat::monotonicNow() + int64_t(timeoutMs) * 10000;
  for (;;) {
    try {
      while (conn.processMsg()) {
        if (done()) return true;
      }
    } catch (const plat::Exception& e) {
      conn.closeWithError(e);
      return done();
    }
    if (done()) return true;
    if (conn.state() == rfb::CConnection::kClosed) return false;
    if (plat::monotonicNow() > deadline) return false;
    int32_t wait = 20;
    if (plat::TimerManager* timers = plat::TimerManager::currentOrNull()) {
      int32_t t = timers->processTimers();
      if (t >= 0 && t < wait) wait = t;
    }
    pollfd p{io.fd(), POLLIN, 0};
    ::poll(&p, 1, wait);
  }
}

}  // namespace rfbtest
