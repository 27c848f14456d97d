// Styled text from markup, measured on Pango's cairo font map: no display.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

#include "TestFonts.h"
#include "plat/Markup.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/AttrStringMarkup.h"

namespace {

using plat::Markup::Style;
using ui::AttrString;
using ui::AttrStringMarkup;

// Writes a line break as a backslash and an "n", so that a run holding only a break can be read in
// the expected strings: an "a" and a break come out as three characters. Other bytes pass
// unchanged, which keeps UTF-8 sequences whole.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Each stretch of the text with its font, colour and underline:
// "[text] font #rrggbb u; ".
std::string runs(const AttrString& s) {
  std::string out;
  if (s.isNull() || s.length() == 0) return out;
  // The iterator is this function's to destroy; it walks the string's own list, which must not
  // change until then.
  PangoAttrIterator* it = pango_attr_list_get_iterator(s.attributes());
  do {
    gint start = 0, end = 0;
    pango_attr_iterator_range(it, &start, &end);
    // Pango's last range is open-ended, so a range that starts at or past the end of the text
    // stops the walk, and one that reaches over the end is cut to it. For "x" the ranges are 0-1
    // and then an open one from 1, which is not shown.
    if (start >= s.length()) break;
    end = std::min(end, s.length());
    out += "[" +
           shown(s.utf8().substr(static_cast<size_t>(start), static_cast<size_t>(end - start))) +
           "]";
    // A null answer means that no such attribute covers this stretch. That part is then left out
    // of the output, so a missing font or colour shows up as a difference.
    if (auto* f = reinterpret_cast<PangoAttrFontDesc*>(
            pango_attr_iterator_get(it, PANGO_ATTR_FONT_DESC))) {
      gchar* d = pango_font_description_to_string(f->desc);
      out += std::string(" ") + d;
      g_free(d);
    }
    if (auto* c =
            reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND))) {
      // "#", six digits and the closing NUL fill the eight bytes exactly. Pango's channels have 16
      // bits, and the shift keeps the upper eight: 0xffff becomes ff.
      char hex[8];
      snprintf(hex, sizeof hex, "#%02x%02x%02x", c->color.red >> 8, c->color.green >> 8,
               c->color.blue >> 8);
      out += std::string(" ") + hex;
    }
    // Only the presence of the attribute is noted, not its kind.
    if (pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE)) out += " u";
    out += "; ";
  } while (pango_attr_iterator_next(it));
  pango_attr_iterator_destroy(it);
  return out;
}

// Each paragraph run as "start-end alignment firstIndent indent tailIndent; ". The alignment
// indexes kAlign, so the names must stand in the order of the enum's values, and a new value needs
// a name here. %g prints 26.0 as 26.
std::string paragraphs(const AttrString& s) {
  static const char* kAlign[] = {"left", "centre", "right", "justified"};
  std::string out;
  for (const AttrString::ParagraphRun& p : s.paragraphs()) {
    char line[96];
    snprintf(line, sizeof line, "%d-%d %s %g %g %g; ", p.start, p.end,
             kAlign[static_cast<int>(p.style.alignment)], p.style.firstLineHeadIndent,
             p.style.headIndent, p.style.tailIndent);
    out += line;
  }
  return out;
}

// Each link as "start-end url 'tooltip'; ", with the end one past the link's last byte.
std::string links(const AttrString& s) {
  std::string out;
  for (const AttrString::Link& l : s.links())
    out += std::to_string(l.start) + "-" + std::to_string(l.end) + " " + l.url + " '" + l.tooltip +
           "'; ";
  return out;
}

class AttrStringTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, because fontconfig reads the variable when it
  // loads its configuration.
  static void SetUpTestSuite() { uitest::useTestFonts(); }
  // The size the examples count with.
  void SetUp() override { ui::setDefaultFont("DejaVu Sans", 13); }
};

// Each row holds the complete output of the helpers above, so a superfluous run, paragraph or link
// fails as well as a missing one. Offsets count in the plain text, after tags are removed and
// entities decoded.
TEST_F(AttrStringTest, MarkupBecomesRunsParagraphsAndLinks) {
  plat::DString escaped;
  // Declared outside the table because a row keeps a pointer into it; it has to outlive the loop.
  plat::Markup::escape(escaped, "<b>&amp; \"quoted\"");
  struct Case {
    const char* markup;
    const char* text;
    const char* runs;
    const char* paragraphs;
    const char* links;
  } cases[] = {
      {"plain", "plain", "[plain] DejaVu Sans 13 #000000; ", "0-5 left 0 0 0; ", ""},
      {"<b><i>x</i></b>", "x", "[x] DejaVu Sans Bold Italic 13 #000000; ", "0-1 left 0 0 0; ", ""},
      {"<span style=\"font-weight:500\">m</span>", "m", "[m] DejaVu Sans Medium 13 #000000; ",
       "0-1 left 0 0 0; ", ""},
      // 150 % is size 180: 13 x 180 / 120 = 19.5, rounded to 20.
      {"<span style=\"font-size:150%\">big</span>", "big", "[big] DejaVu Sans 20 #000000; ",
       "0-3 left 0 0 0; ", ""},
      {"<u>under</u>", "under", "[under] DejaVu Sans 13 #000000 u; ", "0-5 left 0 0 0; ", ""},
      {"<span style=\"color:#123456\">c</span>", "c", "[c] DejaVu Sans 13 #123456; ",
       "0-1 left 0 0 0; ", ""},
      // An unknown colour falls back to the text colour.
      {"<span style=\"color:nosuch\">n</span>", "n", "[n] DejaVu Sans 13 #000000; ",
       "0-1 left 0 0 0; ", ""},
      // A link's run has the link's underline, and its colour only when
      // someone knows one ("linkText" comes with the theme's colours).
      {"see <a href=\"https://example.com/x\">the site</a>", "see the site",
       "[see ] DejaVu Sans 13 #000000; [the site] DejaVu Sans 13 u; ", "0-12 left 0 0 0; ",
       "4-12 https://example.com/x 'the site'; "},
      {"<a href=\"https://e.com/\" style=\"color:#ff0000;font-weight:700\">red</a>", "red",
       "[red] DejaVu Sans Bold 13 #ff0000 u; ", "0-3 left 0 0 0; ", "0-3 https://e.com/ 'red'; "},
      // A line break, then a half-height one between paragraphs; the
      // paragraph style stays on the paragraph's own text.
      {"<div>one</div><div style=\"text-align:right\">two</div>", "one\n\ntwo",
       "[one] DejaVu Sans 13 #000000; [\\n] DejaVu Sans 13 #000000; [\\n] DejaVu Sans 6.5; "
       "[two] DejaVu Sans 13 #000000; ",
       "0-3 left 0 0 0; 5-8 right 0 0 0; ", ""},
      // Paddings count in the paragraph's font size.
      {"<div style=\"padding-left:2;padding-right:1;text-align:center\">pad</div>", "pad",
       "[pad] DejaVu Sans 13 #000000; ", "0-3 centre 26 26 13; ", ""},
      {"a<br/>b", "a\nb", "[a\\n] DejaVu Sans 13 #000000; [b] DejaVu Sans 13 #000000; ",
       "0-3 left 0 0 0; ", ""},
      {escaped.c_str(), "<b>&amp; \"quoted\"", "[<b>&amp; \"quoted\"] DejaVu Sans 13 #000000; ",
       "0-17 left 0 0 0; ", ""},
      {"", "", "", "", ""},
      // Bad markup is logged and shows nothing.
      {"<b>open", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    AttrStringMarkup s(c.markup);
    // Empty markup and markup that cannot be parsed both give a string that exists but has no
    // text, which is different from a null string.
    EXPECT_FALSE(s.isNull());
    EXPECT_EQ(s.utf8(), c.text);
    EXPECT_EQ(runs(s), c.runs);
    EXPECT_EQ(paragraphs(s), c.paragraphs);
    EXPECT_EQ(links(s), c.links);
  }
  EXPECT_EQ(AttrStringMarkup(nullptr).utf8(), "");
}

// Covers how a style's size and weight turn into a Pango font: the size is scaled from the
// default, with 120 as 100 %, and the weight goes to a full hundred.
TEST_F(AttrStringTest, FontsForStylesTakeTheDesktopFontsSizeAndTheStylesWeight) {
  auto text = [](const ui::FontDesc& f) {
    gchar* d = pango_font_description_to_string(f.get());
    std::string s = d;
    g_free(d);
    return s;
  };
  EXPECT_EQ(text(ui::fontForStyle(Style())), "DejaVu Sans 13");
  EXPECT_EQ(text(ui::fontForStyle(Style())), text(ui::systemFont(0)));
  EXPECT_EQ(text(ui::fontForStyle(Style(Style::kItalic, 120, 700))), "DejaVu Sans Bold Italic 13");
  EXPECT_EQ(text(ui::fontForStyle(Style(0, 180, 400))), "DejaVu Sans 20");
  EXPECT_EQ(text(ui::fontForStyle(Style(0, 60, 400))), "DejaVu Sans 7");  // 6.5 rounds up
  EXPECT_EQ(text(ui::systemFont(0, true)), "DejaVu Sans Bold 13");
  struct {
    int32_t weight;
    int expected;
  } weights[] = {{50, 100},  {100, 100}, {149, 100}, {150, 200},
                 {300, 300}, {550, 600}, {700, 700}, {1000, 900}};
  // Weights go to the nearest hundred, halves upwards, and stay within 100 and 900: 149 gives 100,
  // 150 gives 200, and 1000 is held at 900. The temporary font lives until the end of the whole
  // expression, so the pointer from get() is good for the call.
  for (const auto& w : weights) {
    SCOPED_TRACE(w.weight);
    EXPECT_EQ(pango_font_description_get_weight(ui::fontForStyle(Style(0, 120, w.weight)).get()),
              w.expected);
  }
  // The desktop's size counts in whole points.
  ui::setDefaultFont(nullptr, 13.9f);
  // 13.9 counts as 13, and 13 x 180 / 120 = 19.5 gives 20. Scaling 13.9 itself would give 20.85
  // and so 21.
  EXPECT_EQ(ui::pointSizeFor(180), 20);
  ui::setDefaultFont(nullptr, 13);

  // The font map finds the face without a display.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  // The context and the font are released below; the default font map belongs to Pango and is not.
  PangoContext* context = pango_font_map_create_context(map);
  PangoFont* font =
      pango_font_map_load_font(map, context, ui::fontForStyle(Style(0, 120, 700)).get());
  ASSERT_NE(font, nullptr);
  // Describes the face that was really loaded, not the one asked for, so a substitute family or
  // weight is noticed.
  PangoFontDescription* got = pango_font_describe(font);
  EXPECT_STREQ(pango_font_description_get_family(got), "DejaVu Sans");
  EXPECT_EQ(pango_font_description_get_weight(got), PANGO_WEIGHT_BOLD);
  pango_font_description_free(got);
  g_object_unref(font);
  g_object_unref(context);
}

// Keeps apart a null string, which has no text at all, and an empty one, then goes through the
// setters that act on the whole text and through append.
TEST_F(AttrStringTest, WholeStringOperationsAndHolders) {
  EXPECT_TRUE(AttrString().isNull());
  EXPECT_TRUE(AttrString(nullptr).isNull());
  EXPECT_TRUE(AttrString(nullptr, Style(), "contentText").isNull());
  AttrString empty("");
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.paragraphStyle(), ui::ParagraphStyle());
  EXPECT_EQ(empty.attribute(PANGO_ATTR_FONT_DESC), nullptr);

  // Size 0 stands for the default size, here 13. In the next line the null end pointer means that
  // the text runs to its NUL.
  EXPECT_EQ(runs(AttrString("a", true, 0)), "[a] DejaVu Sans 13; ");
  EXPECT_EQ(runs(AttrString("ab", nullptr, true, 9)), "[ab] DejaVu Sans 9; ");
  // An end pointer takes part of the text; a NUL ends it anyway.
  const char text[] = "head\0tail";
  EXPECT_EQ(AttrString(text, text + 2, false, 0).utf8(), "he");
  // The end pointer lies behind "tail", nine bytes in, yet the text stops at the NUL after four.
  EXPECT_EQ(AttrString(text, text + sizeof text - 1, false, 0).utf8(), "head");
  // The byte 0xff never occurs in UTF-8. The checks ask for valid text with its good beginning
  // kept, and leave open what replaces the byte.
  const std::string repaired = AttrString("ok \xff end").utf8();
  EXPECT_TRUE(g_utf8_validate(repaired.c_str(), -1, nullptr)) << repaired;
  EXPECT_EQ(repaired.substr(0, 3), "ok ");

  AttrString s("Docs", true, 0);
  s.setBoldFontSize(0);
  s.setLink("https://docs.example/", "Open the docs", "#00ff00");
  EXPECT_EQ(runs(s), "[Docs] DejaVu Sans Bold 13 #00ff00 u; ");
  EXPECT_EQ(links(s), "0-4 https://docs.example/ 'Open the docs'; ");
  // A link covers its start but not its end: for 0-4, offset 3 is still inside and 4 is outside.
  ASSERT_NE(s.linkAt(3), nullptr);
  EXPECT_EQ(s.linkAt(4), nullptr);
  auto* font = reinterpret_cast<const PangoAttrFontDesc*>(s.attribute(PANGO_ATTR_FONT_DESC));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(pango_font_description_get_weight(font->desc), PANGO_WEIGHT_BOLD);

  // Paragraph settings keep each other.
  s.setIndent(5);
  s.setAlignment(ui::TextAlign::kCentre);
  s.setLineBreakMode(ui::LineBreak::kTruncateTail);
  s.setLineSpacing(2);
  // setIndent(5) sets both the first line's indent and that of the other lines, hence 5 twice; the
  // tail indent stays 0.
  EXPECT_EQ(s.paragraphStyle(),
            (ui::ParagraphStyle{ui::TextAlign::kCentre, 5, 5, 0, 2, ui::LineBreak::kTruncateTail}));

  // Appending moves the other's ranges along.
  AttrString whole("Read ", true, 20);
  // "Read " has five bytes, so the link and the paragraph at 0-4 move to 5-9. The first five bytes
  // have no paragraph run of their own and get none by appending.
  whole.append(s);
  EXPECT_EQ(runs(whole), "[Read ] DejaVu Sans 20; [Docs] DejaVu Sans Bold 13 #00ff00 u; ");
  EXPECT_EQ(links(whole), "5-9 https://docs.example/ 'Open the docs'; ");
  EXPECT_EQ(paragraphs(whole), "5-9 centre 5 5 0; ");
  // An empty holder becomes the other's copy.
  AttrString none;
  none.append(whole);
  EXPECT_EQ(runs(none), runs(whole));
}

// A plain TEST, as no font is needed. The statement runs in a child process, which has to die with
// a message on stderr that matches "text".
TEST(AttrStringDeathTest, TheStyledFormNeedsText) {
  EXPECT_DEATH(AttrString(nullptr, nullptr, Style(), nullptr), "text");
}

TEST_F(AttrStringTest, ALayoutMeasuresWithoutADisplayAndTheGapIsHalfALine) {
  AttrStringMarkup two("<div>one</div><div>two</div>");
  PangoLayout* layout = ui::makeLayout(two);
  // The text is "one", an empty line and "two"; the empty line in the middle is the gap between
  // the paragraphs.
  ASSERT_EQ(pango_layout_get_line_count(layout), 3);
  PangoRectangle first, gap;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &first);
  pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 1), nullptr, &gap);
  EXPECT_GT(gap.height, 0);
  // The gap's font is 6.5 against 13, nominally half the height. Three quarters leaves room for
  // rounded font metrics.
  EXPECT_LT(gap.height, first.height * 3 / 4);
  g_object_unref(layout);

  // Creates and releases a layout for each call and gives its width in whole pixels. The checks
  // compare widths with each other, so they don't depend on exact glyph sizes.
  auto width = [](const char* markup) {
    PangoLayout* l = ui::makeLayout(AttrStringMarkup(markup));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    g_object_unref(l);
    return w;
  };
  EXPECT_GT(width("Wide"), 20);
  EXPECT_GT(width("<b>Wide</b>"), width("Wide"));
  // Twice the font size should be about twice as wide; one and a half times allows for rounding
  // and hinting.
  EXPECT_GT(width("<span style=\"font-size:200%\">Wide</span>"), width("Wide") * 3 / 2);
}

}  // namespace
