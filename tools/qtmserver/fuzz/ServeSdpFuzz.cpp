// The serve role's answer to any text a viewer may send as its media offer.
// Nothing may crash; and an offer that the viewer's own reader takes (as
// the viewer's own offers are) gets an answer that the viewer's checks
// take: it reads, its bundle holds, and it answers that offer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ServeSdp.h"
#include "plat/Exception.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/SdpSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Longer texts are refused before they are read.
  if (size < 1 || size > 10240) return 0;
  qtmserverdouble::MediaServed served;
  served.pf = rfb::PixelFormat::rgb888();
  served.width = 1280;
  served.height = 800;
  served.videoSsrc = 0x12345679;
  served.audioSsrc = 0x1234567b;
  served.audioCodec = data[0] & 1 ? "L16" : "opus";
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  qtmserverdouble::MediaAnswer answer;
  try {
    answer = qtmserverdouble::answerMediaOffer(text, served);
  } catch (const plat::Exception&) {
    return 0;
  }
  std::optional<rtp::SdpSession> offer;
  try {
    offer.emplace(rtp::SdpSession::parse(text));
    offer->checkBundle();
    offer->checkOfferPorts();
  } catch (const plat::Exception&) {
    return 0;
  }
  if (offer->media.size() > rtp::RtpPeerConnection::kMaxSections) return 0;
  for (const rtp::SdpMedia& m : offer->media)
    if (m.ssrcs.size() > rtp::RtpPeerConnection::kMaxSsrcsPerSection) return 0;
  try {
    const rtp::SdpSession got = rtp::SdpSession::parse(answer.text);
    got.checkBundle();
    got.checkAnswer(*offer);
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "the answer to a valid offer is refused: %s\n%s\n", e.msg(),
                 answer.text.c_str());
    std::abort();
  }
  return 0;
}
