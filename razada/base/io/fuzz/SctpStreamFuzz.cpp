// DATA and SACK chunks from a peer against an established association with
// data in flight: whatever TSNs, gap blocks and lengths arrive, the streams
// never read or write outside their records, never acknowledge what was not
// sent, and keep their reassembly memory inside its allowance.
//
// Input: records of a kind byte and a u16 length, then that many bytes.
// Kind 0: a DATA chunk to B, TSN = B's next TSN + a signed u16, then flags
// and the payload. Kind 1: a SACK to A, cumulative ack = A's + a signed
// u16, a_rwnd u32, then u16 pairs of gap block offsets. Kind 2: moves the
// clock by the first byte x 10 ms. Kind 3: lets the genuine packets flow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/SctpPacket.h"
#include "plat/Time.h"
#include "plat/Timer.h"

namespace {

class FuzzClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  int64_t now = 1000 * plat::kTicksPerSecond;
};

// One end of an in-memory link; `pass` decides whether sends reach the peer.
class Wire : public io::Dgram {
 public:
  void send(int count, const io::DgramBuf* bufs) override {
    if (!peer || !pass) return;
    std::string d;
    for (int i = 0; i < count; ++i)
      d.append(reinterpret_cast<const char*>(bufs[i].data), bufs[i].length);
    peer->inbox.push_back(d);
  }
  io::DgramBuf receive() override {
    if (inbox.empty()) return io::DgramBuf();
    current = inbox.front();
    inbox.pop_front();
    return io::DgramBuf{static_cast<uint32_t>(current.size()),
                        reinterpret_cast<const uint8_t*>(current.data())};
  }
  void setHandler(io::DgramHandler* h) override { handler = h; }
  const char* peerEndpoint() override { return "fuzz-peer"; }
  const char* myEndpoint() override { return "fuzz-self"; }
  void raiseMaxDgramSize(int32_t, int) override {}
  void deliver() {
    if (handler && !inbox.empty()) handler->dgramReadable(this);
  }

  Wire* peer = nullptr;
  bool pass = true;
  io::DgramHandler* handler = nullptr;
  std::deque<std::string> inbox;
  std::string current;
};

class User : public io::IoConnected, public io::IoHandler {
 public:
  void ioConnected(io::IoConnector*, io::Io* connected) override {
    io = connected;
    io->setHandler(this, true);
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception&) override {}
  void ioReadable(io::Io* r) override {
    rdr::InStream& in = r->in();
    while (in.nUnread() > 0 || in.check(false, 1)) {
      in.consume(in.nUnread());
      in.setCheckpoint();
    }
  }
  void ioWritable(io::Io*) override {}
  void ioShutdown(io::Io*) override {}
  io::Io* io = nullptr;
};

struct Side {
  Side() : wire(new Wire), holder(wire), sw(new io::PortDgramSwitch(holder)), swHolder(sw) {
    sw->listen();
  }
  Wire* wire;
  plat::SharedPtr<io::Dgram> holder;
  io::PortDgramSwitch* sw;
  plat::SharedPtr<io::DgramSwitch> swHolder;
};

void turn(plat::TimerManager& timers, Side& a, Side& b) {
  for (int i = 0; i < 50; ++i) {
    a.wire->deliver();
    b.wire->deliver();
    timers.processTimers();
    if (a.wire->inbox.empty() && b.wire->inbox.empty()) break;
  }
}

std::string header(io::SctpIo* to) {
  uint8_t buf[16];
  io::SctpPacketWriter w(buf, 16);
  w.writeCommonHeader(to->peerPort(), to->localPort(), to->myTag());
  return std::string(reinterpret_cast<const char*>(buf), 12);
}

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xffff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzClock clock;
  plat::TimerManager timers(true, &clock);
  Side sa, sb;
  sa.wire->peer = sb.wire;
  sb.wire->peer = sa.wire;
  User ua, ub;
  io::SctpConnector ca(sa.swHolder), cb(sb.swHolder);
  ca.connect(&ua);
  cb.connect(&ub);
  for (int i = 0; i < 20 && !(ua.io && ub.io); ++i) turn(timers, sa, sb);
  if (!ua.io || !ub.io) abort();
  auto* a = static_cast<io::SctpIo*>(ua.io);
  auto* b = static_cast<io::SctpIo*>(ub.io);
  // A's data stays in flight: B hears of it only from the input.
  sa.wire->pass = false;
  static const std::string bytes(20000, 'd');
  a->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  a->out().flush();
  turn(timers, sa, sb);

  size_t o = 0;
  while (size - o >= 3 && io::SctpIo::liveCount() == 2) {
    const uint8_t kind = data[o] & 3;
    const size_t len = (size_t(data[o + 1]) << 8) | data[o + 2];
    o += 3;
    if (len > size - o) break;
    const uint8_t* p = data + o;
    o += len;
    if (kind == 0 && len >= 3) {
      const uint32_t tsn = b->inStream().nextTsn() + static_cast<int16_t>((p[0] << 8) | p[1]);
      std::string pk = header(b);
      const uint32_t n = static_cast<uint32_t>(len - 3);
      pk.push_back(static_cast<char>(io::sctp::kData));
      pk.push_back(static_cast<char>(p[2]));
      put16(pk, 16 + n);
      put32(pk, tsn);
      put32(pk, 0);
      put32(pk, 0);
      pk.append(reinterpret_cast<const char*>(p + 3), n);
      while (pk.size() % 4) pk.push_back(0);
      sb.wire->inbox.push_back(pk);
    } else if (kind == 1 && len >= 6) {
      const uint32_t cum = a->outStream().cumTsnAck() + static_cast<int16_t>((p[0] << 8) | p[1]);
      const uint32_t nGaps = static_cast<uint32_t>((len - 6) / 4);
      std::string pk = header(a);
      pk.push_back(static_cast<char>(io::sctp::kSack));
      pk.push_back(0);
      put16(pk, 16 + 4 * nGaps);
      put32(pk, cum);
      pk.append(reinterpret_cast<const char*>(p + 2), 4);
      put16(pk, nGaps);
      put16(pk, 0);
      pk.append(reinterpret_cast<const char*>(p + 6), 4 * nGaps);
      sa.wire->inbox.push_back(pk);
    } else if (kind == 2 && len >= 1) {
      clock.now += int64_t(p[0]) * 10 * plat::kTicksPerMs;
    } else if (kind == 3) {
      sa.wire->pass = !sa.wire->pass;
    }
    turn(timers, sa, sb);
    if (io::SctpIo::liveCount() != 2) break;
    const io::SctpOutStream& out = a->outStream();
    // Nothing acknowledged beyond what went out; memory within bounds.
    if (io::tsnLess(out.nextTsnToSend(), out.cumTsnAck() + 1)) abort();
    if (b->inStream().allowance() > io::SctpInStream::kWindow) abort();
    if (b->inStream().window() > io::SctpInStream::kWindow) abort();
    if (uint64_t(b->inStream().queuedSlots()) * io::SctpDataChunk::kMaxPayload >
        uint64_t(io::SctpInStream::kWindow) + io::SctpDataChunk::kMaxPayload)
      abort();
  }
  io::SctpIo::abandonAll();
  turn(timers, sa, sb);
  return 0;
}
