// Latency from a due timer, and from a readable descriptor, to its handler
// on both managers: descriptors against a bare poll-and-read loop over the
// same socket; timers on their own.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BenchRatio.h"
#include "io/FdManager.h"
#include "io/IoRunLoopManager.h"
#include "os/SocketUtil.h"
#include "plat/Timer.h"

namespace {

struct Pair {
  int fds[2];
  Pair() {
    os::socketPairNoInherit(fds);
    os::setBlocking(fds[0], false);
  }
  ~Pair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

struct Reader : io::FdHandler {
  explicit Reader(int fd) : io::FdHandler(fd, false) {
    io::FdManager::current()->setRegistered(this, true);
    io::FdManager::current()->setInterest(this, true, false);
  }
  ~Reader() override { io::FdManager::current()->setRegistered(this, false); }
  void fdReadable() override {
    char c;
    if (::read(fd_, &c, 1) == 1) got++;
  }
  int got = 0;
};

struct Fired : plat::Timer::Callback {
  int count = 0;
  bool timerExpired(plat::Timer*) override {
    count++;
    return false;
  }
};

void BM_RawPollRead(benchmark::State& state) {
  Pair p;
  struct pollfd pfd {
    p.fds[0], POLLIN, 0
  };
  char c = 'x';
  for (auto _ : state) {
    if (::write(p.fds[1], &c, 1) != 1) state.SkipWithError("write");
    ::poll(&pfd, 1, 1000);
    if (::read(p.fds[0], &c, 1) != 1) state.SkipWithError("read");
  }
}
BENCHMARK(BM_RawPollRead);

void BM_SelectReadable(benchmark::State& state) {
  io::FdSelectManager m(true);
  Pair p;
  Reader r(p.fds[0]);
  char c = 'x';
  for (auto _ : state) {
    if (::write(p.fds[1], &c, 1) != 1) state.SkipWithError("write");
    const int before = r.got;
    while (r.got == before) m.runOnce(1000);
  }
}
BENCHMARK(BM_SelectReadable);

void BM_GlibReadable(benchmark::State& state) {
  io::IoRunLoopManager m(true);
  Pair p;
  Reader r(p.fds[0]);
  char c = 'x';
  for (auto _ : state) {
    if (::write(p.fds[1], &c, 1) != 1) state.SkipWithError("write");
    const int before = r.got;
    while (r.got == before) m.iterate(true);
  }
}
BENCHMARK(BM_GlibReadable);

void BM_SelectTimer(benchmark::State& state) {
  io::FdSelectManager m(true);
  Fired f;
  plat::Timer t(&f);
  for (auto _ : state) {
    t.start(0);
    const int before = f.count;
    while (f.count == before) m.runOnce(1000);
  }
}
BENCHMARK(BM_SelectTimer);

void BM_GlibTimer(benchmark::State& state) {
  io::IoRunLoopManager m(true);
  Fired f;
  plat::Timer t(&f);
  for (auto _ : state) {
    t.start(0);
    const int before = f.count;
    while (f.count == before) m.iterate(true);
  }
}
BENCHMARK(BM_GlibTimer);

QTM_BENCH_RATIO("BM_SelectReadable", "BM_RawPollRead");
QTM_BENCH_RATIO("BM_GlibReadable", "BM_RawPollRead");
// A due timer runs inside the loop without the kernel: no bare loop does
// the same work, so the timer figures are printed without a ratio.

}  // namespace
