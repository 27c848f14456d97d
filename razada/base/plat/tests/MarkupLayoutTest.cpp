/*
 * Checks how Layout breaks runs of text into lines and places them, by giving it a renderer with
 * fixed metrics that writes down what it is told to draw. Layout asks the renderer for widths,
 * line height and paragraph spacing, then calls drawText or drawLink with a piece of text, its
 * rectangle and its line number. Since the metrics are round numbers, each expected rectangle can
 * be worked out by hand. Most tests feed Layout directly, in the order begin, text, end of
 * paragraph; the last one lets the markup parser drive it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "plat/MarkupLayout.h"

namespace {

using plat::Markup::Layout;
using plat::Markup::Style;

// Every character is 10 pixels wide; lines are 15 high, paragraphs 5 apart.
class FixedRenderer : public plat::Markup::Renderer {
 public:
  std::vector<std::string> draws;
  std::vector<std::string> events;
  // Counts measuring calls, so that a test can hold Layout to a budget.
  int measures = 0;

  void beginParagraph(int32_t alignment, float left, float right) override {
    events.push_back("begin");
  }
  void endParagraph(int32_t left, int32_t right) override {
    events.push_back("end " + std::to_string(left) + " " + std::to_string(right));
  }
  void setStyle(const Style&, const char* url, const char* text) override {
    events.push_back(std::string("style ") + (url ? url : "-"));
  }
  int32_t lineHeight() override { return 15; }
  int32_t paragraphSpacing() override { return 5; }
  int32_t measure(const char* start, const char* end) override {
    ++measures;
    int chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the two bytes
    // c3 a9 measure 10 pixels, not 20.
    for (const char* p = start; p < end; ++p)
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++chars;
    return chars * 10;
  }
  void drawText(const char* start, const char* end, const rfb::Rect& r, int32_t line) override {
    record("", start, end, r, line);
  }
  void drawLink(const char* url, const char* start, const char* end, const rfb::Rect& r,
                int32_t line) override {
    record(std::string(url) + " ", start, end, r, line);
  }
  void end() override { events.push_back("done"); }

 private:
  // Gives one string per piece: "abc" at the origin of the first line becomes "[abc] 0,0,30,15
  // #0", with left, top, right, bottom and the line number. A link has its URL in front.
  void record(const std::string& prefix, const char* start, const char* end, const rfb::Rect& r,
              int32_t line) {
    char buf[64];
    snprintf(buf, sizeof buf, " %d,%d,%d,%d #%d", r.tl.x, r.tl.y, r.br.x, r.br.y, line);
    draws.push_back(prefix + "[" + std::string(start, end) + "]" + buf);
  }
};

using Draws = std::vector<std::string>;

// One paragraph of plain runs laid out at a width.
struct Laid {
  // The renderer must be declared before the layout: members are built in this order, and l is
  // constructed on r.
  FixedRenderer r;
  Layout l;
  Laid(int width, std::initializer_list<const char*> runs) : l(r, width) {
    l.beginParagraph(0, 0, 0);
    for (const char* text : runs) l.text(Style(), text);
    l.endParagraph(true);
  }
};

Draws layOut(int width, std::initializer_list<const char*> runs) {
  return Laid(width, runs).r.draws;
}

// Width 0 means no limit, so 27 characters stay on one line of 270 pixels.
TEST(MarkupLayout, UnlimitedWidthBreaksOnlyAtLineFeeds) {
  Laid t(0, {"one two three four five six\nseven"});
  EXPECT_EQ(t.r.draws,
            (Draws{"[one two three four five six] 0,0,270,15 #0", "[seven] 0,15,50,30 #1"}));
  EXPECT_EQ(t.l.lineCount(), 2);
  EXPECT_EQ(t.l.extentRight(), 270);
  EXPECT_EQ(t.l.extentBottom(), 30);
}

// The second run starts where the first ended, at 30, and the position stays at the end of the
// text, 50, after the last paragraph is closed.
TEST(MarkupLayout, RunsContinueTheLine) {
  Laid t(200, {"abc", "de"});
  EXPECT_EQ(t.r.draws, (Draws{"[abc] 0,0,30,15 #0", "[de] 30,0,50,15 #0"}));
  EXPECT_EQ(t.l.x(), 50);
  EXPECT_EQ(t.l.y(), 0);
}

// "hello world" would need 110 of 100 pixels, so the line ends after "hello". "world foo" takes
// 90, and "bar" no longer fits behind it.
TEST(MarkupLayout, WrapsAtWhiteSpaceAndDropsIt) {
  EXPECT_EQ(layOut(100, {"hello world foo bar"}),
            (Draws{"[hello] 0,0,50,15 #0", "[world foo] 0,15,90,30 #1", "[bar] 0,30,30,45 #2"}));
  // Several blanks at the wrap point go too, a line feed among them included.
  EXPECT_EQ(layOut(60, {"abcdef   \nx"}), (Draws{"[abcdef] 0,0,60,15 #0", "[x] 0,15,10,30 #1"}));
}

// Blanks that follow a line feed are indentation and are drawn, unlike those at a wrap point. An
// empty line still gives an empty piece and takes up 15 pixels of height.
TEST(MarkupLayout, WhiteSpaceAfterLineFeedStays) {
  EXPECT_EQ(layOut(100, {"ab\n  cd\n\nx"}), (Draws{"[ab] 0,0,20,15 #0", "[  cd] 0,15,40,30 #1",
                                                   "[] 0,30,0,45 #2", "[x] 0,45,10,60 #3"}));
}

// 60 and 80 pixels do not fit in 100. The second run fits on a line of its own, so it moves there
// whole instead of being split at the edge.
TEST(MarkupLayout, WordThatDoesNotFitAfterOthersMovesToNextLine) {
  EXPECT_EQ(layOut(100, {"abcdef", "ghijklmn"}),
            (Draws{"[abcdef] 0,0,60,15 #0", "[ghijklmn] 0,15,80,30 #1"}));
  // A leading blank before the moved word is dropped.
  EXPECT_EQ(layOut(100, {"abcdef", " ghijklmn"}),
            (Draws{"[abcdef] 0,0,60,15 #0", "[ghijklmn] 0,15,80,30 #1"}));
}

// With no blank to break at, 35 pixels take three characters per line.
TEST(MarkupLayout, LongWordBreaksBetweenCharacters) {
  EXPECT_EQ(layOut(35, {"abcdefgh"}),
            (Draws{"[abc] 0,0,30,15 #0", "[def] 0,15,30,30 #1", "[gh] 0,30,20,45 #2"}));
  // Two-byte characters are never split, and nothing is lost.
  const std::string word = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  // Two characters fit in 25 pixels, so pieces of four, four and two bytes are expected. An even
  // length and a leading c3 show that no character was cut.
  Laid t(25, {word.c_str()});
  std::string all;
  for (const std::string& d : t.r.draws) {
    std::string text = d.substr(1, d.find(']') - 1);
    EXPECT_EQ(text.size() % 2, 0u) << d;
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xc3) << d;
    all += text;
  }
  EXPECT_EQ(all, word);
  EXPECT_LE(t.l.extentRight(), 25);
}

// Layout has to stop here, as breaking again could never make room for a character. The line it
// was on still counts.
TEST(MarkupLayout, NothingMoreWhenNotOneCharacterFits) {
  Laid t(5, {"abc"});
  EXPECT_EQ(t.r.draws, Draws{});
  EXPECT_EQ(t.l.lineCount(), 1);
}

// Indents of 2 and 1 come out as 30 and 15 pixels with this renderer. The second paragraph starts
// at 20, one line plus the spacing, and a link without text shows its URL.
TEST(MarkupLayout, ParagraphsAndIndents) {
  FixedRenderer r;
  Layout l(r, 200);
  l.beginParagraph(0, 0, 0);
  l.text(Style(), "first");
  l.endParagraph(false);
  l.beginParagraph(0, 2, 1);
  l.link(Style(), "https://u.test/", nullptr);
  l.text(Style(), " and some more words");
  l.endParagraph(true);
  l.end();
  EXPECT_EQ(r.draws,
            (Draws{"[first] 0,0,50,15 #0", "https://u.test/ [https://u.test/] 30,20,180,35 #1",
                   "[and some more] 30,35,160,50 #2", "[words] 30,50,80,65 #3"}));
  // Lines end at 200 - 15: " and" no longer fits after the link.
  EXPECT_EQ(r.events,
            (std::vector<std::string>{"begin", "style -", "end 0 0", "begin",
                                      "style https://u.test/", "style -", "end 30 15", "done"}));
  EXPECT_EQ(l.paragraphCount(), 2);
  EXPECT_EQ(l.lineCount(), 4);
  EXPECT_EQ(l.extentRight(), 180);
  EXPECT_EQ(l.extentBottom(), 65);
}

TEST(MarkupLayout, HugeIndentsSaturate) {
  FixedRenderer r;
  Layout l(r, 100);
  l.beginParagraph(0, 1e30f, -1e30f);
  l.text(Style(), "abc");
  l.beginParagraph(0, std::numeric_limits<float>::quiet_NaN(), 0);
  // A NaN indent acts as none: the text starts at the left edge.
  l.text(Style(), "abc");
  // The first paragraph drew nothing, so its last line adds no height.
  EXPECT_EQ(r.draws, Draws{"[abc] 0,5,30,20 #1"});
}

TEST(MarkupLayout, LearnsTheWidthPerByte) {
  FixedRenderer r;
  Layout l(r, 300);
  l.beginParagraph(0, 0, 0);
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  l.text(Style(), words.c_str());
  // 300 pixels hold 30 characters. Six words with their inner blanks take 29, so 40 words fill
  // seven lines.
  EXPECT_DOUBLE_EQ(l.bytesWidth(), 10.0);
  ASSERT_EQ(r.draws.size(), 7u);
  EXPECT_EQ(r.draws[0].substr(0, 7), "[word w");
  // Estimates from the learnt width keep measuring to a few calls per line.
  EXPECT_LT(r.measures, 7 * 6);
}

TEST(MarkupLayout, LaysOutParsedMarkup) {
  FixedRenderer r;
  Layout l(r, 100);
  ASSERT_TRUE(plat::Markup::parser().parse(
      "<div>Visit <a href=\"https://e.test/\">our site</a></div>next", &l));
  // "Visit our" takes 90 of 100 pixels, so the link wraps inside its text, and both pieces carry
  // the URL. "next" starts at 35: two lines of 15 and the spacing of 5.
  EXPECT_EQ(r.draws, (Draws{"[Visit ] 0,0,60,15 #0", "https://e.test/ [our] 60,0,90,15 #0",
                            "https://e.test/ [site] 0,15,40,30 #1", "[next] 0,35,40,50 #2"}));
}

}  // namespace
