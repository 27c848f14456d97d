#include "UdpResponder.h"

#include "io/LocalAddresses.h"
#include "plat/Time.h"

namespace stuntest {

LocalAddresses::LocalAddresses(std::vector<std::string> hosts) {
  io::setLocalAddressSource([hosts] {
    std::vector<io::IpInfo> list;
    for (const std::string& h : hosts) list.emplace_back(h.c_str(), 0);
    return list;
  });
}

LocalAddresses::~LocalAddresses() { io::setLocalAddressSource(nullptr); }

Responder::Responder(const plattest::FakeClock& clock) : clock(clock), socket(AF_INET, 0) {
  socket.setHandler(this);
}

Responder::~Responder() { socket.setHandler(nullptr); }

void Responder::dgramReadable(io::Dgram*) {
  for (;;) {
    io::IpInfo from;
    io::DgramBuf d = socket.receive(&from, nullptr);
    if (!d.data) return;
    arrivalsMs.push_back(clock.monotonicNow() / plat::kTicksPerMs);
    requests.emplace_back(d.data, d.data + d.length);
    if (!answer) continue;
    std::vector<uint8_t> reply = answer(requests.back(), from);
    if (reply.empty()) continue;
    io::DgramBuf b{static_cast<uint32_t>(reply.size()), reply.data()};
    socket.sendTo(1, &b, from);
  }
}

std::vector<uint8_t> xorAddress(const io::IpInfo& address) {
  int32_t n;
  const uint8_t* a = address.addressBytes(&n);
  const auto port = static_cast<uint16_t>(address.port() ^ 0x2112);
  return {0,
          1,
          uint8_t(port >> 8),
          uint8_t(port),
          uint8_t(a[0] ^ 0x21),
          uint8_t(a[1] ^ 0x12),
          uint8_t(a[2] ^ 0xA4),
          uint8_t(a[3] ^ 0x42)};
}

std::string tid(const std::vector<uint8_t>& message) {
  return std::string(message.begin() + 8, message.begin() + 20);
}

}  // namespace stuntest
