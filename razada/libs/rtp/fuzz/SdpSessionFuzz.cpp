// Reading any text as an SDP description. What reads must write back to a
// text that reads again and writes to the same text. (Fields need not be
// equal after the first write: an fmtp of a format without rtpmap is not
// written.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plat/Exception.h"
#include "rtp/SdpSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    rtp::SdpSession s = rtp::SdpSession::parse(text);
    std::string written = s.toString();
    rtp::SdpSession back = rtp::SdpSession::parse(written);
    if (back.toString() != written) abort();
    try {
      s.checkBundle();
      s.checkOfferPorts();
      back.checkAnswer(s);
    } catch (plat::Exception&) {
    }
  } catch (plat::Exception&) {
  }
  return 0;
}
