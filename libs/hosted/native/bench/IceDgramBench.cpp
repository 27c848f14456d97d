// The ICE channel: 1200-byte datagrams delivered through an active channel
// to the acceptor of their port pair, against a bare recvmmsg loop over the
// same bursts on such sockets; and one check packet built and its tag
// checked (HKDF then HMAC, the key derived per packet) against one
// HMAC-SHA-256 of the same bytes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingNew.h"
#include "RawUdpLoop.h"
#include "crypto/HmacSha.h"
#include "io/DgramSwitch.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "native/IceDgram.h"
#include "native/IceSenders.h"
#include "native/TurnMux.h"
#include "plat/SharedPtr.h"
#include "plat/Time.h"

namespace {

// One full payload: the same 1200 that BatchSender::maxPayload() reports.
constexpr uint32_t kSize = 1200;
// Serves twice: as the datagrams sent before any is read, and as the slots of one recvmmsg call,
// so that one call can drain a burst. A burst is 16 * 1200 = 19200 payload bytes.
constexpr int kBurst = 16;

// The text is made once and kept, because text() and altText() return pointers into it that must
// stay valid after the call.
struct Remote : hosted::IceRemote {
  explicit Remote(const io::IpInfo& a) : address(a), name(a.toString()) {}
  const char* text() override { return name.c_str(); }
  int family() override { return address.family(); }
  const char* relayText() override { return nullptr; }
  const char* altText() override { return name.c_str(); }
  int64_t rateLimit() override { return -1; }
  // A remote of another type casts to null and compares unequal.
  bool sameAs(hosted::IceRemote& other) override {
    auto* o = dynamic_cast<Remote*>(&other);
    return o && o->address == address;
  }
  io::IpInfo address;
  std::string name;
};

// A socket read in batches with recvmmsg, as a sender does on a busy path.
struct BatchSender : hosted::IceSender, io::DgramHandler {
  explicit BatchSender(const char* host) : socket(new io::UdpDgram(io::IpInfo(host, 0))) {
    // The headers are set up once and point into this object's own arrays, so a BatchSender must
    // not be copied or moved; it is made with new and shared by pointer.
    for (int i = 0; i < kBurst; i++) {
      iov[i] = {buffers[i], sizeof buffers[i]};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_name = &names[i];
    }
  }
  // The socket is shared and may outlive this object, so it must not keep a pointer to it.
  ~BatchSender() override { socket->setHandler(nullptr); }
  // The sockets' peer, once the channel chose the pair; until then
  // datagrams carry their source (checks from the other channel).
  void dgramReadable(io::Dgram*) override {
    // Reads until the socket is empty: a full burst takes one call that returns 16 and a second
    // that returns -1. An error ends the loop the same way.
    for (;;) {
      // The kernel overwrites msg_namelen with the length of the address it stored, so it is an
      // input again for each call; left as it was, a longer address would be cut.
      for (int i = 0; i < kBurst; i++) msgs[i].msg_hdr.msg_namelen = sizeof names[i];
      const int n = ::recvmmsg(socket->fd(), msgs, kBurst, MSG_DONTWAIT, nullptr);
      if (n <= 0) return;
      // The callback may clear the handler, so it is tested before each datagram; the rest of the
      // batch is then dropped.
      for (int i = 0; i < n && handler; i++) {
        // Before activate() each datagram allocates a Remote for its source. Afterwards the last
        // one made is handed on without a look at names[i], which keeps delivery free of that
        // allocation and holds as long as one peer sends.
        if (!remote || !connected) {
          remote = plat::SharedPtr<hosted::IceRemote>(new Remote(io::IpInfo(
              reinterpret_cast<const sockaddr*>(&names[i]), msgs[i].msg_hdr.msg_namelen)));
        }
        handler->dgramReadable(this, static_cast<int32_t>(msgs[i].msg_len), buffers[i], remote);
      }
    }
  }
  void setHandler(Handler* h) override {
    handler = h;
    socket->setHandler(h ? this : nullptr);
  }
  void send(int count, const io::DgramBuf* bufs, hosted::IceRemote& r) override {
    // The cast is unchecked: a remote that reaches this sender must be a Remote, as are those
    // Active passes to start() and those dgramReadable() makes.
    socket->sendTo(count, bufs, static_cast<Remote&>(r).address);
  }
  bool activate(hosted::IceRemote&) override {
    // Switches dgramReadable() to the kept remote and leaves the socket unconnected; Active
    // connects b's socket itself.
    connected = true;
    return true;
  }
  void prepare(hosted::IceRemote&) override {}
  int32_t maxPayload() override { return 1200; }
  int64_t sendRateLimit(hosted::IceRemote&) override { return -1; }
  const char* localText() override { return "bench"; }
  int family() override { return AF_INET; }
  const char* relayServerText() override { return nullptr; }
  const char* relayedAddressText() override { return nullptr; }
  const plat::MBuf& relaySessionId() override { return none; }
  bool sameAs(hosted::IceSender& other) override { return &other == this; }
  bool noFragmentation() override { return true; }

  plat::SharedPtr<io::UdpDgram> socket;
  Handler* handler = nullptr;
  plat::SharedPtr<hosted::IceRemote> remote;
  bool connected = false;
  // relaySessionId() returns a reference, so the empty buffer has to live as long as the sender.
  plat::MBuf none;
  // 2048 leaves room above the 1200-byte datagrams, which recvmmsg would cut to a smaller buffer.
  uint8_t buffers[kBurst][2048];
  struct iovec iov[kBurst];
  struct sockaddr_storage names[kBurst];
  // Zeroed because the constructor fills four header fields and the kernel also reads the others,
  // such as the control buffer.
  struct mmsghdr msgs[kBurst] = {};
};

// Counts outcomes, so that a constructor turning the loop can see when both channels have
// succeeded.
struct Owner : hosted::IceHandler {
  void iceSucceeded() override { succeeded++; }
  void iceFailed(const plat::Exception&) override { failed++; }
  int succeeded = 0, failed = 0;
};

// deliver() compares count with its target to know that a burst has arrived; DoNotOptimize keeps
// the otherwise unread data pointer in use.
struct Counter : io::PacketAcceptor {
  void acceptPacket(int32_t length, const uint8_t* data) override {
    benchmark::DoNotOptimize(data);
    bytes += static_cast<uint64_t>(length);
    count++;
  }
  void packetError(const plat::Exception&) override {}
  uint64_t count = 0, bytes = 0;
};

plat::MBuf key(const char* k) {
  plat::MBuf b;
  b.assign(static_cast<int32_t>(std::strlen(k)), reinterpret_cast<const uint8_t*>(k));
  return b;
}

// Two channels that found each other on loopback; b's datagrams reach a.
struct Active {
  // Declared first, so that it is built before the channels and sockets it serves and destroyed
  // after them.
  io::FdSelectManager loop;
  Owner oa, ob;
  hosted::IceDgram a{hosted::IceDgram::ICE_CONTROLLER, "a", false, &oa};
  hosted::IceDgram b{hosted::IceDgram::ICE_CONTROLLED, "b", false, &ob};
  plat::SharedPtr<BatchSender> sa{new BatchSender("127.0.0.1")};
  plat::SharedPtr<BatchSender> sb{new BatchSender("127.0.0.2")};
  Counter received;
  bool ok = false;

  Active() {
    // The keys are crossed: a's first key is b's second and the reverse, so each side can check
    // what the other tagged.
    a.start({sa}, {plat::SharedPtr<hosted::IceRemote>(new Remote(sb->socket->ownAddress()))},
            key("A"), key("B"));
    b.start({sb}, {plat::SharedPtr<hosted::IceRemote>(new Remote(sa->socket->ownAddress()))},
            key("B"), key("A"));
    // Five seconds at most: without a pair by then ok stays false and deliver() skips the
    // benchmark.
    const int64_t end = plat::monotonicNow() + 5000 * plat::kTicksPerMs;
    while (!(oa.succeeded && ob.succeeded) && plat::monotonicNow() < end) loop.runOnce(10);
    ok = oa.succeeded && ob.succeeded;
    // deliver() sends without an address, which needs a connected socket.
    sb->socket->connect(sa->socket->ownAddress());
    a.setAcceptor(&received, 9899, 9899, true);
  }
  // received is declared after a and so destroyed before it; a must let go of it first.
  ~Active() { a.setAcceptor(&received, 9899, 9899, false); }
};

std::vector<uint8_t> payload() {
  std::vector<uint8_t> p(kSize, 0x5a);
  // Big-endian: 0x26 * 256 + 0xAB = 9728 + 171 = 9899. These are the two ports given to
  // setAcceptor(), so the channel hands the packet to received; the other 1196 bytes are filler.
  p[0] = 0x26, p[1] = 0xAB, p[2] = 0x26, p[3] = 0xAB;  // 9899 -> 9899
  return p;
}

// Bursts from the sending socket until each has reached the acceptor.
void deliver(benchmark::State& state, bool ok, io::FdSelectManager& loop, io::UdpDgram& from,
             Counter& received) {
  // Without a pair nothing would reach the acceptor and the wait below would not end.
  if (!ok) {
    state.SkipWithError("the channels found no pair");
    return;
  }
  const std::vector<uint8_t> p = payload();
  const io::DgramBuf buf{kSize, p.data()};
  uint64_t allocs = 0;
  bool warm = false;
  for (auto _ : state) {
    const uint64_t before = qtmbench::allocationCount();
    // The count runs on across iterations, so the target is relative: at 32 received it is 48. The
    // wait ends when all 16 have arrived, so a burst must fit the socket buffer.
    const uint64_t target = received.count + kBurst;
    for (int i = 0; i < kBurst; i++) from.send(1, &buf);
    while (received.count < target) loop.runOnce(1000);
    // The first iteration is left out, as it may allocate what later ones reuse.
    if (warm) allocs += qtmbench::allocationCount() - before;
    warm = true;
  }
  // A total over the warm iterations, not a figure per iteration; 0 means that steady delivery
  // allocates nothing.
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * kSize);
}

void BM_IceDeliver(benchmark::State& state) {
  // Built before the timed loop, so the search for a pair is not measured.
  Active e;
  deliver(state, e.ok, e.loop, *e.sb->socket, e.received);
}

// The same delivery through the offer's own senders: side a's path is a
// UdpIceSender on its socket, or a TurnMuxIceSender on a shared TURN socket.
struct ActiveReal {
  io::FdSelectManager loop;
  Owner oa, ob;
  hosted::IceDgram a{hosted::IceDgram::ICE_CONTROLLER, "a", false, &oa};
  hosted::IceDgram b{hosted::IceDgram::ICE_CONTROLLED, "b", false, &ob};
  plat::SharedPtr<io::UdpDgram> socketA{new io::UdpDgram(io::IpInfo("127.0.0.1", 0))};
  plat::SharedPtr<io::UdpDgram> socketB{new io::UdpDgram(io::IpInfo("127.0.0.2", 0))};
  plat::SharedPtr<hosted::TurnMux> mux;
  Counter received;
  bool ok = false;

  explicit ActiveReal(bool throughMux) {
    plat::SharedPtr<hosted::IceSender> sa;
    if (throughMux) {
      mux.reset(new hosted::TurnMux(socketA, io::IpInfo("127.0.0.3", 3478)));
      sa.reset(new hosted::TurnMuxIceSender(mux));
    } else {
      sa.reset(new hosted::UdpIceSender(socketA));
    }
    plat::SharedPtr<hosted::IceSender> sb(new hosted::UdpIceSender(socketB));
    auto remote = [](const io::IpInfo& at) {
      return plat::SharedPtr<hosted::IceRemote>(new hosted::IpIceRemote(at, nullptr, nullptr, -1));
    };
    a.start({sa}, {remote(socketB->ownAddress())}, key("A"), key("B"));
    b.start({sb}, {remote(socketA->ownAddress())}, key("B"), key("A"));
    const int64_t end = plat::monotonicNow() + 5000 * plat::kTicksPerMs;
    while (!(oa.succeeded && ob.succeeded) && plat::monotonicNow() < end) loop.runOnce(10);
    ok = oa.succeeded && ob.succeeded;
    // The sender may have connected the socket when its pair was chosen; deliver() needs it
    // connected either way.
    if (!socketB->isConnected()) socketB->connect(socketA->ownAddress());
    a.setAcceptor(&received, 9899, 9899, true);
  }
  // As in Active, received is destroyed before a.
  ~ActiveReal() { a.setAcceptor(&received, 9899, 9899, false); }
};

void realSenderDelivery(benchmark::State& state, bool throughMux) {
  ActiveReal e(throughMux);
  deliver(state, e.ok, e.loop, *e.socketB, e.received);
}

void BM_IceDeliverUdpSender(benchmark::State& state) { realSenderDelivery(state, false); }
void BM_IceDeliverTurnMuxSender(benchmark::State& state) { realSenderDelivery(state, true); }

// The same bursts read with recvmmsg and nothing else.
void BM_RecvmmsgBurst(benchmark::State& state) {
  io::UdpDgram a(io::IpInfo("127.0.0.1", 0)), b(io::IpInfo("127.0.0.2", 0));
  b.connect(a.ownAddress());
  const std::vector<uint8_t> p = payload();
  const io::DgramBuf buf{kSize, p.data()};
  // Static, which keeps 16 * 2048 = 32768 bytes off the stack.
  static uint8_t buffers[kBurst][2048];
  struct iovec iov[kBurst];
  struct mmsghdr msgs[kBurst] = {};
  struct sockaddr_storage names[kBurst];
  for (int i = 0; i < kBurst; i++) {
    iov[i] = {buffers[i], sizeof buffers[i]};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_name = &names[i];
  }
  for (auto _ : state) {
    for (int i = 0; i < kBurst; i++) b.send(1, &buf);
    // One call may return part of a burst, so the counts are added up: 10 and then 6 also complete
    // it.
    for (int got = 0; got < kBurst;) {
      for (int i = 0; i < kBurst; i++) msgs[i].msg_hdr.msg_namelen = sizeof names[i];
      const int n = ::recvmmsg(a.fd(), msgs, kBurst, MSG_DONTWAIT, nullptr);
      if (n > 0) {
        benchmark::DoNotOptimize(buffers);
        got += n;
      } else if (errno == EAGAIN) {
        // Nothing is queued yet: wait for the socket instead of spinning on recvmmsg.
        qtmbench::waitReadable(a.fd());
      } else {
        state.SkipWithError("recvmmsg");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * kSize);
}

void BM_IceCheckPacket(benchmark::State& state) {
  const plat::MBuf k = key("key-material-of-the-offer");
  uint8_t packet[hosted::IceDgram::kCheckLen] = {hosted::IceDgram::kMagic, 0};
  uint8_t expected[hosted::IceDgram::kTagLen];
  for (auto _ : state) {
    // Changes the input each time, so that no iteration repeats the last one's tag; the byte wraps
    // after 255.
    packet[2]++;
    // The tag covers the first 19 bytes and is stored right behind them, so kCheckLen must hold 19
    // + kTagLen. The receiving side computes it again and compares, hence two calls per packet.
    hosted::IceDgram::tag(k, packet, 19, packet + 19);  // built
    hosted::IceDgram::tag(k, packet, 19, expected);     // checked
    benchmark::DoNotOptimize(std::memcmp(expected, packet + 19, sizeof expected));
  }
}

void BM_HmacSha256Once(benchmark::State& state) {
  // 64 bytes is the block size of SHA-256, so HMAC uses the key as it is, without hashing it
  // first.
  const uint8_t k[64] = {1};
  uint8_t packet[19] = {hosted::IceDgram::kMagic, 0};
  uint8_t mac[32];
  for (auto _ : state) {
    packet[2]++;
    crypto::hmacSha(256, crypto::Bytes(k, sizeof k), crypto::Bytes(packet, sizeof packet), mac,
                    sizeof mac);
    benchmark::DoNotOptimize(mac);
  }
}

}  // namespace

BENCHMARK(BM_IceDeliver);
BENCHMARK(BM_IceDeliverUdpSender);
BENCHMARK(BM_IceDeliverTurnMuxSender);
BENCHMARK(BM_RecvmmsgBurst);
BENCHMARK(BM_IceCheckPacket);
BENCHMARK(BM_HmacSha256Once);
// The ratios find their benchmarks by name, so a renamed function must be renamed here too.
QTM_BENCH_RATIO("BM_IceDeliver", "BM_RecvmmsgBurst");
QTM_BENCH_RATIO("BM_IceDeliverUdpSender", "BM_RecvmmsgBurst");
QTM_BENCH_RATIO("BM_IceDeliverTurnMuxSender", "BM_RecvmmsgBurst");
// Two tags, each HKDF and HMAC, stand against one HMAC, so a ratio well above 1 is expected.
QTM_BENCH_RATIO("BM_IceCheckPacket", "BM_HmacSha256Once");
