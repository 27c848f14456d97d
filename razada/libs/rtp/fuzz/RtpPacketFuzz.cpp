// Parsing any datagram as RTP: a valid record points only inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rtp/RtpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtp::RtpPacket p(size, data);
  if (p.valid) {
    const uint8_t* end = data + size;
    if (p.payload + p.payloadLength > end) abort();
    if (p.extension && p.extension + p.extensionLength > end) abort();
    // Touch every byte the record claims, for the address sanitizer.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < p.payloadLength; i++) sum = sum + p.payload[i];
    for (uint32_t i = 0; i < p.extensionLength; i++) sum = sum + p.extension[i];
    for (uint32_t i = 0; i < p.csrcLength; i++) sum = sum + p.csrcs[i];
  }
  return 0;
}
