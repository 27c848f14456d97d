#pragma once

// What the TURN fuzz targets share: a relay with three channels over a mux
// on a loopback socket, the key of the seeds, and the datagram records of
// an input (a 16-bit big-endian length, then the bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/DgramSwitch.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Exception.h"
#include "plat/SharedPtr.h"

namespace turnfuzz {

// The tests' credentials (TurnRig), so that the seeds' integrity holds.
const std::string kKey("mac-key-\0\x01\x02-bytes", 18);
const std::string kToken = "access-token-of-the-reservation";

// Reads every byte it is given, so that the sanitizers see each one.
struct Sink : io::IpPacketAcceptor {
  void acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo& from) override {
    for (int32_t i = 0; i < length; i++) sum += data[i];
    sum += static_cast<unsigned>(from.port());
  }
  void packetError(const plat::Exception&) override { errors++; }
  unsigned sum = 0;
  int errors = 0;
};

struct Relay {
  explicit Relay(const io::IpInfo& server)
      : socket(new io::UdpDgram(io::IpInfo("127.0.0.1", 0))),
        mux(new hosted::TurnMux(socket, server)) {
    dgram.reset(new hosted::TurnDgram(
        mux, static_cast<int32_t>(kToken.size()), reinterpret_cast<const uint8_t*>(kToken.data()),
        "kid-0123", 600, static_cast<int32_t>(kKey.size()),
        reinterpret_cast<const uint8_t*>(kKey.data()), socket->ownAddress(),
        io::IpInfo("198.51.100.7", 49152), nullptr, -1));
    dgram->setAcceptor(&sink);
    for (int i = 0; i < kPeers; i++) dgram->createChannel(peers()[i]);
  }
  ~Relay() { dgram->setAcceptor(nullptr); }
  static const io::IpInfo* peers() {
    static const io::IpInfo list[3] = {io::IpInfo("203.0.113.5", 1000),
                                       io::IpInfo("203.0.113.6", 2000),
                                       io::IpInfo("203.0.113.7", 3000)};
    return list;
  }
  static constexpr int kPeers = 3;

  plat::SharedPtr<io::UdpDgram> socket;
  plat::SharedPtr<hosted::TurnMux> mux;
  plat::SharedPtr<hosted::TurnDgram> dgram;
  Sink sink;
};

// The next record of an input, or false at its end.
inline bool nextRecord(const uint8_t*& p, const uint8_t* end, const uint8_t*& bytes,
                       size_t& length) {
  if (end - p < 2) return false;
  length = static_cast<size_t>(p[0] << 8 | p[1]);
  p += 2;
  if (static_cast<size_t>(end - p) < length) length = static_cast<size_t>(end - p);
  bytes = p;
  p += length;
  return true;
}

}  // namespace turnfuzz
