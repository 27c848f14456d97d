#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Point.h"
#include "rdr/MemOutStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/PixelFormat.h"
#include "rtp/VideoSink.h"

namespace rfb {

class Decoder;

// The RTP video codec "RFB": RFB rectangles, delta-coded, as RTP payloads.
constexpr const char* kVideoCodecName = "RFB";
constexpr int32_t kVideoCodecClockRate = 100000;

class VideoCodecInfoRfb : public rtp::VideoCodecInfo {
 public:
  const char* name() const override { return kVideoCodecName; }
  void addFormat(rtp::SdpMedia& media, int32_t payloadType) override;
  bool matches(const rtp::SdpFormat& format, rtp::SdpFormat* out) override;
  // The format parameters of the client's offer.
  virtual std::string fmtp() = 0;
};

class VideoDecoderFactoryRfb : public rtp::VideoDecoderFactory, private VideoCodecInfoRfb {
 public:
  // What the session asks for; it implements this.
  class Callback {
   public:
    virtual std::vector<int32_t> getEncodings() = 0;
    virtual PixelFormat getPixelFormat() = 0;

   protected:
    ~Callback() = default;
  };

  explicit VideoDecoderFactoryRfb(Callback* callback) : callback_(callback) {}

  rtp::VideoCodecInfo& getCodecInfo() override { return *this; }
  std::unique_ptr<rtp::VideoDecoder> createDecoder(rtp::VideoSink& sink,
                                                   const rtp::SdpFormat& format) override;
  // "enc=<encodings>;pf=<pixel format>".
  std::string fmtp() override;

 private:
  Callback* callback_;  // not owned
};

// Turns the payloads of one stream into rectangles on the sink. Rectangles
// that fit a chunk are decoded straight from the packet; fragmented ones
// are reassembled first. The rectangle decoder is kept between rectangles of
// one encoding, so zlib-based ones keep their streams until a packet starts
// a new rectangle.
class VideoDecoderRfb : public rtp::VideoDecoder, private DecoderCallback {
 public:
  static constexpr int32_t kMaxReassembly = 131072;
  static constexpr int32_t kColourMapEncoding = -315;
  static constexpr int32_t kCopyRectEncoding = 1;

  VideoDecoderRfb(rtp::VideoSink* sink, int32_t payloadType, rtp::OptString encodingParams);
  ~VideoDecoderRfb() override;

  void decode(uint16_t seq, uint32_t length, const uint8_t* data) override;
  rtp::OptString description() override;

  // For tests.
  int32_t configId() const { return configId_; }
  int32_t expectedSeq() const { return expectedSeq_; }

 private:
  struct Prev {
    int32_t x = 0, y = 0, w = 0, h = 0;
    plat::Point offset;
  };

  int protocolMajor() const override { return 6; }
  void abandon();
  void handleRect(const uint8_t* data, int32_t length);
  void colourMapEntries(rdr::InStream& in);
  void copyRect(rdr::InStream& in, int32_t x, int32_t y, int32_t w, int32_t h);
  void otherRect(int32_t encoding, rdr::InStream& in, int32_t x, int32_t y, int32_t w, int32_t h);

  int32_t configId_ = -1;
  int32_t expectedSeq_ = -1;
  int32_t cachedEncoding_ = -1;
  rdr::MemOutStream buffer_{-1, kMaxReassembly};
  Prev saved_;
  Prev prev_;
  std::unique_ptr<Decoder> cached_;
};

}  // namespace rfb
