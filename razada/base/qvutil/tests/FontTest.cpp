#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GoldenPng.h"
#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"
#include "plat/Exception.h"
#include "plat/Resources.h"
#include "qvutil/Font.h"
#include "rdr/MemInStream.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using plat::Point;
using qvutil::Font;
using qvutil::FontTolmarBm;
using rfb::Rect;

// A small font made in the test: ascent 8, descent 2; record 0 is a 1x1 dot
// of advance 3; letters are solid boxes of advance 7; "W" is 10 wide; space
// and tab 4; a block at 0x2000 holds the ellipsis (advance 6).
struct FontBytes {
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) { u8(v >> 8), u8(v); }
  void u32(uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }

  struct G {
    uint32_t offset = 0, advance = 0;
    int xOff = 0, yOff = 0;
    uint32_t w = 0, h = 0;
  };

  static std::vector<uint8_t> make(uint32_t blocks = 1, uint32_t bigOffset = 0) {
    FontBytes f;
    f.u32(0x7CCF0C72);
    f.u16(8);
    f.u16(2);
    f.u16(blocks);
    for (uint32_t i = 0; i < blocks; i++) f.u32(0x2000 + 128 * i);
    std::vector<G> g((blocks + 1) * 128);
    g[0] = {0, 3, 1, 1, 1, 1};                                   // bitmap byte 0: one dot
    for (int c = 'a'; c <= 'z'; c++) g[c] = {1, 7, 1, 2, 5, 5};  // bytes 1-5: a box
    g['W'] = {1, 10, 2, 2, 5, 5};
    g[' '] = {0, 4, 0, 0, 0, 0};
    g['\t'] = {0, 4, 0, 0, 0, 0};
    if (blocks >= 1) g[128 + 0x26] = {6, 6, 0, 7, 5, 1};  // the ellipsis: a line
    if (bigOffset) g[1] = {bigOffset, 1, 0, 0, 8, 1};
    for (const G& x : g) {
      f.u32(x.offset), f.u16(x.advance), f.u8(static_cast<uint8_t>(x.xOff));
      f.u8(static_cast<uint8_t>(x.yOff)), f.u8(x.w), f.u8(x.h);
    }
    const uint8_t bitmaps[] = {0x80, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xA8};
    f.b.insert(f.b.end(), bitmaps, bitmaps + sizeof bitmaps);
    return f.b;
  }
};

std::unique_ptr<FontTolmarBm> makeFont() {
  static const std::vector<uint8_t> bytes = FontBytes::make();
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  return std::make_unique<FontTolmarBm>(in);
}

std::string readError(const std::vector<uint8_t>& bytes) {
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  try {
    FontTolmarBm f(in);
  } catch (plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(FontTest, ReadsMetricsAndLooksUpGlyphs) {
  auto f = makeFont();
  EXPECT_EQ(f->ascent, 8);
  EXPECT_EQ(f->lineHeight, 10);
  EXPECT_EQ(f->charWidth('a'), 7);
  EXPECT_EQ(f->charWidth(' '), 4);
  EXPECT_EQ(f->charWidth(0x2026), 6);
  // Characters of blocks the font lacks, and block characters without a
  // glyph, use their records: record 0 for the former.
  EXPECT_EQ(f->charWidth(0x4E00), 3);
  EXPECT_EQ(f->charWidth(0xFFFFFFFF), 3);
  EXPECT_EQ(f->charWidth(0x2027), 0);
  EXPECT_EQ(f->textWidth("ab c"), 7 + 7 + 4 + 7);
  EXPECT_EQ(f->textWidth("ab\xe4\xb8\x80"), 7 + 7 + 3);
  EXPECT_EQ(f->textWidth(""), 0);
  const char text[] = "abc";
  EXPECT_EQ(f->textWidth(text, text + 2), 14);
}

TEST(FontTest, RejectsBadStreams) {
  std::vector<uint8_t> ok = FontBytes::make();
  std::vector<uint8_t> magic = ok;
  magic[0] ^= 1;
  EXPECT_EQ(readError(magic), "Bad font data");
  EXPECT_EQ(readError(FontBytes::make(1024)), "Bad font data");
  EXPECT_EQ(readError(FontBytes::make(1, 4194304)), "Bad font data");
  EXPECT_EQ(readError(FontBytes::make(1023)), "");
  // The largest bitmap end just at the limit is fine in the header.
  EXPECT_NE(readError(FontBytes::make(1, 4194304 - 1)), "Bad font data");
  std::vector<uint8_t> cut(ok.begin(), ok.end() - 1);
  EXPECT_NE(readError(cut), "");
  EXPECT_EQ(readError(ok), "");
}

TEST(FontTest, HitTestAndFit) {
  auto f = makeFont();
  const char* t = "ab";
  EXPECT_EQ(f->hitTest(0, t), t);
  EXPECT_EQ(f->hitTest(3, t), t);      // half of 7 is 3: before
  EXPECT_EQ(f->hitTest(4, t), t + 1);  // after
  EXPECT_EQ(f->hitTest(7, t), t + 1);
  EXPECT_EQ(f->hitTest(11, t), t + 2);
  EXPECT_EQ(f->hitTest(100, t), t + 2);
  EXPECT_EQ(f->fitText(t, 13), t + 1);
  EXPECT_EQ(f->fitText(t, 14), t + 2);
  EXPECT_EQ(f->fitText(t, 6), t);
  EXPECT_EQ(f->fitText(t, -1), t);
  const char* multi =
      "a\xc3\xa9"
      "b";
  EXPECT_EQ(f->fitText(multi, 8), multi + 1);
  EXPECT_EQ(f->fitText(multi, 10), multi + 3);
  EXPECT_EQ(f->fitText(nullptr, 10), nullptr);
  EXPECT_EQ(f->hitTest(3, nullptr), nullptr);
  EXPECT_EQ(f->textWidth(nullptr), 0);
}

std::vector<std::string> lines(Font& f, const char* text, int w, int* widest = nullptr) {
  std::vector<Font::Line> ls;
  int wd = f.breakLines(text, w, ls);
  if (widest) *widest = wd;
  std::vector<std::string> out;
  for (auto& l : ls) out.push_back(l.text + "|" + std::to_string(l.width));
  return out;
}

TEST(FontTest, LineBreaking) {
  auto f = makeFont();
  using V = std::vector<std::string>;
  int widest = 0;
  // "abc def" is 46 wide; just below, the first word keeps its space.
  EXPECT_EQ(lines(*f, "abc def", 45, &widest), (V{"abc |25", "def|21"}));
  EXPECT_EQ(widest, 25);
  EXPECT_EQ(lines(*f, "abc def", 46), (V{"abc def|46"}));
  EXPECT_EQ(lines(*f, "abc def", 0), (V{"abc def|46"}));
  // A word wider than the limit stays whole, and the blank before a line
  // feed leaves no break.
  EXPECT_EQ(lines(*f, "ab \nabcdefgh", 20), (V{"ab |18", "abcdefgh|56"}));
  EXPECT_EQ(lines(*f, "abcdefgh ab", 20), (V{"abcdefgh |60", "ab|14"}));
  EXPECT_EQ(lines(*f, "a\n\nb", 100), (V{"a|7", "|0", "b|7"}));
  EXPECT_EQ(lines(*f, "", 100), (V{"|0"}));
  EXPECT_EQ(lines(*f, nullptr, 100), V{});
  EXPECT_EQ(lines(*f, "aa bb cc", 30), (V{"aa |18", "bb |18", "cc|14"}));
}

// The buffer as text: '#' for ink, '.' for background.
std::vector<std::string> picture(const rfb::ManagedPixelBuffer& pb) {
  std::vector<std::string> rows;
  for (int y = 0; y < pb.height(); y++) {
    std::string row;
    for (int x = 0; x < pb.width(); x++) row += pb.getPixel(Point(x, y)) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(FontTest, DrawsGlyphsAtTheirOffsets) {
  auto f = makeFont();
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::byteBGRX(), Rect(0, 0, 12, 8));
  pb.fillRect(pb.getRect(), 0);
  f->drawText(pb, "a\xe4\xb8\x80", Point(-1, 0), 0xFFFFFF);
  using V = std::vector<std::string>;
  EXPECT_EQ(picture(pb), (V{"............", ".......#....", "#####.......", "#####.......",
                            "#####.......", "#####.......", "#####.......", "............"}));
}

TEST(FontTest, EllipsisAndAlignment) {
  auto f = makeFont();
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::byteBGRX(), Rect(0, 0, 30, 10));
  // Fits exactly: drawn unchanged, right-aligned ends at the right edge.
  pb.fillRect(pb.getRect(), 0);
  f->drawTextEllipsis(pb, "abcd", Rect(2, 0, 30, 10), 1, 2, 0);
  EXPECT_EQ(picture(pb)[2], "...#####..#####..#####..#####.");
  // Too wide: as many letters as fit beside the ellipsis.
  pb.fillRect(pb.getRect(), 0);
  f->drawTextEllipsis(pb, "abcde", Rect(0, 0, 27, 10), 1, 0, 0);
  EXPECT_EQ(picture(pb)[2], ".#####..#####..#####..........");
  EXPECT_EQ(picture(pb)[7], ".....................#.#.#....");
  // Centred vertically: (10 - 10) / 2 = 0; centred horizontally: (30-7)/2 = 11.
  pb.fillRect(pb.getRect(), 0);
  f->drawTextEllipsis(pb, "a", Rect(0, 0, 30, 10), 1, 1, 1);
  EXPECT_EQ(picture(pb)[2], "............#####.............");

  pb.fillRect(pb.getRect(), 0);
  Rect block = f->drawTextInRect(pb, "ab cd", Rect(0, 0, 30, 30), 1, 1, 2);
  // Two lines of 18 and 14 in a block of 18 x 20, centred and at the bottom.
  EXPECT_EQ(block, Rect(6, 10, 24, 30));
  EXPECT_EQ(f->drawTextInRect(pb, "", Rect(0, 0, 30, 30), 1, 0, 0), Rect(0, 0, 0, 10));
  EXPECT_EQ(f->drawTextInRect(pb, nullptr, Rect(0, 0, 30, 30), 1, 2, 2), Rect(30, 30, 30, 30));
}

// A font of the cache, or a test failure that shows why it did not load.
plat::SharedPtr<Font> font(const char* name) {
  try {
    return qvutil::getFont(name);
  } catch (plat::Exception& e) {
    ADD_FAILURE() << e.msg();
    throw;
  }
}

TEST(FontTest, BuiltInFontsLoadAndAreCached) {
  auto a = font("helv15");
  auto b = qvutil::getFont("helv15");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_GT(a->lineHeight, 14);
  EXPECT_GT(a->charWidth('W'), a->charWidth('i'));
  // A character outside every block draws as the missing-glyph record.
  EXPECT_EQ(a->charWidth(0x4E00), a->charWidth(0));
  EXPECT_GT(a->charWidth(0x20AC), 0);
  for (const char* name : {"helv16", "helv21", "helvB15", "helvB16", "helvB21"})
    EXPECT_TRUE(qvutil::getFont(name)) << name;
}

TEST(FontTest, LoadFailuresNameTheFont) {
  auto message = [](const char* name) -> std::string {
    try {
      qvutil::loadFont(name);
    } catch (plat::Exception& e) {
      return e.msg();
    }
    return "";
  };
  EXPECT_EQ(message("noSuchFont"), "Failed to read font noSuchFont: resource not found");
  static const uint8_t notGzip[] = "plain text, not compressed";
  plat::Resources::add("brokenFont.gz", sizeof notGzip, notGzip);
  EXPECT_EQ(message("brokenFont").rfind("Failed to read font brokenFont: ", 0), 0u);
  // A failed load is not cached: the next call fails again the same way.
  EXPECT_THROW(qvutil::getFont("noSuchFont"), plat::Exception);
  EXPECT_THROW(qvutil::getFont("noSuchFont"), plat::Exception);
}

struct PpmmScope {
  explicit PpmmScope(int v) { plat::ppmm.set(v, plat::kPriorityPreference); }
  ~PpmmScope() { plat::ppmm.unset(plat::kPriorityPreference); }
};

TEST(FontTest, SizeSelectsTheFont) {
  auto is = [](const plat::SharedPtr<Font>& f, const char* name) {
    return f.get() == qvutil::getFont(name).get();
  };
  EXPECT_TRUE(is(qvutil::regularFont(140), "helv16"));
  EXPECT_TRUE(is(qvutil::regularFont(120), "helv15"));
  EXPECT_TRUE(is(qvutil::regularFont(121), "helv16"));
  EXPECT_TRUE(is(qvutil::regularFont(240), "helv21"));
  EXPECT_TRUE(is(qvutil::boldFont(239), "helvB16"));
  EXPECT_TRUE(is(qvutil::fontFor({140, 550}), "helvB16"));
  EXPECT_TRUE(is(qvutil::fontFor({140, 549}), "helv16"));
  PpmmScope big(8);
  EXPECT_TRUE(is(qvutil::regularFont(120), "helv21"));
  EXPECT_TRUE(is(qvutil::boldFont(60), "helvB15"));
}

// Each built-in font drawn into a picture a person can look at; any change
// of the rendering shows as a changed golden image.
TEST(FontTest, BuiltInFontsMatchTheirGoldenImages) {
  const char* sample =
      "The quick brown fox jumps over the lazy dog. 0123456789 \xc3\x84\xc3\xb6\xc3\xbc\xc3\x9f "
      "\xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d \xe4\xb8\x80";
  for (const char* name : {"helv15", "helv16", "helv21", "helvB15", "helvB16", "helvB21"}) {
    auto f = qvutil::getFont(name);
    rfb::ManagedPixelBuffer pb(rfb::PixelFormat::byteBGRX(), Rect(0, 0, 260, 6 * f->lineHeight));
    pb.fillRect(pb.getRect(), pb.pixelFromRGB({255, 255, 255}));
    uint32_t ink = pb.pixelFromRGB({0, 0, 0});
    f->drawText(pb, sample, Point(2, 0), ink);
    f->drawTextInRect(pb, sample, Rect(0, f->lineHeight, 260, 4 * f->lineHeight), ink, 1, 1);
    f->drawTextEllipsis(pb, sample, Rect(0, 5 * f->lineHeight, 260, 6 * f->lineHeight),
                        pb.pixelFromRGB({0, 0, 160}), 2, 0);
    EXPECT_EQ(
        qvutiltest::compareWithGolden(pb, std::string(QTM_TEST_DATA "/fonts/") + name + ".png"), "")
        << name;
  }
}

}  // namespace
