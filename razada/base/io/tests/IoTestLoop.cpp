#include "IoTestLoop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "io/IoRunLoopManager.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace io::test {

bool runUntil(FdSelectManager& loop, const std::function<bool()>& done, int limitMs) {
  const int64_t end = plat::monotonicNow() + limitMs * plat::kTicksPerMs;
  while (!done()) {
    if (plat::monotonicNow() > end) return false;
    loop.runOnce(50);
  }
  return true;
}

void runTurns(FdSelectManager& loop, int turns) {
  for (int i = 0; i < turns; i++) loop.runOnce(10);
}

namespace {

// One turn of either loop, waiting a little at most.
void turn(FdManager& loop, int waitMs) {
  if (auto* select = dynamic_cast<FdSelectManager*>(&loop)) {
    select->runOnce(waitMs);
    return;
  }
  auto& glib = dynamic_cast<IoRunLoopManager&>(loop);
  // A ready time due now passes, then everything ready is served.
  plat::sleepMs(1);
  glib.iterate(false);
}

}  // namespace

bool runUntil(FdManager& loop, const std::function<bool()>& done, int limitMs) {
  const int64_t end = plat::monotonicNow() + limitMs * plat::kTicksPerMs;
  while (!done()) {
    if (plat::monotonicNow() > end) return false;
    turn(loop, 50);
  }
  return true;
}

void runTurns(FdManager& loop, int turns) {
  for (int i = 0; i < turns; i++) turn(loop, 10);
}

std::unique_ptr<FdManager> makeLoop(bool glib) {
  if (glib) return std::make_unique<IoRunLoopManager>(true);
  return std::make_unique<FdSelectManager>(true);
}

void RecordingHandler::ioReadable(Io* io) {
  readable++;
  events.push_back("readable");
  if (onReadable) {
    onReadable(io);
    return;
  }
  readAvailable(io, received);
}

void RecordingHandler::ioWritable(Io* io) {
  writable++;
  events.push_back("writable");
  if (onWritable) onWritable(io);
}

void RecordingHandler::ioShutdown(Io*) {
  shutdowns++;
  events.push_back("shutdown");
}

void readAvailable(Io* io, std::string& into) {
  rdr::InStream& in = io->in();
  // check() throws BlockException when nothing more is there, EndOfStream at the end.
  for (;;) {
    if (in.nUnread() == 0) in.check(true, 1);
    int32_t n = in.nUnread();
    into.append(reinterpret_cast<const char*>(in.consume(n)), static_cast<size_t>(n));
    in.setCheckpoint();
  }
}

SocketPair::SocketPair() { os::socketPairNoInherit(fd); }

SocketPair::~SocketPair() {
  for (int f : fd)
    if (f >= 0) ::close(f);
}

int SocketPair::take(int i) {
  int f = fd[i];
  fd[i] = -1;
  return f;
}

std::string readFd(int fd, size_t count) {
  std::string out;
  char buf[65536];
  while (out.size() < count) {
    // A test that forgot to turn the loop fails instead of hanging.
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string readToEnd(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace io::test
