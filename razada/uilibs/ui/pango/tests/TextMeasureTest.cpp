/*
 * Compares the measurer's answers with layouts built directly on Pango, then checks what is
 * remembered between calls and what drawTextInRect puts on a surface. barePango sets up its own
 * layout, so the expected sizes don't come from the code being tested. Remembered answers and
 * layouts outlast a single test: the fixture clears the memo each time, and the tests of drawn
 * layouts call textStyleChanged first and compare differences of the counters. Drawing goes to
 * small image surfaces whose pixels are read back.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "TestFonts.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

using namespace ui;

namespace {

constexpr const char* kLong =
    "The quick brown fox jumps over the lazy dog, and then it runs far away into the woods.";

class TextMeasureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::useTestFonts(); }
  // The font is set before each test because one of them leaves the size at 15.
  void SetUp() override {
    setDefaultFont("DejaVu Sans", 13);
    TextMeasure::clearMemo();
  }
};

// Pango's own answer, without the measurer: logical size of a layout
// wrapped as GTK's labels and text views wrap.
PangoRectangle barePango(const AttrString& s, int width) {
  PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // Has to agree with the measurer's resolution, or the sizes differ: at 96 dots per inch, 13
  // points are 13 x 96 / 72, about 17.3 pixels.
  pango_cairo_context_set_resolution(c, 96);
  PangoLayout* l = pango_layout_new(c);
  pango_layout_set_text(l, s.utf8().c_str(), -1);
  pango_layout_set_attributes(l, s.attributes());
  // Without a width the layout is unbounded and only line breaks in the text start a new line.
  // Pango counts in 1/1024 pixel, so 200 pixels are 204800 units.
  if (width >= 0) pango_layout_set_width(l, width * PANGO_SCALE);
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  PangoRectangle r;
  pango_layout_get_extents(l, nullptr, &r);
  g_object_unref(l);
  g_object_unref(c);
  return r;
}

// From Pango units to whole pixels, never less than the text needs: 1024 gives 1 and 1025 gives 2.
int up(int pangoUnits) { return int(std::ceil(double(pangoUnits) / PANGO_SCALE)); }

}  // namespace

TEST_F(TextMeasureTest, HeightsAndWidthsMatchPangoForEachTextAndWidth) {
  struct Case {
    const char* text;
    int width;
    bool bold;
  } cases[] = {{"OK", 200, false},         {"OK", 200, true},  {kLong, 1000, false},
               {kLong, 300, false},        {kLong, 120, true}, {"two\nlines", 500, false},
               {"Größe ändern", 40, false}};
  TextMeasure m;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.width));
    plat::Markup::Style style;
    if (c.bold) style.weight = plat::Markup::Style::kBold;
    AttrString s(c.text, style, nullptr);
    PangoRectangle wrapped = barePango(s, c.width);
    PangoRectangle oneLine = barePango(s, -1);
    EXPECT_EQ(m.heightForWidth(s, c.width, 0), up(wrapped.height));
    EXPECT_EQ(m.lineWidth(s, 0), up(oneLine.width));
    EXPECT_EQ(m.widthForHeight(s, 0, 0), m.widthForHeight(s, 1, 0));  // height 0 measures with 1
    // Padding is kept free at both ends of each line.
    EXPECT_EQ(m.lineWidth(s, 3), up(oneLine.width + 6 * PANGO_SCALE));
    // Of a width of 310, a padding of 5 at both ends leaves 300 for the text, so the lines break
    // as in the unpadded box of 300.
    EXPECT_EQ(m.heightForWidth(s, c.width + 10, 5), up(wrapped.height));
  }
}

TEST_F(TextMeasureTest, EmptyTextIsZeroAndOneLineIsItsLineHeight) {
  TextMeasure m;
  AttrString empty("", plat::Markup::Style(), nullptr);
  EXPECT_EQ(m.heightForWidth(empty, 100, 0), 0);
  EXPECT_EQ(m.lineWidth(AttrString(), 0), 0);
  AttrString one("Line", plat::Markup::Style(), nullptr);
  int h = m.heightForWidth(one, 500, 0);
  EXPECT_GT(h, 10);
  // heightForWidth rounds up while lineHeight truncates, so the same line may differ by one pixel.
  EXPECT_NEAR(h, m.lineHeight(plat::Markup::Style()), 1);
  // A bounded height keeps the first line only.
  AttrString three("a\nb\nc", plat::Markup::Style(), nullptr);
  // The box is 1 pixel high, less than any line, yet the first line still counts in full: the
  // result is h, neither 0 nor three lines.
  EXPECT_EQ(int(std::ceil(m.measure(three, 0, 500, 1).height)), h);
  // heightForWidth sets no limit on the height, so all three lines count.
  EXPECT_EQ(m.heightForWidth(three, 500, 0), up(barePango(three, 500).height));
}

TEST_F(TextMeasureTest, SizeWithFontMeasuresPlainTextOnOneUnboundedLine) {
  TextMeasure m;
  FontDesc font(pango_font_description_from_string("DejaVu Serif Bold 17"));
  for (const char* text : {"Folder:", kLong, "two\nlines"}) {
    SCOPED_TRACE(text);
    // The yardstick carries the font as an attribute over the whole text, while sizeWithFont is
    // given text and font separately.
    AttrString s(text);
    s.setFont(font.get());
    PangoRectangle bare = barePango(s, -1);
    DSize got = m.sizeWithFont(text, font.get(), 0);
    EXPECT_EQ(int(std::ceil(got.width)), up(bare.width));
    // Height 0 counts as 1: only the first line's height is used.
    EXPECT_EQ(got.height, m.sizeWithFont(text, font.get(), 1).height);
    // For "two\nlines" the bare layout counts both lines and the measurer only the first, so the
    // heights are not equal; the bare one is the upper bound.
    EXPECT_LE(got.height, double(up(bare.height)));
  }
  // The font is the whole answer: a bigger one is wider.
  FontDesc small(pango_font_description_from_string("DejaVu Serif Bold 9"));
  EXPECT_LT(m.sizeWithFont("Folder:", small.get(), 40).width,
            m.sizeWithFont("Folder:", font.get(), 40).width);
}

TEST_F(TextMeasureTest, ALongUnbrokenWordBreaksWhereItMustAsTheGtkViewsBreakIt) {
  // GTK's labels and text views wrap at words and break a word that cannot
  // fit: measured as one overlong line, the text would be cut off there.
  const std::string word(90, 'w');
  struct Case {
    std::string text;
    LineBreak mode;
  } cases[] = {{word, LineBreak::kWordWrap},
               {"Before " + word + " after", LineBreak::kWordWrap},
               {"Before " + word + " after", LineBreak::kCharWrap}};
  TextMeasure m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 10) + " mode " + std::to_string(int(c.mode)));
    AttrString s(c.text.c_str(), plat::Markup::Style(), nullptr);
    s.setLineBreakMode(c.mode);
    PangoLayout* l = makeLayout(s);
    // Word wrap is expected as Pango's WORD_CHAR mode, which breaks inside a word only when the
    // word alone is too wide for the line.
    EXPECT_EQ(pango_layout_get_wrap(l),
              c.mode == LineBreak::kCharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    g_object_unref(l);
    const DSize size = m.sizeForWidth(s, 200, 0);
    // The width shows that no line sticks out of the box; a height above two and a half lines
    // shows that the word really was broken, into three lines or more.
    EXPECT_LE(size.width, 200);
    EXPECT_GT(size.height, 2.5 * m.lineHeight(plat::Markup::Style()));
  }
  // Words that fit still wrap between words, as with word wrap alone.
  AttrString words(kLong, plat::Markup::Style(), nullptr);
  PangoLayout* l = makeLayout(words);
  pango_layout_set_width(l, 300 * PANGO_SCALE);
  // Replaces the mode set by makeLayout with one that never breaks a word. Equal heights then show
  // that the fallback changes nothing for text whose words fit.
  pango_layout_set_wrap(l, PANGO_WRAP_WORD);
  PangoRectangle wordWrap;
  pango_layout_get_extents(l, nullptr, &wordWrap);
  g_object_unref(l);
  EXPECT_EQ(m.heightForWidth(words, 300, 0), up(wordWrap.height));
}

// The counts start from the memo that the fixture has just cleared.
TEST_F(TextMeasureTest, AnswersAreRememberedByTextStyleAndBox) {
  TextMeasure m;
  AttrString plain(kLong, plat::Markup::Style(), nullptr);
  AttrString bold(kLong, plat::Markup::Style(0, 120, 700), nullptr);
  int a = m.heightForWidth(plain, 150, 0);
  EXPECT_EQ(TextMeasure::memoSize(), 1u);
  EXPECT_EQ(m.heightForWidth(plain, 150, 0), a);
  EXPECT_EQ(TextMeasure::memoSize(), 1u);
  EXPECT_GT(m.lineWidth(bold, 0), m.lineWidth(plain, 0));  // attributes are in the key
  m.heightForWidth(plain, 151, 0);
  // One answer each for plain at 150, bold on one line, plain on one line and plain at 151. The
  // repeated question at 150 added none.
  EXPECT_EQ(TextMeasure::memoSize(), 4u);
}

TEST_F(TextMeasureTest, AnotherThreadMeasuresTheSameOnItsOwnFontMap) {
  TextMeasure m;
  AttrString s(kLong, plat::Markup::Style(), nullptr);
  int here = m.heightForWidth(s, 180, 2);
  // -1 and 99 are no possible results here, so a value the thread failed to write would be
  // noticed.
  int there = -1;
  size_t memoThere = 99;
  std::thread t([&] {
    setDefaultFont("DejaVu Sans", 13);
    AttrString s2(kLong, plat::Markup::Style(), nullptr);
    there = TextMeasure().heightForWidth(s2, 180, 2);
    memoThere = TextMeasure::memoSize();
  });
  // The thread writes to this function's variables by reference, so they may be read only after
  // the join.
  t.join();
  EXPECT_EQ(there, here);
  EXPECT_EQ(memoThere, 1u);
}

// The rectangle is 40 high, from 20 to 60. Centred, a text of height 12 starts at 20 + (40 - 12) /
// 2 = 34, and one of height 50 at 20 + (40 - 50) / 2 = 15, above the rectangle's top. Without
// centring it starts at the top, 20.
TEST_F(TextMeasureTest, DrawTextInRectPlacesTheTextByAlignmentAndCentring) {
  struct Case {
    int height, centring, alignment;
    double y;
  } cases[] = {{12, 1, 0, 34}, {12, 0, 0, 20}, {50, 1, 0, 15}, {12, 1, 1, 34}, {12, 1, 2, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.centring) + " " +
                 std::to_string(c.alignment));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 140, 80);
    cairo_t* cr = cairo_create(surface);
    Rgba black{0, 0, 0, 1};
    DRect at = drawTextInRect(cr, "Wide", plat::Markup::Style(), &black, 10, 20, 110, 60,
                              c.alignment, c.centring, c.height);
    // The result spans the rectangle's full width whatever the alignment; only its top and height
    // follow the text.
    EXPECT_EQ(at, (DRect{10, c.y, 100, double(c.height)}));
    // Cairo must finish pending drawing before the pixels are read directly.
    cairo_surface_flush(surface);
    // The ink stays inside the rectangle and sits at the aligned edge.
    int minX = 999, maxX = -1;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stride bytes apart, which need not be 4 x 140. Byte 3 of a pixel is its alpha on a
    // little-endian machine; with black ink on a clear surface it is the only byte that changes.
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 140; ++x)
        if (data[y * stride + x * 4 + 3]) {
          EXPECT_TRUE(x >= 10 && x < 110 && y >= at.y && y < at.y + at.height) << x << "," << y;
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
        }
    // Stops here if nothing was drawn, since minX and maxX would then still hold their starting
    // values.
    ASSERT_GE(maxX, 0);
    if (c.alignment == 0) EXPECT_LT(minX, 14);
    if (c.alignment == 2) EXPECT_GT(maxX, 105);
    // The middle between 10 and 110 is 60. The few pixels of tolerance here and at the edges are
    // for the blank space beside the glyphs.
    if (c.alignment == 1) EXPECT_NEAR((minX + maxX) / 2.0, 60, 3);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* cr = cairo_create(surface);
  EXPECT_EQ(drawTextInRect(cr, "", plat::Markup::Style(), nullptr, 0, 0, 10, 10, 0, 0, 0), DRect{});
  EXPECT_EQ(drawTextInRect(cr, nullptr, plat::Markup::Style(), nullptr, 0, 0, 10, 10, 0, 0, 0),
            DRect{});
  // Height 0: the text's own height.
  DRect measured =
      drawTextInRect(cr, "Wide", plat::Markup::Style(), nullptr, 0, 0, 10, 10, 0, 0, 0);
  // The rectangle is only 10 high, so the measured height is not cut to it.
  EXPECT_GT(measured.height, 10);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

namespace {

// The properties that tell one drawn layout from another. The tests start from these defaults and
// change one at a time; right is a coordinate, so with the left edge at 10 the width is 100.
struct Label {
  std::string text = "Computer 1";
  int right = 110;
  int alignment = 0;
  Rgba colour{0, 0, 0, 1};
  int weight = plat::Markup::Style::kNormalWeight;
};

// Draws into a strip 20 high, vertically centred with a measured height. top only moves the label
// and is not part of its layout.
DRect drawLabel(cairo_t* cr, const Label& l, int top) {
  plat::Markup::Style style(0, plat::Markup::Style::kNormalSize, l.weight);
  return drawTextInRect(cr, l.text.c_str(), style, &l.colour, 10, top, l.right, top + 20,
                        l.alignment, 1, 0);
}

// A running count that dropping the layouts does not reset, so tests take the difference between
// two readings.
size_t made() { return textLayoutStats().made; }

}  // namespace

TEST_F(TextMeasureTest, RedrawnLabelsReuseTheirLayoutsAndAChangedLabelGetsANewOne) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 140, 200);
  cairo_t* cr = cairo_create(surface);
  // Returns a copy, so that a later drawing can be compared with it. The 200 is the surface's
  // height.
  auto pixels = [&] {
    cairo_surface_flush(surface);
    const unsigned char* d = cairo_image_surface_get_data(surface);
    return std::string(reinterpret_cast<const char*>(d),
                       size_t(cairo_image_surface_get_stride(surface)) * 200);
  };
  // Makes the surface fully transparent. Without it a second drawing would blend over the first
  // and its soft edges would grow darker, so the pixels would differ even from the same layout.
  // The restore brings back the normal operator.
  auto clearSurface = [&] {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
  };
  std::vector<Label> rows(5);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].text = "Computer " + std::to_string(i);
  auto drawRows = [&] {
    clearSurface();
    for (size_t i = 0; i < rows.size(); ++i) drawLabel(cr, rows[i], int(i) * 30);
  };
  textStyleChanged();  // none held from earlier tests
  size_t before = made();
  drawRows();
  EXPECT_EQ(made() - before, rows.size());
  const std::string first = pixels();
  size_t reused = textLayoutStats().reused;
  before = made();
  drawRows();
  EXPECT_EQ(made(), before) << "a redraw of unchanged rows made layouts";
  EXPECT_EQ(textLayoutStats().reused - reused, rows.size());
  EXPECT_EQ(pixels(), first) << "a reused layout draws as a new one";

  // Each of these is a label of its own.
  struct Change {
    const char* what;
    void (*apply)(Label&);
  } changes[] = {
      {"text", [](Label& l) { l.text += "0"; }},
      {"width", [](Label& l) { l.right -= 7; }},
      {"alignment", [](Label& l) { l.alignment = 2; }},
      {"colour",
       [](Label& l) {
         l.colour = {1, 0, 0, 1};
       }},
      {"font", [](Label& l) { l.weight = plat::Markup::Style::kBold; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    Label l;
    drawLabel(cr, l, 0);
    c.apply(l);
    // Read after the unchanged label is drawn, since that draw may make a layout or find one from
    // the rows or an earlier case.
    before = made();
    drawLabel(cr, l, 0);
    EXPECT_EQ(made() - before, 1u);
    drawLabel(cr, l, 100);  // the place is no part of the layout
    EXPECT_EQ(made() - before, 1u);
  }

  // A change of font or theme drops them all.
  before = made();
  setDefaultFont("DejaVu Sans", 15);
  // The layouts go at once, not at the next draw.
  EXPECT_EQ(textLayoutStats().held, 0u);
  drawRows();
  EXPECT_EQ(made() - before, rows.size());
  EXPECT_NE(pixels(), first);
  before = made();
  // The font stays the same this time; the call alone has to make every row's layout anew.
  textStyleChanged();
  drawRows();
  EXPECT_EQ(made() - before, rows.size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST_F(TextMeasureTest, DrawnLayoutsAreBoundedAndTheLeastRecentlyDrawnGoesFirst) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 140, 40);
  cairo_t* cr = cairo_create(surface);
  textStyleChanged();
  Label kept, dropped;
  kept.text = "kept";
  dropped.text = "dropped";
  drawLabel(cr, dropped, 0);
  drawLabel(cr, kept, 0);
  // Adds kLimit - 2 labels, "0" to "1021", which with the two above gives exactly 1024, so nothing
  // has been dropped yet.
  for (size_t i = 0; i + 2 < TextLayoutStats::kLimit; ++i) {
    Label l;
    l.text = std::to_string(i);
    drawLabel(cr, l, 0);
  }
  EXPECT_EQ(textLayoutStats().held, TextLayoutStats::kLimit);
  // Until now "dropped" and "kept" were the two oldest. Drawing them again moves them to the new
  // end and leaves "0" as the oldest.
  drawLabel(cr, dropped, 0);  // the oldest, used again: the newest
  drawLabel(cr, kept, 0);
  size_t before = made();
  Label extra;
  extra.text = "one more";
  drawLabel(cr, extra, 0);
  EXPECT_EQ(textLayoutStats().held, TextLayoutStats::kLimit);
  drawLabel(cr, kept, 0);
  drawLabel(cr, dropped, 0);
  // The one layout made is that of "one more"; the two redrawn labels were still held.
  EXPECT_EQ(made() - before, 1u) << "a recently drawn label was dropped";
  Label zero;
  zero.text = "0";  // the least recently drawn when "one more" came
  drawLabel(cr, zero, 0);
  // "0" had to make room for "one more", so drawing it makes a second layout.
  EXPECT_EQ(made() - before, 2u);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
