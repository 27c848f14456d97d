// Payloads of the RTP video codec "RFB" into a real sink: the input is a
// sequence of packets, each a big-endian u16 length, a u16 sequence number
// and the payload.
#include <cstdint>
#include <cstring>

#include "plat/Exception.h"
#include "rfb/ColourMap.h"
#include "rfb/Decoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/VideoDecoderRfb.h"

namespace {

struct Sink : rtp::VideoSink {
  rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
  rfb::ManagedPixelBuffer pb{pf, rfb::Rect(0, 0, 64, 64)};
  rfb::ManagedColourMap cm{256};
  rfb::RenderingHandler handler{&pb};

  void setSize(const plat::Point& size) override { pb.setSize(size); }
  plat::Point size() override { return plat::Point(pb.width(), pb.height()); }
  void setPixelFormat(const rfb::PixelFormat& f) override {
    pf = f;
    pb.setPF(f);
  }
  const rfb::PixelFormat& pixelFormat() override { return pf; }
  rfb::ColourMapRW* colourMap() override { return &cm; }
  void colourMapChanged(int32_t, int32_t) override {}
  void frameComplete() override {}
  void rectDone(const rfb::Rect&, int32_t) override {}
  void copyRectDone(const rfb::Rect&, const plat::Point&) override {}
  void dataReceived(bool, uint64_t) override {}
  rfb::RenderingHandler* getRenderingHandler(const rfb::Rect&) override { return &handler; }
  void streamStopped() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = (rfb::registerDecoders(), true);
  (void)registered;
  Sink sink;
  rfb::VideoDecoderRfb decoder(&sink, 96, std::nullopt);
  while (size >= 4) {
    size_t length = (size_t(data[0]) << 8) | data[1];
    const uint16_t seq = static_cast<uint16_t>((data[2] << 8) | data[3]);
    data += 4;
    size -= 4;
    if (length > size) length = size;
    try {
      decoder.decode(seq, static_cast<uint32_t>(length), data);
    } catch (const plat::Exception&) {
      // The receiver logs these and goes on with the next packet.
    }
    data += length;
    size -= length;
  }
  return 0;
}
