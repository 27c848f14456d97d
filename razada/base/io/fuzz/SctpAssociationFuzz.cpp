// Packets from a peer driving one association through its states: whatever
// arrives, in whatever order and at whatever time, the association never
// reads outside a packet and never fails an internal check.
//
// Input: records of a flags byte, a u16 length and that many bytes, each
// delivered as one datagram. Flags: bit 0 puts the association's own tag in
// the header, bit 1 puts 0 there; bits 2-4 move the clock by that many
// times 300 ms before the delivery.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/Exceptions.h"

namespace {

class FuzzClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  int64_t now = 1000 * plat::kTicksPerSecond;
};

class Wire : public io::Dgram {
 public:
  void send(int, const io::DgramBuf*) override { ++sent; }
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

  io::DgramHandler* handler = nullptr;
  std::deque<std::string> inbox;
  std::string current;
  int sent = 0;
};

// Reads what arrives and answers with a few bytes.
class User : public io::IoConnected, public io::IoHandler {
 public:
  void ioConnected(io::IoConnector*, io::Io* io) override {
    io->setHandler(this, true);
    io->out().writeBytes("hello", 5);
    io->out().flush();
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception&) override {}
  void ioReadable(io::Io* io) override {
    rdr::InStream& in = io->in();
    for (;;) {
      if (in.nUnread() == 0) in.check(true, 1);
      in.consume(in.nUnread());
      in.setCheckpoint();
    }
  }
  void ioShutdown(io::Io*) override {}
};

void runDue(plat::TimerManager& timers) {
  for (int i = 0; i < 1000 && timers.processTimers() == 0; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzClock clock;
  plat::TimerManager timers(true, &clock);
  Wire* wire = new Wire;
  plat::SharedPtr<io::Dgram> holder(wire);
  auto* sw = new io::PortDgramSwitch(holder);
  plat::SharedPtr<io::DgramSwitch> swHolder(sw);
  sw->listen();
  User user;
  auto* connector = new io::SctpConnector(swHolder);
  io::SctpIo* assoc = connector->association();
  connector->connect(&user);
  runDue(timers);

  size_t o = 0;
  while (size - o >= 3) {
    const uint8_t flags = data[o];
    const size_t len = (size_t(data[o + 1]) << 8) | data[o + 2];
    o += 3;
    if (len > size - o) break;
    std::string packet(reinterpret_cast<const char*>(data + o), len);
    o += len;
    if (packet.size() >= 4) {
      // The switch hands over only what is addressed to the association.
      packet[0] = packet[2] = static_cast<char>(io::sctp::kPort >> 8);
      packet[1] = packet[3] = static_cast<char>(io::sctp::kPort & 0xff);
    }
    if (packet.size() >= 8 && (flags & 3)) {
      const uint32_t tag = (flags & 1) && io::SctpIo::liveCount() ? assoc->myTag() : 0;
      for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<char>(tag >> (24 - 8 * i));
    }
    clock.now += ((flags >> 2) & 7) * 300 * plat::kTicksPerMs;
    runDue(timers);
    if (io::SctpIo::liveCount() == 0) break;
    wire->inbox.push_back(packet);
    if (wire->handler) wire->handler->dgramReadable(wire);
    runDue(timers);
  }
  delete connector;
  runDue(timers);
  io::SctpIo::abandonAll();
  return 0;
}
