// Reading any datagram as compound RTCP; libFuzzer's buffer is exactly the
// datagram, so any read past it is caught.
#include <cstddef>
#include <cstdint>

#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtp::RtcpReader r(size, data);
  (void)rtp::isRtcp(size, data);
  return 0;
}
