#pragma once

#include <cstdint>
#include <string>

#include "rfb/PixelFormat.h"

namespace qtmserverdouble {

// What the serve role offers in its answers to a viewer's media offer.
struct MediaServed {
  rfb::PixelFormat pf;
  int width = 0, height = 0;
  uint32_t videoSsrc = 0, audioSsrc = 0;
  // "opus" or "L16", the one used when a viewer offers both.
  std::string audioCodec;
};

// The answer to a viewer's SDP offer, and what it grants.
struct MediaAnswer {
  std::string text;
  int videoPt = -1, audioPt = -1;
  bool pcm = false;
};

// The offer read and the answer written as the viewer reads and writes
// them (rtp::SdpSession). The first video section that takes the codec
// "RFB" gets the desktop, the first audio section that takes Opus or
// 16-bit PCM at 48 kHz stereo the sound; any other section is declined. An
// answer repeats what the offer fixes: the origin, the sections' order,
// ports and profiles, formats as offered, and only feedback that was
// offered. Throws plat::ProtocolError for an offer no viewer may send.
MediaAnswer answerMediaOffer(const std::string& offer, const MediaServed& served);

}  // namespace qtmserverdouble
