// Datagrams from the TURN server as the relay receives them: byte 0's bit 0
// narrows the relay to its first peer after the first datagram; then
// records of a 16-bit length and the bytes, each one datagram (copied to a
// 4-byte boundary, as a socket hands them over).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TurnFuzz.h"
#include "io/FdManager.h"
#include "plat/Timer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  static io::FdSelectManager loop;
  turnfuzz::Relay relay(io::IpInfo("127.0.0.1", 3478));
  io::PacketAcceptor* receiver = relay.mux->turnAcceptor();
  const uint8_t* p = data + 1;
  const uint8_t* const end = data + size;
  const uint8_t* bytes;
  size_t length;
  bool first = true;
  while (turnfuzz::nextRecord(p, end, bytes, length)) {
    std::vector<uint32_t> aligned(length / 4 + 1);
    if (length) std::memcpy(aligned.data(), bytes, length);
    receiver->acceptPacket(static_cast<int32_t>(length),
                           reinterpret_cast<const uint8_t*>(aligned.data()));
    if (first && (data[0] & 1)) {
      try {
        relay.dgram->connect(turnfuzz::Relay::peers()[0]);
      } catch (const plat::Exception&) {
        // An error answer removed that channel.
      }
    }
    first = false;
  }
  return 0;
}
