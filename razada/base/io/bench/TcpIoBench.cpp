// Loopback TCP throughput received through io::TcpIo on the select loop,
// against a plain blocking read loop over the same kind of socket; and
// named messages written through io::MsgIpc against raw writes of the same
// bytes.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/MsgIpc.h"
#include "io/TcpIo.h"
#include "os/SocketUtil.h"
#include "rdr/InStream.h"

namespace {

// Each raw benchmark is the baseline for the one that goes through the io classes, and
// QTM_BENCH_RATIO names the two together. The TCP pair opens a new Loopback per iteration, runs
// sendAll on a second thread and counts received bytes up to kBytesPerRun, so neither reader waits
// for end of stream. The message pair keeps one socket pair for the whole run, with drain emptying
// the far end while batches are written. Helper threads are joined before their descriptors are
// closed.
constexpr size_t kChunk = 65536;
constexpr size_t kBytesPerRun = 16 * 1024 * 1024;

// A connected loopback pair: [0] accepted, [1] client.
struct Loopback {
  int fd[2] = {-1, -1};
  Loopback() {
    int lfd = os::socketNoInherit(AF_INET, SOCK_STREAM, 0);
    io::IpInfo any(0, true, AF_INET);
    ::bind(lfd, any.sockaddrPtr(), any.length());
    ::listen(lfd, 1);
    // Binding to port 0 let the kernel choose a free port, so the real one is read back from the
    // socket before the client connects.
    io::IpInfo bound(lfd, true);
    fd[1] = os::socketNoInherit(AF_INET, SOCK_STREAM, 0);
    io::IpInfo to(bound.port(), true, AF_INET);
    ::connect(fd[1], to.sockaddrPtr(), to.length());
    // One thread can connect first and accept afterwards because the kernel completes the
    // handshake into the listen backlog.
    fd[0] = ::accept(lfd, nullptr, nullptr);
    ::close(lfd);
  }
  ~Loopback() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

void sendAll(int fd, size_t total) {
  std::vector<char> buf(kChunk, 'x');
  size_t sent = 0;
  while (sent < total) {
    ssize_t n = ::write(fd, buf.data(), std::min(kChunk, total - sent));
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void BM_RawTcpReadLoop(benchmark::State& state) {
  for (auto _ : state) {
    Loopback lb;
    std::thread writer(sendAll, lb.fd[1], kBytesPerRun);
    std::vector<char> buf(kChunk);
    size_t got = 0;
    while (got < kBytesPerRun) {
      ssize_t n = ::read(lb.fd[0], buf.data(), buf.size());
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytesPerRun));
}
// Wall time is used because the work is shared with the writer thread; it also adds the /real_time
// suffix that the ratio names rely on.
BENCHMARK(BM_RawTcpReadLoop)->UseRealTime();

struct Sink : io::IoHandler {
  size_t got = 0;
  void ioReadable(io::Io* io) override {
    rdr::InStream& in = io->in();
    for (;;) {
      // A non-blocking check that finds nothing ends the callback and returns control to runOnce;
      // until then the loop keeps taking whatever is buffered.
      if (in.nUnread() == 0 && !in.check(false, 1)) return;
      int32_t n = in.nUnread();
      in.consume(n);
      in.setCheckpoint();
      got += static_cast<size_t>(n);
    }
  }
  void ioShutdown(io::Io*) override {}
};

void BM_TcpIoReceive(benchmark::State& state) {
  io::FdSelectManager loop(true);
  for (auto _ : state) {
    Loopback lb;
    io::TcpIo* tcp = new io::TcpIo(lb.fd[0], true, false, kChunk);
    // The Loopback destructor skips negative descriptors, so it leaves alone the one now handed to
    // TcpIo.
    lb.fd[0] = -1;
    Sink sink;
    tcp->setHandler(&sink, true);
    std::thread writer(sendAll, lb.fd[1], kBytesPerRun);
    while (sink.got < kBytesPerRun) loop.runOnce(1000);
    writer.join();
    tcp->shutdown(false, false);
    // One more turn lets the loop act on the shutdown while sink, the connection's handler, is
    // still in scope.
    loop.runOnce(0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytesPerRun));
}
BENCHMARK(BM_TcpIoReceive)->UseRealTime();
QTM_BENCH_RATIO("BM_TcpIoReceive/real_time", "BM_RawTcpReadLoop/real_time");

// Named messages: 64 bytes of payload each, flushed every 64 messages.
constexpr int kMsgBatch = 64;
constexpr int kPayload = 64;

// The flag is looked at only between reads, so whoever sets it must also shut the socket down to
// wake a read that is already blocked.
void drain(int fd, std::atomic<bool>* stop) {
  std::vector<char> buf(kChunk);
  while (!stop->load()) {
    if (::read(fd, buf.data(), buf.size()) <= 0) return;
  }
}

void BM_MsgIpcWrite(benchmark::State& state) {
  int fds[2];
  os::socketPairNoInherit(fds);
  std::atomic<bool> stop{false};
  std::thread reader(drain, fds[1], &stop);
  io::MsgIpc channel(nullptr, "bench", true);
  channel.ioAccept(new io::FdIo(fds[0], true));
  char payload[kPayload] = {};
  for (auto _ : state) {
    for (int i = 0; i < kMsgBatch; i++) {
      rdr::OutStream& out = channel.writeMsg("logMsg");
      out.writeBytes(payload, kPayload);
      channel.endMsg(false);
    }
    channel.out().flush();
  }
  stop = true;
  channel.reset(false);
  ::shutdown(fds[1], SHUT_RDWR);
  reader.join();
  ::close(fds[1]);
  state.SetItemsProcessed(state.iterations() * kMsgBatch);
}
BENCHMARK(BM_MsgIpcWrite)->UseRealTime();

void BM_RawMsgWrite(benchmark::State& state) {
  int fds[2];
  os::socketPairNoInherit(fds);
  std::atomic<bool> stop{false};
  std::thread reader(drain, fds[1], &stop);
  // The same bytes as the channel writes: header, name and payload.
  std::string one;
  const std::string name = "logMsg";
  const size_t body = 1 + name.size() + kPayload;
  // Two big-endian bytes hold the length of what follows them, with the top bit set: 1 + 6 + 64 =
  // 71 gives 0x80 0x47. A whole message is 73 bytes, a batch 4672.
  one.push_back(static_cast<char>(0x80 | (body >> 8)));
  one.push_back(static_cast<char>(body & 0xff));
  one.push_back(static_cast<char>(name.size()));
  one += name;
  one.append(kPayload, '\0');
  std::string batch;
  for (auto _ : state) {
    batch.clear();
    for (int i = 0; i < kMsgBatch; i++) batch += one;
    size_t sent = 0;
    while (sent < batch.size()) {
      // A short write continues from the offset reached, so the batch goes out complete unless
      // write fails.
      ssize_t n = ::write(fds[0], batch.data() + sent, batch.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
  stop = true;
  ::shutdown(fds[0], SHUT_RDWR);
  reader.join();
  ::close(fds[0]);
  ::close(fds[1]);
  state.SetItemsProcessed(state.iterations() * kMsgBatch);
}
BENCHMARK(BM_RawMsgWrite)->UseRealTime();
QTM_BENCH_RATIO("BM_MsgIpcWrite/real_time", "BM_RawMsgWrite/real_time");

}  // namespace
