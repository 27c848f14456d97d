// Bulk goodput of one SCTP association: over UDP on loopback (compare with
// BM_TcpIoReceive, kernel TCP on the same machine), and over a simulated
// path of 100 Mbit/s, 40 ms round trip and 1 % random loss, as a share of
// the path's rate over the first seconds (start-up included), with a
// bottleneck queue of one and of two bandwidth-delay products. The
// simulated case runs on its own clock: its figure is the counter, not the
// time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "io/FdManager.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/InStream.h"

namespace {

struct Sink : io::IoHandler {
  int64_t got = 0;
  void ioReadable(io::Io* io) override {
    rdr::InStream& in = io->in();
    for (;;) {
      if (in.nUnread() == 0 && !in.check(false, 1)) return;
      const int32_t n = in.nUnread();
      in.consume(n);
      in.setCheckpoint();
      got += n;
    }
  }
  void ioShutdown(io::Io*) override {}
};

struct Opened : io::IoConnected {
  io::Io* io = nullptr;
  bool failed = false;
  void ioConnected(io::IoConnector*, io::Io* i) override { io = i; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception&) override { failed = true; }
};

// Keeps nearly 1 MiB (the limit of unsent bytes) written ahead of what the association has sent.
void feed(io::Io* io, const std::vector<char>& block, int64_t& written, int64_t total) {
  while (written < total && io->out().unflushedBytes() < (1 << 20) - (1 << 17)) {
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>(int64_t(block.size()), total - written));
    io->out().writeBytes(block.data(), n);
    io->out().flush();
    written += n;
  }
}

constexpr int64_t kLoopbackBytes = 16 << 20;

// One end of the loopback pair on the calling thread's loop: a switch over
// its socket and a connector that opens the association.
struct LoopbackEnd {
  explicit LoopbackEnd(io::UdpDgram* socket) : holder(socket) {
    auto* sw = new io::PortDgramSwitch(holder);
    switchHolder = plat::SharedPtr<io::DgramSwitch>(sw);
    sw->listen();
    connector = std::make_unique<io::SctpConnector>(switchHolder);
    connector->connect(&opened);
  }
  bool ready() { return opened.io || opened.failed; }
  plat::SharedPtr<io::Dgram> holder;
  plat::SharedPtr<io::DgramSwitch> switchHolder;
  std::unique_ptr<io::SctpConnector> connector;
  Opened opened;
};

// The sender runs on a thread of its own, as the writer of the kernel TCP
// baseline does; the receiver on the benchmark's.
void BM_SctpLoopback(benchmark::State& state) {
  io::FdSelectManager loop(true);
  std::vector<char> block(65536, 's');
  for (auto _ : state) {
    auto* da = new io::UdpDgram(io::IpInfo(0, true, AF_INET));
    auto* db = new io::UdpDgram(io::IpInfo(0, true, AF_INET));
    da->connect(db->ownAddress());
    db->connect(da->ownAddress());
    // As UdpAddrConnector sets its sockets up.
    da->receiveCoalesced();
    db->receiveCoalesced();
    std::atomic<bool> received{false}, failed{false};
    std::thread sender([&] {
      io::FdSelectManager senderLoop;
      {
        LoopbackEnd a(da);
        while (!a.ready()) senderLoop.runOnce(100);
        if (!a.opened.io) {
          failed = true;
          return;
        }
        Sink none;
        a.opened.io->setHandler(&none, false);
        int64_t written = 0;
        while (!received && !failed) {
          feed(a.opened.io, block, written, kLoopbackBytes);
          senderLoop.runOnce(written < kLoopbackBytes ? 0 : 10);
        }
        a.opened.io->shutdown(false, false);
        for (int i = 0; i < 10; ++i) senderLoop.runOnce(0);
      }
      io::SctpIo::abandonAll();
    });
    {
      LoopbackEnd b(db);
      while (!b.ready() && !failed) loop.runOnce(100);
      if (b.opened.io) {
        Sink sink;
        b.opened.io->setHandler(&sink, true);
        while (sink.got < kLoopbackBytes && !failed) loop.runOnce(10);
        received = true;
        b.opened.io->shutdown(false, false);
      }
      failed = failed || !b.opened.io;
      sender.join();
      for (int i = 0; i < 10; ++i) loop.runOnce(0);
    }
    io::SctpIo::abandonAll();
    if (failed) {
      state.SkipWithError("no association");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kLoopbackBytes);
}
BENCHMARK(BM_SctpLoopback)->UseRealTime()->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_SctpLoopback/real_time", "BM_TcpIoReceive/real_time");

// The simulated path.

class SimClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  int64_t now = 1000 * plat::kTicksPerSecond;
};

class Path;

class End : public io::Dgram {
 public:
  End(Path* p, int side) : path(p), side(side) {}
  void send(int count, const io::DgramBuf* bufs) override;
  io::DgramBuf receive() override {
    if (inbox.empty()) return io::DgramBuf();
    current = std::move(inbox.front());
    inbox.pop_front();
    return io::DgramBuf{static_cast<uint32_t>(current.size()),
                        reinterpret_cast<const uint8_t*>(current.data())};
  }
  void setHandler(io::DgramHandler* h) override { handler = h; }
  const char* peerEndpoint() override { return "sim-peer"; }
  const char* myEndpoint() override { return "sim-self"; }
  void raiseMaxDgramSize(int32_t, int) override {}

  Path* path;
  int side;
  io::DgramHandler* handler = nullptr;
  std::deque<std::string> inbox;
  std::string current;
};

// A bottleneck of `rate` bytes per tick each way with a drop-tail queue of
// one bandwidth-delay product, then the propagation delay and random loss.
class Path : private plat::Timer::Callback {
 public:
  Path(SimClock& clock, double rate, int64_t oneWay, double loss, int64_t queueBytes)
      : clock_(clock), rate_(rate), oneWay_(oneWay), loss_(loss), queue_(queueBytes) {}
  ~Path() override { timer_.cancel(); }

  void carry(int from, const io::DgramBuf* bufs, int count) {
    std::string d;
    for (int i = 0; i < count; ++i)
      d.append(reinterpret_cast<const char*>(bufs[i].data), bufs[i].length);
    const int64_t now = clock_.now;
    const int64_t start = std::max(now, leave_[from]);
    if (static_cast<double>(start - now) * rate_ + double(d.size()) > double(queue_)) return;
    leave_[from] = start + static_cast<int64_t>(double(d.size()) / rate_);
    if (std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) return;
    inFlight_.emplace(leave_[from] + oneWay_, std::make_pair(1 - from, std::move(d)));
    arm();
  }
  End* ends[2] = {nullptr, nullptr};

 private:
  void arm() {
    if (inFlight_.empty()) return;
    const int64_t wait = inFlight_.begin()->first - clock_.now;
    const int32_t ms =
        wait <= 0 ? 0 : static_cast<int32_t>((wait + plat::kTicksPerMs - 1) / plat::kTicksPerMs);
    if (!timer_.isRunning() || timer_.remaining() > wait) timer_.start(ms);
  }
  bool timerExpired(plat::Timer*) override {
    bool any[2] = {false, false};
    while (!inFlight_.empty() && inFlight_.begin()->first <= clock_.now) {
      auto& [side, d] = inFlight_.begin()->second;
      ends[side]->inbox.push_back(std::move(d));
      any[side] = true;
      inFlight_.erase(inFlight_.begin());
    }
    for (int s = 0; s < 2; ++s)
      while (any[s] && !ends[s]->inbox.empty() && ends[s]->handler)
        ends[s]->handler->dgramReadable(ends[s]);
    arm();
    return false;
  }

  SimClock& clock_;
  double rate_;
  int64_t oneWay_;
  double loss_;
  int64_t queue_;
  int64_t leave_[2] = {0, 0};
  std::multimap<int64_t, std::pair<int, std::string>> inFlight_;
  std::mt19937 rng_{1};
  plat::Timer timer_{this};
};

void End::send(int count, const io::DgramBuf* bufs) { path->carry(side, bufs, count); }

// For the goals table, in the form of the ratio lines: the share of the
// path's rate, named after the benchmark and its five arguments.
void printShare(const char* name, const benchmark::State& state, double share) {
  std::printf("ratio %s/%lld/%lld/%lld/%lld/%lld / path rate = %.3f\n", name,
              static_cast<long long>(state.range(0)), static_cast<long long>(state.range(1)),
              static_cast<long long>(state.range(2)), static_cast<long long>(state.range(3)),
              static_cast<long long>(state.range(4)), share);
}

// Args: Mbit/s, round trip in ms, loss in tenths of a percent, seconds, the
// bottleneck's drop-tail queue in percent of the bandwidth-delay product.
void BM_SctpImpairedPath(benchmark::State& state) {
  const double rate = double(state.range(0)) * 1e6 / 8 / plat::kTicksPerSecond;
  const int64_t rtt = state.range(1) * plat::kTicksPerMs;
  const double loss = double(state.range(2)) / 1000;
  const int64_t seconds = state.range(3);
  const double queueShare = double(state.range(4)) / 100;
  double share = 0;
  for (auto _ : state) {
    SimClock clock;
    plat::TimerManager timers(true, &clock);
    Path path(clock, rate, rtt / 2, loss,
              std::max<int64_t>(int64_t(queueShare * rate * double(rtt)), 150000));
    End* ea = new End(&path, 0);
    End* eb = new End(&path, 1);
    path.ends[0] = ea;
    path.ends[1] = eb;
    plat::SharedPtr<io::Dgram> ha(ea), hb(eb);
    auto* swa = new io::PortDgramSwitch(ha);
    auto* swb = new io::PortDgramSwitch(hb);
    plat::SharedPtr<io::DgramSwitch> sa(swa), sb(swb);
    swa->listen();
    swb->listen();
    Opened oa, ob;
    auto run = [&](int64_t until, const std::function<bool()>& done) {
      while (clock.now < until && !(done && done())) {
        const int32_t wait = timers.processTimers();
        if (wait == 0) continue;
        if (wait < 0) break;
        clock.now += int64_t(wait) * plat::kTicksPerMs;
      }
    };
    {
      io::SctpConnector ca(sa), cb(sb);
      ca.connect(&oa);
      cb.connect(&ob);
      run(clock.now + 10 * plat::kTicksPerSecond, [&] { return oa.io && ob.io; });
    }
    if (!oa.io || !ob.io) {
      state.SkipWithError("no association");
      return;
    }
    Sink sink, none;
    oa.io->setHandler(&none, false);
    ob.io->setHandler(&sink, true);
    std::vector<char> block(65536, 'p');
    int64_t written = 0;
    const int64_t total = INT64_MAX / 2;
    const int64_t t0 = clock.now;
    const int64_t end = t0 + seconds * plat::kTicksPerSecond;
    while (clock.now < end) {
      feed(oa.io, block, written, total);
      run(std::min(end, clock.now + 10 * plat::kTicksPerMs), nullptr);
    }
    share = double(sink.got) / (rate * double(clock.now - t0));
    oa.io->shutdown(false, false);
    ob.io->shutdown(false, false);
    run(clock.now + plat::kTicksPerSecond, nullptr);
    io::SctpIo::abandonAll();
  }
  state.counters["share"] = share;
  printShare("BM_SctpImpairedPath", state, share);
}
BENCHMARK(BM_SctpImpairedPath)
    ->Args({100, 40, 10, 3, 100})
    ->Args({100, 40, 10, 3, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Kernel TCP over the same path for comparison: the two ends live in two
// network namespaces made here, each reaching the other through a TUN
// device, and this process carries the IP packets between the devices with
// the path's rate, delay, drop-tail queue and random loss. Real time, so a
// run takes its seconds. Needs root (for the namespaces); skipped without.

int64_t nowNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class TunPair {
 public:
  static constexpr const char* kAddr[2] = {"10.77.0.1", "10.77.0.2"};

  TunPair() {
    if (geteuid() != 0) {
      why = qtmbench::unavailable("needs root for network namespaces");
      return;
    }
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    for (int side = 0; side < 2 && why.empty(); side++) {
      if (::unshare(CLONE_NEWNET) != 0) {
        why = qtmbench::unavailable(std::string("unshare: ") + std::strerror(errno));
        break;
      }
      ns[side] = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      tun[side] = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
      struct ifreq ifr {};
      ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
      std::snprintf(ifr.ifr_name, IFNAMSIZ, "qtmpath");
      if (tun[side] < 0 || ::ioctl(tun[side], TUNSETIFF, &ifr) != 0) {
        why = qtmbench::unavailable("no TUN device");
        break;
      }
      // The shell runs in this thread's namespace.
      const std::string cmd = std::string("ip link set lo up && ip addr add ") + kAddr[side] +
                              "/24 dev qtmpath && ip link set qtmpath mtu 1500 up";
      // Without ip (iproute2) or the right to set links up the machine
      // cannot make the path: skipped, as without root.
      if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
        why = qtmbench::unavailable("ip could not set up the namespace's link");
      enter(-1);
    }
  }
  ~TunPair() {
    enter(-1);
    for (int fd : {tun[0], tun[1], ns[0], ns[1], home_})
      if (fd >= 0) ::close(fd);
  }
  // Moves this thread into side's namespace, or home with -1.
  void enter(int side) const { ::setns(side < 0 ? home_ : ns[side], CLONE_NEWNET); }

  std::string why;
  int tun[2] = {-1, -1};
  int ns[2] = {-1, -1};

 private:
  int home_ = -1;
};

// The path of the simulated case, on the real clock: packets from tun[from]
// leave the bottleneck at its rate, wait the delay and appear on the other.
class TunRelay {
 public:
  TunRelay(const TunPair& net, double bytesPerNs, int64_t oneWayNs, double loss, int64_t queue)
      : net_(net), rate_(bytesPerNs), oneWay_(oneWayNs), loss_(loss), queue_(queue) {}

  void readFrom(int from, int64_t now) {
    char buf[2048];
    for (;;) {
      const ssize_t n = ::read(net_.tun[from], buf, sizeof buf);
      if (n <= 0) return;
      const int64_t start = std::max(now, leave_[from]);
      if (double(start - now) * rate_ + double(n) > double(queue_)) continue;
      leave_[from] = start + int64_t(double(n) / rate_);
      if (std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) continue;
      lane_[from].emplace_back(leave_[from] + oneWay_, std::string(buf, size_t(n)));
    }
  }
  // Hands over what is due; answers the time of the next packet, or -1.
  int64_t deliver(int64_t now) {
    int64_t next = -1;
    for (int from = 0; from < 2; from++) {
      auto& lane = lane_[from];
      while (!lane.empty() && lane.front().first <= now) {
        if (::write(net_.tun[1 - from], lane.front().second.data(), lane.front().second.size()) <
            0) {
          // A full device queue drops, as a link would.
        }
        lane.pop_front();
      }
      if (!lane.empty() && (next < 0 || lane.front().first < next)) next = lane.front().first;
    }
    return next;
  }

 private:
  const TunPair& net_;
  double rate_;
  int64_t oneWay_;
  double loss_;
  int64_t queue_;
  int64_t leave_[2] = {0, 0};
  // Same delay each way: arrivals are in order per direction.
  std::deque<std::pair<int64_t, std::string>> lane_[2];
  std::mt19937 rng_{1};
};

// Args as BM_SctpImpairedPath's.
void BM_TcpImpairedPath(benchmark::State& state, const char* congestion) {
  const double rate = double(state.range(0)) * 1e6 / 8 / 1e9;  // bytes per ns
  const int64_t rtt = state.range(1) * 1000000;
  const double loss = double(state.range(2)) / 1000;
  const int64_t seconds = state.range(3);
  const double queueShare = double(state.range(4)) / 100;
  double share = 0;
  for (auto _ : state) {
    TunPair net;
    if (!net.why.empty()) {
      state.SkipWithError(net.why.c_str());
      return;
    }
    TunRelay relay(net, rate, rtt / 2, loss,
                   std::max<int64_t>(int64_t(queueShare * rate * double(rtt)), 150000));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(5201);
    inet_pton(AF_INET, TunPair::kAddr[1], &server.sin_addr);
    net.enter(1);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::bind(listener, reinterpret_cast<sockaddr*>(&server), sizeof server);
    ::listen(listener, 1);
    net.enter(0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    net.enter(-1);
    if (::setsockopt(client, IPPROTO_TCP, TCP_CONGESTION, congestion,
                     socklen_t(std::strlen(congestion))) != 0) {
      ::close(client);
      ::close(listener);
      state.SkipWithError(
          qtmbench::unavailable(std::string(congestion) + " not offered by the kernel").c_str());
      return;
    }
    ::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server);
    std::vector<char> block(65536, 't');
    int conn = -1;
    int64_t got = 0, t0 = 0, end = 0;
    const int64_t giveUp = nowNs() + 10 * int64_t(1000000000);
    for (;;) {
      const int64_t now = nowNs();
      if ((t0 && now >= end) || now >= giveUp) break;
      relay.readFrom(0, now);
      relay.readFrom(1, now);
      const int64_t next = relay.deliver(now);
      if (conn < 0) {
        conn = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (conn >= 0) t0 = now, end = now + seconds * int64_t(1000000000);
      }
      while (::send(client, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
      }
      if (conn >= 0)
        for (ssize_t n; (n = ::recv(conn, block.data(), block.size(), 0)) > 0;) got += n;
      struct pollfd p[4] = {{net.tun[0], POLLIN, 0},
                            {net.tun[1], POLLIN, 0},
                            {conn >= 0 ? conn : listener, POLLIN, 0},
                            {client, POLLOUT, 0}};
      int64_t wait = next < 0 ? 10000000 : std::max<int64_t>(next - nowNs(), 0);
      struct timespec ts {
        time_t(wait / 1000000000), long(wait % 1000000000)
      };
      ::ppoll(p, 4, &ts, nullptr);
    }
    if (t0) share = double(got) / (rate * double(nowNs() - t0));
    for (int fd : {conn, client, listener})
      if (fd >= 0) ::close(fd);
    if (!t0) {
      state.SkipWithError("no connection through the relay");
      return;
    }
  }
  state.counters["share"] = share;
  printShare((std::string("BM_TcpImpairedPath/") + congestion).c_str(), state, share);
}
BENCHMARK_CAPTURE(BM_TcpImpairedPath, cubic, "cubic")
    ->Args({100, 40, 10, 3, 100})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TcpImpairedPath, bbr, "bbr")
    ->Args({100, 40, 10, 3, 100})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
