#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/Point.h"
#include "rtp/SdpMedia.h"

namespace rfb {
class ColourMapRW;
class PixelFormat;
class RenderingHandler;
struct Rect;
}  // namespace rfb

namespace rtp {

// Told when the sink starts or stops showing the picture, so the receiver
// can ask the peer to pause or resume.
class VideoSinkDisplayingCallback {
 public:
  virtual void displayingChanged() = 0;

 protected:
  ~VideoSinkDisplayingCallback() = default;
};

// Where decoded video goes; the session implements it. The pixel operations
// are those of an RFB client connection's framebuffer.
class VideoSink {
 public:
  VideoSink() = default;
  VideoSink(const VideoSink&) = delete;
  VideoSink& operator=(const VideoSink&) = delete;
  virtual ~VideoSink();

  virtual void setSize(const plat::Point& size) = 0;
  virtual plat::Point size() = 0;
  virtual void setPixelFormat(const rfb::PixelFormat& pf) = 0;
  virtual const rfb::PixelFormat& pixelFormat() = 0;
  // The colour map to fill, or null.
  virtual rfb::ColourMapRW* colourMap() = 0;
  virtual void colourMapChanged(int32_t first, int32_t count) = 0;
  virtual void frameStarted() {}
  virtual void frameComplete() = 0;
  virtual void rectDone(const rfb::Rect& r, int32_t encoding) = 0;
  virtual void copyRectDone(const rfb::Rect& r, const plat::Point& offset) = 0;
  // A false mark starts a throughput measurement, a true one ends it.
  virtual void dataReceived(bool frameEnd, uint64_t totalBytes) = 0;
  virtual rfb::RenderingHandler* getRenderingHandler(const rfb::Rect& area) = 0;
  virtual void streamStopped() = 0;

  VideoSinkDisplayingCallback* displayingCallback() const { return displayingCallback_; }
  void setDisplayingCallback(VideoSinkDisplayingCallback* cb) { displayingCallback_ = cb; }
  bool displaying() const { return displaying_; }
  void setDisplaying(bool displaying);

 private:
  VideoSinkDisplayingCallback* displayingCallback_ = nullptr;
  bool displaying_ = true;
};

// Turns the payloads of one RTP stream into pixels of a sink.
class VideoDecoder {
 public:
  VideoDecoder(VideoSink* sink, int32_t payloadType, int32_t clockRate, std::string name,
               OptString params)
      : sink_(sink),
        payloadType_(payloadType),
        clockRate_(clockRate),
        name_(std::move(name)),
        params_(std::move(params)) {}
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;
  virtual ~VideoDecoder();

  // One packet's payload, in the order the packet buffer releases them.
  virtual void decode(uint16_t seq, uint32_t length, const uint8_t* data) = 0;
  // The text of the session information; none by default.
  virtual OptString description() { return std::nullopt; }

  int32_t payloadType() const { return payloadType_; }
  int32_t clockRate() const { return clockRate_; }
  const std::string& encodingName() const { return name_; }
  const OptString& encodingParams() const { return params_; }

 protected:
  VideoSink* sink_;  // not owned
  int32_t payloadType_;
  int32_t clockRate_;
  std::string name_;
  OptString params_;
};

// A codec's name and its formats in offers and answers.
class VideoCodecInfo {
 public:
  virtual ~VideoCodecInfo();
  virtual const char* name() const = 0;
  // Appends this codec's format under the payload type.
  virtual void addFormat(SdpMedia& media, int32_t payloadType) = 0;
  // Whether the format is this codec's; out, when given, gets its fmtp.
  virtual bool matches(const SdpFormat& format, SdpFormat* out) = 0;

  void addOffer(SdpMedia& media, int32_t& nextPayloadType) { addFormat(media, nextPayloadType++); }
  bool accept(const SdpFormat& offered, SdpFormat& answer) { return matches(offered, &answer); }
};

class VideoDecoderFactory {
 public:
  virtual ~VideoDecoderFactory();
  virtual VideoCodecInfo& getCodecInfo() = 0;
  // A decoder for a negotiated format, owned by the caller.
  virtual std::unique_ptr<VideoDecoder> createDecoder(VideoSink& sink, const SdpFormat& format) = 0;
};

}  // namespace rtp
