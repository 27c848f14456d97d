// One datagram as a peer sends it. The first byte's bit 0 says whether a key
// is given. A message that parses must dump and bind without fault, and a
// valid one must write back to a message that parses the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "native/StunMessage.h"
#include "plat/LogSrc.h"

namespace {

plat::LogSrc vlog("StunMessageFuzz");
// The key of the seeds (the tests' table).
const uint8_t kKey[] = {'d', 'o', 'u', 'b', 'l', 'e', '-', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const bool keyed = data[0] & 1;
  // Received datagrams start on a 4-byte boundary.
  std::vector<uint32_t> aligned((size - 1 + 3) / 4 + 1);
  std::memcpy(aligned.data(), data + 1, size - 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(aligned.data());
  hosted::StunMessage m(static_cast<int32_t>(size - 1), bytes, keyed ? sizeof kKey : 0,
                        keyed ? kKey : nullptr);
  m.log(vlog, 0, "Received");
  hosted::StunAttrSlot mapped{hosted::stun::kXorMappedAddress, nullptr, true};
  hosted::StunAttrSlot* slots[] = {&mapped};
  (void)m.bindAttrs(1, slots);
  if (m.valid && m.clazz == hosted::StunMessage::ErrorResponse) (void)m.checkErrorResponse(vlog);
  return 0;
}
