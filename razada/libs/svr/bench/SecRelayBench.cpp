// One relayed message of a viewer connection's security phase through the
// root co-process and back (the server's relay: name, abort flag, bytes;
// the co-process's answer), against a bare ping-pong of as many bytes over
// a socket pair with a forked echo. Two processes take part, so these run
// on the clock.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "BenchRatio.h"
#include "SecRelay.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/SConnection.h"
#include "svr/RootCoprocess.h"
#include "svr/RootCoprocessSec.h"

namespace {

// The co-process forked on a socket pair, one connection's phase open in
// it (3.8, type 13 offered), and the server's end of the channel.
struct Relay : io::MsgIpc::Reader {
  Relay() : channel(nullptr, "root", true) {
    // Nothing is read or stored: no key is needed to offer the types.
    svr::rsaPrivateKeyFileParam().setParam("/nonexistent/qtm-bench.privatekey", 10);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      _exit(svr::runRootCoprocess(fds[1], 65534));
    }
    close(fds[1]);
    channel.ioAccept(new io::FdIo(fds[0], true));
    channel.addReader(nullptr, this);
    rdr::MemOutStream state;
    rfb::SConnection conn(nullptr);
    conn.setVersion(rfb::Version(3, 8));
    conn.setPeerVersion(rfb::Version(3, 8));
    conn.writeState(state);
    qtmserverdouble::SecOffer offer;
    offer.secTypes = {13};
    offer.verifierNames = {"SystemAuth"};
    offer.flows = {{{1u, "SystemAuth"}}};
    rdr::OutStream& out = channel.writeMsg("SecIpc");
    out.writeU8(1);
    out.writeBytes("v", 1);
    out.writeBytes(state.data(), state.length());
    offer.write(out);
    channel.endMsg(true);
    roundTrip();
  }
  ~Relay() override {
    channel.reset(false);
    waitpid(pid, nullptr, 0);
  }
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    while (!in.atEnd()) in.skip(in.nUnread() ? in.nUnread() : 1);
    return true;
  }
  // An empty relayed message and its answer (phase going on, no bytes).
  void roundTrip() {
    channel.writeMsg("v").writeU8(0);
    channel.endMsg(true);
    channel.readMessage(nullptr);
  }

  io::MsgIpc channel;
  pid_t pid = -1;
};

void BM_RelayRoundTrip(benchmark::State& state) {
  Relay relay;
  for (auto _ : state) relay.roundTrip();
}
BENCHMARK(BM_RelayRoundTrip)->UseRealTime();

// The relayed message and its answer as bare bytes: 5 out (frame header,
// name, flag), 6 back.
void BM_SocketPairPingPong(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char buf[8];
    while (read(fds[1], buf, 5) == 5)
      if (write(fds[1], buf, 6) != 6) break;
    _exit(0);
  }
  close(fds[1]);
  char buf[8] = {};
  for (auto _ : state) {
    if (write(fds[0], buf, 5) != 5) std::abort();
    size_t got = 0;
    while (got < 6) {
      const ssize_t n = read(fds[0], buf + got, 6 - got);
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
    }
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_SocketPairPingPong)->UseRealTime();

QTM_BENCH_RATIO("BM_RelayRoundTrip/real_time", "BM_SocketPairPingPong/real_time");

}  // namespace
