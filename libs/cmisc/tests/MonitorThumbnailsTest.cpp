/*
 * Renders thumbnails of a desktop painted half red and half green, and reads single pixels back to
 * tell live content from the drawn blue screen. The monitor layout decides which thumbnails exist
 * and the current monitor which are live, so the test calls render() again after changing either.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cmisc/MonitorThumbnails.h"
#include "rfb/PixelFormat.h"
#include "vwr/CSession.h"

namespace {

std::vector<int> indexes(const cmisc::MonitorThumbnails& t) {
  std::vector<int> out;
  for (const auto& [i, pb] : t.thumbnails()) out.push_back(i);
  return out;
}

// Gives 0xRRGGBB whatever the buffer's own format, so pixels compare with plain constants.
uint32_t colourAt(const rfb::ManagedPixelBuffer& pb, rfb::Point p) {
  rfb::Rgb c;
  pb.getPf().rgbFromPixel(pb.getPixel(p), &c, nullptr);
  return uint32_t(c.r << 16 | c.g << 8 | c.b);
}

TEST(MonitorThumbnails, PerMonitorFromTheDesktopOrBlueMonitor) {
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
  session.setDesktopSize(nullptr, rfb::Point(200, 100));
  rfb::FullFramePixelBuffer* fb = session.getPixelBuffer();
  fb->fillRect(rfb::Rect(0, 0, 100, 100), fb->pixelFromRGB(rfb::Rgb{255, 0, 0}));
  fb->fillRect(rfb::Rect(100, 0, 200, 100), fb->pixelFromRGB(rfb::Rgb{0, 255, 0}));

  cmisc::MonitorThumbnails thumbs(&session);
  EXPECT_EQ(thumbs.size(), plat::Point(90, 48));
  session.setMonitors({{rfb::Rect(0, 0, 200, 100), "one"}});
  thumbs.render();
  EXPECT_TRUE(thumbs.thumbnails().empty());  // one monitor: nothing to choose

  session.setMonitors({{rfb::Rect(0, 0, 100, 100), "a"}, {rfb::Rect(100, 0, 200, 100), "b"}});
  session.setCurrentMonitor(1);
  thumbs.render();
  EXPECT_EQ(indexes(thumbs), (std::vector<int>{-1, 0, 1}));
  const rfb::Point mid(45, 20);
  EXPECT_EQ(colourAt(*thumbs.thumbnails().at(1), mid), 0x00FF00u);  // live
  // The drawn monitor's blue screen.
  EXPECT_EQ(colourAt(*thumbs.thumbnails().at(0), mid), uint32_t(40 << 16 | 110 << 8 | 215));

  // With -1, the whole desktop, as the current monitor, the first monitor's thumbnail turns from
  // blue to its live red.
  session.setCurrentMonitor(-1);
  thumbs.render();
  EXPECT_EQ(colourAt(*thumbs.thumbnails().at(0), mid), 0xFF0000u);
  EXPECT_EQ(colourAt(*thumbs.thumbnails().at(-1), rfb::Point(10, 10)), 0xFF0000u);
  // Both monitors share the 90 pixels of width, so their border falls near x = 45: 10 is in the
  // red half, 80 in the green.
  EXPECT_EQ(colourAt(*thumbs.thumbnails().at(-1), rfb::Point(80, 10)), 0x00FF00u);
}

}  // namespace
