#pragma once

#include <cstdint>
#include <vector>

#include "rfb/VideoDecoderRfb.h"
#include "rtp/VideoReceiver.h"
#include "rtp/VideoSink.h"

namespace vwr {

class CSession;

// The session's end of version-6 video: the sink that the RTP video decoder
// draws into (the session's framebuffer, damage and update paths, as for
// rectangles of the RFB stream), the receiver factory of the video track,
// and the encodings and pixel format that quality selection asks of the
// codec.
class SessionVideo : public rtp::VideoSink, private rfb::VideoDecoderFactoryRfb::Callback {
 public:
  explicit SessionVideo(CSession& session);
  ~SessionVideo() override;

  rtp::VideoReceiverFactory& receiverFactory() { return factory_; }

  // rtp::VideoSink
  void setSize(const plat::Point& size) override;
  plat::Point size() override;
  void setPixelFormat(const rfb::PixelFormat& pf) override;
  const rfb::PixelFormat& pixelFormat() override;
  rfb::ColourMapRW* colourMap() override;
  void colourMapChanged(int32_t first, int32_t count) override;
  void frameComplete() override;
  void rectDone(const rfb::Rect& r, int32_t encoding) override;
  void copyRectDone(const rfb::Rect& r, const plat::Point& offset) override;
  void dataReceived(bool frameEnd, uint64_t totalBytes) override;
  rfb::RenderingHandler* getRenderingHandler(const rfb::Rect& area) override;
  void streamStopped() override;

  // Frames presented, over the session's life.
  int framesComplete() const { return framesComplete_; }

 private:
  // rfb::VideoDecoderFactoryRfb::Callback
  std::vector<int32_t> getEncodings() override;
  rfb::PixelFormat getPixelFormat() override;

  CSession& session_;
  rfb::VideoDecoderFactoryRfb decoders_{this};
  rtp::VideoReceiverFactory factory_{*this, decoders_};
  int framesComplete_ = 0;
};

}  // namespace vwr
