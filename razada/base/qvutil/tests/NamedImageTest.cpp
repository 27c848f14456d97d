/*
 * Runs solid-colour PNG images through the loader and checks the size of the resulting buffers and
 * their colour, which tells which variant was picked. addImage registers the images for the whole
 * process, and some tests use names added by an earlier one, such as "ni_plain" and "ni_pair", so
 * the order of the tests matters. NamedImageLoader throws on failure, while NamedImagePixelBuffer
 * turns the same failures into an empty buffer and a log line that LogCapture reads back.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "plat/Colours.h"
#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"
#include "plat/Resources.h"
#include "qvutil/NamedImage.h"
#include "qvutil/PngFile.h"
#include "rdr/MemOutStream.h"

namespace {

using plat::Point;
using qvutil::NamedImageLoader;
using rfb::Rect;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Registers "<name>.png" as a solid image; the bytes live as long as the
// process, as resources must.
void addImage(const std::string& name, Point size, uint32_t rgb) {
  // Growing a deque at the end does not move its elements, so data pointers handed out for earlier
  // images stay valid.
  static std::deque<std::vector<uint8_t>> store;
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::byteBGRX(), Rect(size));
  pb.fillRect(pb.getRect(), rgb);
  rdr::MemOutStream out;
  qvutil::savePng(pb, out);
  store.emplace_back(out.data(), out.data() + out.length());
  plat::Resources::add((name + ".png").c_str(), static_cast<uint32_t>(store.back().size()),
                       store.back().data());
}

// Drops the top byte, which holds filler or alpha and not colour.
uint32_t colourAt(const rfb::ManagedPixelBuffer& pb, Point p) { return pb.getPixel(p) & 0xFFFFFF; }

// Has to be in place before a test builds its buffers, because the scale at construction decides
// their size.
struct Scale {
  Scale(int backing, int ppmm) {
    qvutil::setBackingScaleFactor(backing);
    plat::ppmm.set(ppmm, plat::kPriorityPreference);
  }
  ~Scale() {
    qvutil::setBackingScaleFactor(1);
    plat::ppmm.unset(plat::kPriorityPreference);
  }
};

struct Dark : plat::SysColors {
  bool dark = false;
  // Returning false supplies no colour of its own, so the fake affects just the dark mode answer.
  bool getColour(const char*, plat::Rgb&) override { return false; }
  bool isDarkMode() override { return dark; }
};

Dark& appearance() {
  // The lambda runs on the first call only. It installs a static object, so the pointer given to
  // setSysColors stays valid until the process ends.
  static Dark* d = [] {
    static Dark instance;
    plat::setSysColors(&instance);
    return &instance;
  }();
  return *d;
}

TEST(NamedImageTest, NaturalSizeAtOneToOne) {
  addImage("ni_plain", {40, 20}, kRed);
  qvutil::NamedImagePixelBuffer pb("ni_plain", {0, 0}, true);
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 40, 20));
  // The last pixel is checked, so an image that fills just part of the buffer would show.
  EXPECT_EQ(colourAt(pb, {39, 19}), kRed);
  EXPECT_TRUE(pb.naturalSize());
}

TEST(NamedImageTest, DoubleDensityScreens) {
  Scale s(2, 4);
  addImage("ni_pair", {40, 20}, kRed);
  addImage("ni_pair@2x", {80, 40}, kGreen);
  qvutil::NamedImagePixelBuffer pair("ni_pair", {0, 0}, true);
  EXPECT_EQ(pair.getRect(), Rect(0, 0, 80, 40));
  EXPECT_EQ(colourAt(pair, {0, 0}), kGreen);

  addImage("ni_odd", {40, 20}, kRed);
  addImage("ni_odd@2x", {82, 40}, kGreen);
  plat::test::LogCapture capture("NamedImagePixelBuffer");
  // Passing false silences missing images but not badly sized ones: the message is still logged.
  qvutil::NamedImagePixelBuffer odd("ni_odd", {0, 0}, false);
  EXPECT_TRUE(odd.getRect().isEmpty());
  EXPECT_EQ(capture.textsFrom("NamedImagePixelBuffer"),
            std::vector<std::string>{
                "[NamedImageBadSize] Badly sized image 'ni_odd': @2x/@1x images differ"});

  // Only a plain image: scaled up to the screen's size.
  qvutil::NamedImagePixelBuffer up("ni_plain", {0, 0}, true);
  EXPECT_EQ(up.getRect(), Rect(0, 0, 80, 40));
  EXPECT_EQ(colourAt(up, {79, 39}), kRed);
}

TEST(NamedImageTest, InBetweenScaleUsesTheDoubleImageScaledDown) {
  Scale s(1, 6);
  qvutil::NamedImagePixelBuffer pb("ni_pair", {0, 0}, true);
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 60, 30));
  // Green proves that the 80 x 40 image was reduced; enlarging the plain one would give red.
  EXPECT_EQ(colourAt(pb, {30, 15}), kGreen);
}

TEST(NamedImageTest, ExactSizeVariantsAndScaling) {
  addImage("ni_icon", {32, 32}, kRed);
  addImage("ni_icon16x16", {16, 16}, kBlue);
  addImage("ni_bad", {32, 32}, kRed);
  addImage("ni_bad16x16", {16, 15}, kBlue);
  addImage("ni_small", {8, 8}, kGreen);

  qvutil::NamedImagePixelBuffer exact("ni_icon", {16, 16}, true);
  EXPECT_EQ(colourAt(exact, {15, 15}), kBlue);
  // No variant is named for 20 x 10, so the 32 x 32 image is squeezed to fit, without keeping its
  // proportions.
  qvutil::NamedImagePixelBuffer down("ni_icon", {20, 10}, true);
  EXPECT_EQ(down.getRect(), Rect(0, 0, 20, 10));
  EXPECT_EQ(colourAt(down, {19, 9}), kRed);
  qvutil::NamedImagePixelBuffer up("ni_small", {16, 16}, true);
  EXPECT_EQ(up.getRect(), Rect(0, 0, 16, 16));
  EXPECT_EQ(colourAt(up, {15, 15}), kGreen);
  // The buffer was scaled from 8 x 8, so it no longer has the image's own size.
  EXPECT_FALSE(up.naturalSize());

  // Used directly, the loader throws.
  try {
    NamedImageLoader l("ni_bad", {16, 16}, false);
    ADD_FAILURE() << "no exception";
  } catch (qvutil::NamedImageBadSize& e) {
    EXPECT_STREQ(e.msg(), "Badly sized image 'ni_bad16x16'");
    EXPECT_STREQ(e.type(), "NamedImageBadSize");
  }
}

TEST(NamedImageTest, MissingAndBrokenImagesGiveEmptyBuffers) {
  EXPECT_THROW(NamedImageLoader("ni_none", {0, 0}, false), qvutil::NamedImageNotFound);
  // The signature is a valid PNG one, so the name is found and the failure comes from decoding.
  // The size passed below leaves out the string's closing zero byte.
  static const uint8_t junk[] = "\x89PNG\r\n\x1a\nnot really";
  plat::Resources::add("ni_broken.png", sizeof junk - 1, junk);
  EXPECT_THROW(NamedImageLoader("ni_broken", {0, 0}, false), qvutil::PngException);

  plat::test::LogCapture capture("NamedImagePixelBuffer");
  qvutil::NamedImagePixelBuffer quiet("ni_none", {0, 0}, false);
  EXPECT_TRUE(quiet.getRect().isEmpty());
  EXPECT_TRUE(capture.textsFrom("NamedImagePixelBuffer").empty());
  qvutil::NamedImagePixelBuffer loud("ni_none", {0, 0}, true);
  qvutil::NamedImagePixelBuffer broken("ni_broken", {0, 0}, true);
  EXPECT_TRUE(broken.getRect().isEmpty());
  std::vector<std::string> texts = capture.textsFrom("NamedImagePixelBuffer");
  // One line each from loud and broken; quiet added none.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "[NamedImageNotFound] Bad image name 'ni_none'");
  // rfind from position 0 is a prefix test, which leaves the decoder's own wording open.
  EXPECT_EQ(texts[1].rfind("[PngException] ", 0), 0u);

  qvutil::NamedImagePixelBuffer none(nullptr, {0, 0}, true);
  EXPECT_TRUE(none.getRect().isEmpty());
  // A failed lookup still yields a buffer, so callers test for an empty rectangle and not for
  // null.
  EXPECT_TRUE(qvutil::getNamedImage("ni_none", {0, 0}, false)->getRect().isEmpty());
}

TEST(NamedImageTest, CacheKeepsOneEntryPerSize) {
  addImage("ni_cached", {16, 16}, kRed);
  auto natural = qvutil::getNamedImage("ni_cached", {0, 0}, true);
  auto big = qvutil::getNamedImage("ni_cached", {24, 24}, true);
  EXPECT_NE(natural.get(), big.get());
  EXPECT_EQ(big->getRect(), Rect(0, 0, 24, 24));
  EXPECT_EQ(qvutil::getNamedImage("ni_cached", {24, 24}, true).get(), big.get());
  // 16 x 16 is the image's natural size, so this request shares the entry made for {0, 0}.
  EXPECT_EQ(qvutil::getNamedImage("ni_cached", {16, 16}, true).get(), natural.get());
  EXPECT_EQ(qvutil::getNamedImage("ni_cached", {0, 0}, true).get(), natural.get());
  // A failed load is cached as well, also for an explicit size.
  auto missing = qvutil::getNamedImage("ni_gone", {8, 8}, false);
  EXPECT_EQ(qvutil::getNamedImage("ni_gone", {8, 8}, false).get(), missing.get());
}

TEST(NamedImageTest, DarkAppearancePrefersTheDarkVariant) {
  addImage("ni_theme", {8, 8}, kRed);
  addImage("ni_theme_darkbg", {8, 8}, kBlue);
  addImage("ni_light", {8, 8}, kGreen);
  appearance().dark = true;
  plat::test::LogCapture capture("NamedImagePixelBuffer");
  EXPECT_EQ(colourAt(*NamedImageLoader::loadForTheme("ni_theme", {0, 0}), {0, 0}), kBlue);
  EXPECT_EQ(colourAt(*NamedImageLoader::loadForTheme("ni_light", {0, 0}), {0, 0}), kGreen);
  // "ni_light" has no dark variant, and the failed try for one must not reach the log.
  EXPECT_TRUE(capture.textsFrom("NamedImagePixelBuffer").empty());
  appearance().dark = false;
  // The same call now gives the light image, so the appearance is looked up at each load.
  EXPECT_EQ(colourAt(*NamedImageLoader::loadForTheme("ni_theme", {0, 0}), {0, 0}), kRed);
  EXPECT_TRUE(NamedImageLoader::loadForTheme("ni_nothing", {4, 4})->getRect().isEmpty());
}

}  // namespace
