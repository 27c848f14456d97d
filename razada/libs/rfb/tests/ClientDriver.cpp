#include "ClientDriver.h"

#include "plat/Exception.h"
#include "plat/Time.h"
#include "rfb/CConnection.h"

namespace rfbtest {

ClientDriver::ClientDriver(int fd) : io_(std::make_unique<io::FdIo>(fd, true)) {}

ClientDriver::~ClientDriver() {
  io_->setHandler(nullptr, false);
  io_.reset();
}

void ClientDriver::attach(rfb::CConnection& conn) {
  conn_ = &conn;
  conn.accept(io_.get());
  io_->setHandler(this, true);
}

void ClientDriver::process() {
  if (!conn_) return;
  try {
    while (conn_->processMsg()) {
    }
  } catch (const plat::Exception& e) {
    conn_->closeWithError(e);
  }
  // Input that arrives while suspended stays in the socket; watching it would
  // only spin the loop. The resume's readable turn brings watching back.
  bool watch = !conn_->msgsSuspended();
  if (watch != watching_) {
    watching_ = watch;
    io_->setHandler(this, watch);
  }
}

void ClientDriver::ioReadable(io::Io*) {
  readableTurns_++;
  process();
}

bool ClientDriver::runUntil(const std::function<bool()>& done, int32_t timeoutMs) {
  const int64_t end = plat::monotonicNow() + int64_t(timeoutMs) * plat::kTicksPerMs;
  process();
  while (!done()) {
    if (conn_ && conn_->state() == rfb::CConnection::kClosed) return done();
    if (plat::monotonicNow() > end) return false;
    loop_.runOnce(50);
  }
  return true;
}

}  // namespace rfbtest
