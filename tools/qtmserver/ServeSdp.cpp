#include "ServeSdp.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "plat/Exception.h"
#include "rfb/MediaParams.h"
#include "rtp/SdpSession.h"

namespace qtmserverdouble {

namespace {

// No more sections than a viewer may offer.
constexpr size_t kMaxSections = 16;

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

// The section's first format of that encoding (names compare without
// case), clock rate and parameters; null when it offers none.
const rtp::SdpFormat* offered(const rtp::SdpMedia& m, std::string_view name, int32_t rate,
                              const char* params) {
  for (const rtp::SdpFormat& f : m.formats)
    if (f.encodingName && sameName(*f.encodingName, name) && f.clockRate == rate &&
        (params ? f.encodingParams == params : !f.encodingParams))
      return &f;
  return nullptr;
}

// A section this side sends on: the offered format with this side's
// parameters, the feedback offered for it that is served (NACK and FIR),
// its SSRC.
rtp::SdpMedia sending(const rtp::SdpMedia& o, const rtp::SdpFormat& format, rtp::OptString fmtp,
                      uint32_t ssrc) {
  rtp::SdpMedia m;
  m.media = o.media;
  m.protocol = o.protocol;
  m.mid = o.mid;
  m.port = o.port;
  m.direction = rtp::SdpMedia::Direction::SendOnly;
  rtp::SdpFormat f = format;
  f.fmtp = std::move(fmtp);
  m.formats.push_back(std::move(f));
  for (const rtp::SdpRtcpFb& fb : o.feedback) {
    const bool forIt = fb.payloadType == -1 || fb.payloadType == format.payloadType;
    const bool nack = fb.type == "nack" && !fb.parameter;
    const bool fir = fb.type == "ccm" && fb.parameter == "fir" && !fb.rest;
    if (forIt && (nack || fir)) m.feedback.push_back(fb);
  }
  m.ssrcs.push_back(rtp::SdpSsrc{ssrc, std::string("qtmserver"), {}});
  m.attributes.push_back("rtcp-mux");
  return m;
}

// Declined: port 0, nothing flows; the formats as offered, each once.
rtp::SdpMedia declined(const rtp::SdpMedia& o) {
  rtp::SdpMedia m = rtp::SdpMedia::makeRejected(o);
  m.formats.clear();
  for (const rtp::SdpFormat& f : o.formats)
    if (!m.findFormat(f.payloadType)) m.formats.push_back(f);
  return m;
}

}  // namespace

MediaAnswer answerMediaOffer(const std::string& text, const MediaServed& served) {
  rtp::SdpSession offer = [&] {
    try {
      return rtp::SdpSession::parse(text);
    } catch (const plat::Exception& e) {
      throw plat::ProtocolError((std::string("SDP offer: ") + e.msg()).c_str());
    }
  }();
  if (offer.media.size() > kMaxSections)
    throw plat::ProtocolError("SDP offer: too many media sections");
  std::vector<std::string> bundled;
  try {
    bundled = offer.bundleGroup().ids;
  } catch (const plat::Exception&) {
    // An offer without one bundles nothing.
  }
  MediaAnswer out;
  rtp::SdpSession answer("-", offer.sessionId, offer.sessionVersion);
  for (const rtp::SdpMedia& o : offer.media) {
    // Only what the viewer takes is sent.
    const bool takes = o.isRtp() && (int(o.direction) & int(rtp::SdpMedia::Direction::RecvOnly));
    const rtp::SdpFormat* video = offered(o, "RFB", 100000, nullptr);
    const rtp::SdpFormat* opus = offered(o, "opus", 48000, "2");
    const rtp::SdpFormat* pcm = offered(o, "L16", 48000, "2");
    if (takes && o.media == "video" && video && out.videoPt < 0) {
      out.videoPt = video->payloadType;
      const std::string fmtp = "sprop-enc=0;sprop-pf=" + rfb::pixelFormatText(served.pf) +
                               ";sprop-init-size=" + std::to_string(served.width) + "," +
                               std::to_string(served.height);
      answer.media.push_back(sending(o, *video, fmtp, served.videoSsrc));
    } else if (takes && o.media == "audio" && (opus || pcm) && out.audioPt < 0) {
      out.pcm = pcm && (served.audioCodec == "L16" || !opus);
      out.audioPt = out.pcm ? pcm->payloadType : opus->payloadType;
      // Opus is sent in stereo (a receiver takes it for mono otherwise).
      answer.media.push_back(
          out.pcm
              ? sending(o, *pcm, std::nullopt, served.audioSsrc)
              : sending(o, *opus, "sprop-stereo=1;sprop-maxcapturerate=48000", served.audioSsrc));
    } else {
      answer.media.push_back(declined(o));
      continue;
    }
    if (o.mid && std::find(bundled.begin(), bundled.end(), *o.mid) != bundled.end())
      answer.bundleGroup().ids.push_back(*o.mid);
  }
  out.text = answer.toString();
  return out;
}

}  // namespace qtmserverdouble
