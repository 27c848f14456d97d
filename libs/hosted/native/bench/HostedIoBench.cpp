// The cloud connection over a veth pair between two network namespaces:
// bulk goodput from one connection's output to the other's input (ICE then
// SCTP on a host pair), against a bare SCTP association over plain UDP
// sockets on the same link, with iperf3's TCP figure for the link printed
// beside; and the time from the offers' exchange to ioReady, against what
// the link itself needs (a bare association opened on it and one datagram's
// round trip). Without the means to make namespaces and the link between
// them the benchmarks are skipped.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "hosted/Bed.h"
#include "hosted/Candidate.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "io/FdManager.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "native/HostedIo.h"
#include "native/IceSenders.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/InStream.h"

namespace {

using hosted::HostedIo;

constexpr const char* kHostA = "10.231.0.1";
constexpr const char* kHostB = "10.231.0.2";
constexpr int64_t kBytes = 32 << 20;

int sh(const std::string& cmd) {
  const int r = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// A network namespace of this process (the test fixtures' kind is not in
// the optimised build), removed at exit.
struct Ns {
  std::string name;
  bool made = false;
  ~Ns() {
    if (made) sh("ip netns del " + name);
  }
  bool create(const std::string& n) {
    name = n;
    made = sh("ip netns add " + name) == 0;
    return made;
  }
  std::string exec() const { return "ip netns exec " + name + " "; }
  // Moves the calling thread in.
  bool enter() const {
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
  }
};

// Two namespaces joined by a veth pair, made once.
struct VethLink {
  Ns a, b;
  std::string why;
  VethLink() {
    const std::string id = std::to_string(getpid());
    if (::geteuid() != 0 || !a.create("qbha" + id) || !b.create("qbhb" + id)) {
      why = qtmbench::unavailable("cannot make network namespaces");
      return;
    }
    const std::string va = "qbva" + id, vb = "qbvb" + id;
    for (const std::string& step :
         {"ip link add " + va + " netns " + a.name + " type veth peer name " + vb + " netns " +
              b.name,
          a.exec() + "ip addr add " + kHostA + "/24 dev " + va,
          b.exec() + "ip addr add " + kHostB + "/24 dev " + vb, a.exec() + "ip link set lo up",
          b.exec() + "ip link set lo up", a.exec() + "ip link set " + va + " up",
          b.exec() + "ip link set " + vb + " up"})
      if (sh(step) != 0) {
        // A kernel without veth, or a namespace without the right to
        // configure it: the link cannot be made here.
        why = qtmbench::unavailable("set-up failed: " + step);
        return;
      }
  }
};

VethLink& link() {
  static VethLink l;
  return l;
}

struct Sink : io::IoHandler {
  std::atomic<int64_t> got{0};
  void ioReadable(io::Io* io) override {
    rdr::InStream& in = io->in();
    try {
      for (;;) {
        if (in.nUnread() == 0 && !in.check(false, 1)) return;
        const int32_t n = in.nUnread();
        in.consume(n);
        in.setCheckpoint();
        got += n;
      }
    } catch (const plat::Exception&) {
    }
  }
  void ioShutdown(io::Io*) override {}
};

// Keeps nearly 1 MiB written ahead of what the transport has sent.
void feed(io::Io* io, const std::vector<char>& block, int64_t& written) {
  while (written < kBytes && io->out().unflushedBytes() < (1 << 20) - (1 << 17)) {
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>(int64_t(block.size()), kBytes - written));
    io->out().writeBytes(block.data(), n);
    io->out().flush();
    written += n;
  }
}

// Offers of one host candidate on the side's own address, told from the loop.
class HostOffers : public hosted::OfferManager, private plat::Timer::Callback {
 public:
  explicit HostOffers(const char* host) : host_(host) {}
  struct Offer : DirectOffer {
    plat::SharedPtr<hosted::IceSender> sender;
    void takePaths(const std::vector<hosted::Candidate>& peer,
                   std::vector<plat::SharedPtr<hosted::IceSender>>& senders,
                   std::vector<plat::SharedPtr<hosted::IceRemote>>& remotes) override {
      senders.push_back(sender);
      for (const hosted::Candidate& c : peer)
        remotes.push_back(plat::SharedPtr<hosted::IceRemote>(new hosted::IpIceRemote(
            io::IpInfo(c.address().ipAddress().data(), c.address().ipAddress().size(),
                       int(c.address().port())),
            nullptr, nullptr, -1)));
    }
  };
  bool directOffersSupported() override { return true; }
  std::unique_ptr<DirectOffer> createOffer(Owner* owner, uint32_t) override {
    plat::SharedPtr<io::UdpDgram> socket(new io::UdpDgram(io::IpInfo(host_, 0)));
    auto offer = std::make_unique<Offer>();
    offer->sender.reset(new hosted::UdpIceSender(socket));
    int32_t n = 0;
    const uint8_t* bytes = socket->ownAddress().addressBytes(&n);
    candidates_.clear();
    candidates_.emplace_back(
        hosted::TransportAddress(bytes, n, uint32_t(socket->ownAddress().port()),
                                 hosted::kP2pUdpTransport),
        hosted::RelayedRoute());
    owner_ = owner;
    timer_.start(0);
    return offer;
  }
  std::unique_ptr<DirectOffer> createCompletionOffer(const CompletionRequest& r) override {
    return createOffer(r.owner, r.acceptMask);
  }
  std::unique_ptr<io::IoConnector> makeTcpConnector(const char*, int) override { return nullptr; }
  const char* errorText(bool, const plat::Exception&) override { return nullptr; }

 private:
  bool timerExpired(plat::Timer*) override {
    owner_->localCandidates(candidates_);
    return false;
  }
  const char* host_;
  Owner* owner_ = nullptr;
  std::vector<hosted::Candidate> candidates_;
  plat::Timer timer_{this};
};

struct AcceptAll : hosted::HostedOfferCallback {
  void requestAppData(hosted::HostedAppDataCallback*) override {}
  void checkPeerAppData(hosted::HostedAppDataCallback*, io::Io*, const uint8_t*, size_t) override {}
  void detach(hosted::HostedAppDataCallback*) override {}
};

struct Creator : hosted::HostedIoCallback {
  bool offered = false, ready = false, failed = false;
  void offerReady(HostedIo*, bool) override { offered = true; }
  void appDataReady(HostedIo*, const plat::MBuf&) override {}
  void dataRelayNeeded(HostedIo*) override { failed = true; }
  void ioFailed(HostedIo*, const hosted::HostedException&) override { failed = true; }
  void ioReady(HostedIo*) override { ready = true; }
};

// Where the two sides' threads meet: each posts its offer and takes the
// other's; the receiver says when all has arrived.
struct Meeting {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint8_t> offers[2];
  bool posted[2] = {false, false};
  std::atomic<bool> failed{false}, received{false};
  std::atomic<int64_t> readyTicks{0}, startTicks{0}, doneTicks{0};
  std::atomic<int> finished{0}, bound{0};

  std::vector<uint8_t> exchange(int side, std::vector<uint8_t> mine) {
    std::unique_lock<std::mutex> lock(m);
    offers[side] = std::move(mine);
    posted[side] = true;
    cv.notify_all();
    cv.wait(lock, [&] { return posted[1 - side] || failed; });
    return offers[1 - side];
  }
};

// One side on its own thread in its namespace: A (connecting) sends kBytes,
// B receives them. With transfer false both stop once ready.
void runSide(int side, Meeting& meet, bool transfer) {
  const bool isA = side == 0;
  if (!(isA ? link().a : link().b).enter()) {
    meet.failed = true;
    meet.cv.notify_all();
    return;
  }
  io::FdSelectManager loop(true);
  plat::SharedPtr<hosted::OfferManager> offers(new HostOffers(isA ? kHostA : kHostB));
  AcceptAll provider;
  Creator creator;
  auto* io = new HostedIo(plat::SharedPtr<hosted::HostedConfig>(), &creator, &provider,
                          plat::SharedPtr<hosted::HostedHttp>(),
                          plat::SharedPtr<hosted::HostedDiscovery>(), offers, isA, "bench",
                          isA ? "a" : "b", 1, 1);
  io->setPeer("bench", isA ? "b" : "a");
  io->requestOffer();
  auto turn = [&](const auto& done, int64_t seconds) {
    const int64_t end = plat::monotonicNow() + seconds * plat::kTicksPerSecond;
    while (!done() && !meet.failed && plat::monotonicNow() < end) loop.runOnce(5);
    return done();
  };
  if (turn([&] { return creator.offered; }, 10)) {
    hosted::BedMap mine;
    mine.setOpaque("rns/shared-secret", io->localSecret());
    mine.set("rns/peer-addresses", io->peerAddresses()->clone());
    std::vector<uint8_t> theirs = meet.exchange(side, hosted::bedEncode(mine));
    const int64_t exchanged = plat::monotonicNow();
    if (!meet.failed) {
      hosted::BedReader reader(theirs.data(), theirs.size());
      io->acceptPeerOffer(hosted::bedDecode(reader, nullptr, true)->asMap(), plat::MBuf());
      if (turn([&] { return creator.ready || creator.failed; }, 20) && creator.ready) {
        // The later of the two sides counts.
        const int64_t took = plat::monotonicNow() - exchanged;
        int64_t before = meet.readyTicks;
        while (took > before && !meet.readyTicks.compare_exchange_weak(before, took)) {
        }
      } else {
        meet.failed = true;
      }
    }
  } else {
    meet.failed = true;
  }
  meet.cv.notify_all();
  if (transfer && !meet.failed) {
    std::vector<char> block(65536, 's');
    Sink sink;
    if (isA) {
      Sink none;
      io->setHandler(&none, false);
      int64_t written = 0;
      meet.startTicks = plat::monotonicNow();
      while (!meet.received && !meet.failed) {
        feed(io, block, written);
        loop.runOnce(written < kBytes ? 0 : 10);
      }
    } else {
      io->setHandler(&sink, true);
      turn([&] { return sink.got >= kBytes; }, 120);
      meet.doneTicks = plat::monotonicNow();
      if (sink.got < kBytes) meet.failed = true;
      meet.received = true;
    }
    io->setHandler(nullptr, false);
  }
  // Both sides stay until both are done, so that neither's end cuts the other.
  meet.finished++;
  turn([&] { return meet.finished == 2; }, 20);
  io->shutdown(false, false);
  for (int i = 0; i < 20; i++) loop.runOnce(1);
}

void BM_HostedIoVeth(benchmark::State& state) {
  if (!link().why.empty()) return state.SkipWithError(link().why.c_str());
  for (auto _ : state) {
    Meeting meet;
    std::thread a([&] { runSide(0, meet, true); });
    std::thread b([&] { runSide(1, meet, true); });
    a.join();
    b.join();
    if (meet.failed) return state.SkipWithError("no connection, or the bytes did not arrive");
    state.SetIterationTime(double(meet.doneTicks - meet.startTicks) / plat::kTicksPerSecond);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_HostedIoVeth)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare association over plain UDP sockets on the same link.
struct Opened : io::IoConnected {
  io::Io* io = nullptr;
  bool failed = false;
  void ioConnected(io::IoConnector*, io::Io* i) override { io = i; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception&) override { failed = true; }
};

void runAssociation(bool isA, Meeting& meet, io::FdSelectManager& loop, io::UdpDgram* socket,
                    bool transfer);

// The bare association on the link; with transfer false it stops once open,
// the later side's time from both sockets bound to open in readyTicks.
void runBare(int side, Meeting& meet, bool transfer = true) {
  const bool isA = side == 0;
  if (!(isA ? link().a : link().b).enter()) {
    meet.failed = true;
    return;
  }
  io::FdSelectManager loop(true);
  auto* socket = new io::UdpDgram(io::IpInfo(isA ? kHostA : kHostB, isA ? 41000 : 41001));
  socket->connect(io::IpInfo(isA ? kHostB : kHostA, isA ? 41001 : 41000));
  socket->receiveCoalesced();
  // Both sockets are bound before either sends: an early datagram's refusal
  // would end the association before it began.
  meet.bound++;
  while (meet.bound < 2 && !meet.failed) std::this_thread::yield();
  runAssociation(isA, meet, loop, socket, transfer);
  io::SctpIo::abandonAll();
}

void runAssociation(bool isA, Meeting& meet, io::FdSelectManager& loop, io::UdpDgram* socket,
                    bool transfer) {
  const int64_t start = plat::monotonicNow();
  plat::SharedPtr<io::Dgram> holder(socket);
  auto* sw = new io::PortDgramSwitch(holder);
  plat::SharedPtr<io::DgramSwitch> switchHolder(sw);
  sw->listen();
  io::SctpConnector connector(switchHolder);
  Opened opened;
  connector.connect(&opened);
  const int64_t end = plat::monotonicNow() + 10 * plat::kTicksPerSecond;
  while (!opened.io && !opened.failed && !meet.failed && plat::monotonicNow() < end)
    loop.runOnce(10);
  if (!opened.io) {
    meet.failed = true;
    return;
  }
  if (!transfer) {
    const int64_t took = plat::monotonicNow() - start;
    int64_t before = meet.readyTicks;
    while (took > before && !meet.readyTicks.compare_exchange_weak(before, took)) {
    }
    // Both stay until both are open, so that neither's end cuts the other.
    meet.finished++;
    while (meet.finished < 2 && !meet.failed && plat::monotonicNow() < end) loop.runOnce(10);
    return;
  }
  std::vector<char> block(65536, 's');
  Sink sink;
  if (isA) {
    Sink none;
    opened.io->setHandler(&none, false);
    int64_t written = 0;
    meet.startTicks = plat::monotonicNow();
    while (!meet.received && !meet.failed) {
      feed(opened.io, block, written);
      loop.runOnce(written < kBytes ? 0 : 10);
    }
  } else {
    opened.io->setHandler(&sink, true);
    const int64_t stop = plat::monotonicNow() + 120 * plat::kTicksPerSecond;
    while (sink.got < kBytes && !meet.failed && plat::monotonicNow() < stop) loop.runOnce(10);
    meet.doneTicks = plat::monotonicNow();
    if (sink.got < kBytes) meet.failed = true;
    meet.received = true;
  }
  opened.io->setHandler(nullptr, false);
  for (int i = 0; i < 100 && !meet.received; i++) loop.runOnce(10);
  opened.io->shutdown(false, false);
  for (int i = 0; i < 10; ++i) loop.runOnce(0);
}

// iperf3's TCP goodput on the link, once, in bytes per second (0 without it).
double iperf3Rate() {
  static double rate = -1;
  if (rate >= 0) return rate;
  rate = 0;
  if (sh("command -v iperf3") != 0) return rate;
  // The server takes one client and is gone within 10 s even without one;
  // its report stays out of the benchmark's.
  sh(link().b.exec() + "timeout 10 iperf3 -s -1 -B " + kHostB + " -p 45201 >/dev/null 2>&1 &");
  ::usleep(300000);
  const std::string cmd =
      link().a.exec() + "iperf3 -c " + kHostB + " -p 45201 -t 2 -f m 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return rate;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    if (!std::strstr(line, "receiver")) continue;
    // "... 2.97 GBytes  25478 Mbits/sec   receiver": the number before the unit.
    char* unit = std::strstr(line, " Mbits/sec");
    if (!unit) continue;
    *unit = 0;
    char* number = std::strrchr(line, ' ');
    if (number) rate = std::atof(number + 1) * 1e6 / 8;
  }
  ::pclose(p);
  return rate;
}

void BM_SctpVeth(benchmark::State& state) {
  if (!link().why.empty()) return state.SkipWithError(link().why.c_str());
  for (auto _ : state) {
    Meeting meet;
    std::thread a([&] { runBare(0, meet); });
    std::thread b([&] { runBare(1, meet); });
    a.join();
    b.join();
    if (meet.failed) return state.SkipWithError("no association, or the bytes did not arrive");
    state.SetIterationTime(double(meet.doneTicks - meet.startTicks) / plat::kTicksPerSecond);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["iperf3_tcp_bytes_per_second"] = iperf3Rate();
}
BENCHMARK(BM_SctpVeth)->UseManualTime()->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_HostedIoVeth/manual_time", "BM_SctpVeth/manual_time");

// From the offers' exchange to ioReady on both sides.
void BM_HostedIoReady(benchmark::State& state) {
  if (!link().why.empty()) return state.SkipWithError(link().why.c_str());
  for (auto _ : state) {
    Meeting meet;
    std::thread a([&] { runSide(0, meet, false); });
    std::thread b([&] { runSide(1, meet, false); });
    a.join();
    b.join();
    if (meet.failed) return state.SkipWithError("no connection");
    state.SetIterationTime(double(meet.readyTicks) / plat::kTicksPerSecond);
  }
}
BENCHMARK(BM_HostedIoReady)->UseManualTime()->Unit(benchmark::kMillisecond);

// A UDP socket made in a namespace (a thread's move there is its own); it
// stays there whoever uses it.
int socketIn(const Ns& ns, const char* host, int port) {
  int fd = -1;
  std::thread t([&] {
    if (!ns.enter()) return;
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host, &a.sin_addr);
    // A lost datagram fails the run instead of holding it.
    const timeval wait{1, 0};
    if (fd >= 0 && (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
                    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)) {
      ::close(fd);
      fd = -1;
    }
  });
  t.join();
  return fd;
}

// One datagram from A to B and back on the link: the activation's round trip.
bool roundTrip(int a, int b) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(45302);
  ::inet_pton(AF_INET, kHostB, &to.sin_addr);
  char buf[64] = "activate";
  if (::sendto(a, buf, 40, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 40) return false;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  if (::recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) != 40)
    return false;
  if (::sendto(b, buf, 40, 0, reinterpret_cast<sockaddr*>(&from), len) != 40) return false;
  return ::recv(a, buf, sizeof buf, 0) == 40;
}

// The floor of that time: what the link itself needs, a bare association
// opened on it (the later side's time) and one datagram's round trip on it
// (the ICE check). The channel's own waits are left out: on a single direct
// pair they are off the path.
void BM_HostedIoReadyFloor(benchmark::State& state) {
  if (!link().why.empty()) return state.SkipWithError(link().why.c_str());
  for (auto _ : state) {
    Meeting meet;
    std::thread a([&] { runBare(0, meet, false); });
    std::thread b([&] { runBare(1, meet, false); });
    a.join();
    b.join();
    if (meet.failed) return state.SkipWithError("no bare association");
    const int sa = socketIn(link().a, kHostA, 45301), sb = socketIn(link().b, kHostB, 45302);
    const int64_t start = plat::monotonicNow();
    const bool ok = sa >= 0 && sb >= 0 && roundTrip(sa, sb);
    const int64_t check = plat::monotonicNow() - start;
    if (sa >= 0) ::close(sa);
    if (sb >= 0) ::close(sb);
    if (!ok) return state.SkipWithError("the round trip failed");
    state.SetIterationTime(double(meet.readyTicks + check) / plat::kTicksPerSecond);
  }
}
BENCHMARK(BM_HostedIoReadyFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_HostedIoReady/manual_time", "BM_HostedIoReadyFloor/manual_time");

}  // namespace
