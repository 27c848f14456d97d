#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "RtpRfbPacketiser.h"
#include "SessionFixture.h"
#include "VideoStreamSupport.h"
#include "io/FdManager.h"
#include "rfb/Decoder.h"
#include "rfb/VideoDecoderRfb.h"
#include "vwr/CSession.h"
#include "vwr/SessionVideo.h"

namespace vwrtest {
namespace {

// A picture decoded from the codec's payloads lands in the session's
// framebuffer, damages it and ends an update, as rectangles of the RFB
// stream do.
TEST(SessionVideo, DecodedFramesPaintTheSessionsDesktop) {
  rfbtest::useEnglishTexts();
  io::FdSelectManager loop;
  rfb::registerDecoders();
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  EXPECT_EQ(session.getVideoReceiverFactory(nullptr), &session.video().receiverFactory());
  EXPECT_STREQ(session.video().receiverFactory().mediaType(), "video");

  rfb::ManagedPixelBuffer source(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 64, 48));
  for (int32_t y = 0; y < 48; y++)
    for (int32_t x = 0; x < 64; x++) source.setPixel(plat::Point(x, y), uint32_t(x * 4 + y * 1024));
  std::vector<rfb::test::SourceRect> rects = {{0, rfb::Rect(0, 0, 64, 24), {}, {}},
                                              {0, rfb::Rect(0, 24, 64, 48), {}, {}}};
  auto payloads = rfb::test::packetise(
      rects, 1000, 1, plat::Point(64, 48), rfb::PixelFormat::rgb888(),
      [&](const rfb::test::SourceRect& s, bool) { return rfb::test::rawBody(source, s.r); });

  rfb::VideoDecoderRfb decoder(&session.video(), 96, std::nullopt);
  session.clearDamage();
  uint16_t seq = 1;
  session.video().frameStarted();
  for (const std::string& p : payloads)
    decoder.decode(seq++, static_cast<uint32_t>(p.size()),
                   reinterpret_cast<const uint8_t*>(p.data()));
  session.video().frameComplete();

  EXPECT_EQ(session.desktopSize(), rfb::Point(64, 48));
  EXPECT_EQ(rfb::test::firstDifference(session.framebuffer(), source), "none");
  EXPECT_EQ(session.damage().boundingRect(), rfb::Rect(0, 0, 64, 48));
  EXPECT_EQ(session.updatesEnded(), 1);
  EXPECT_EQ(session.video().framesComplete(), 1);
}

}  // namespace
}  // namespace vwrtest
