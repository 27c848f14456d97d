#pragma once

// Pieces shared by the tests that send RFB video through packets: the
// session side of the receiver, an encoder owner of protocol 6, raw bodies
// and the comparison of pictures.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordingVideoSink.h"
#include "rfb/Encoder.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/VideoDecoderRfb.h"
#include "rtp/Receiver.h"

namespace rfb::test {

struct V6EncoderOwner : EncoderCallback {
  int protocolMajor() const override { return 6; }
};

// Makes the video receivers of a session that paints into `sink`.
struct VideoSession : VideoDecoderFactoryRfb::Callback, rtp::ReceiverFactory {
  RecordingVideoSink& sink;
  VideoDecoderFactoryRfb decoders{this};
  explicit VideoSession(RecordingVideoSink& s) : sink(s) {}
  std::vector<int32_t> getEncodings() override { return {16, 0, 1, -315}; }
  PixelFormat getPixelFormat() override { return PixelFormat::rgb888(); }
  const char* mediaType() override { return "video"; }
  std::unique_ptr<rtp::Receiver> create(rtp::Track* track) override;
};

// A Raw rectangle's body: the pixels row by row in the buffer's own
// format, low byte first.
std::string rawBody(const FullFramePixelBuffer& pb, const Rect& r);

// Where `got` first differs from `want`, "size" when their sizes differ,
// or "none".
std::string firstDifference(const FullFramePixelBuffer& got, const FullFramePixelBuffer& want);

}  // namespace rfb::test
