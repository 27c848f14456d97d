/*
 * Checks the markup parser, the functions that write markup, and the stripping of markup and
 * mnemonics. The parser can be used in two ways: parse reports paragraphs, runs and the end to a
 * Handler and returns false on bad markup, while parseParagraphs fills a vector and throws.
 * Recorder turns the handler calls into strings that can be compared as a list; the helpers
 * paragraphs and failure wrap the throwing form. The writers append to a DString, and one test
 * feeds their output back to the parser to show that the two sides agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "plat/Exception.h"
#include "plat/Markup.h"

namespace {

using plat::DString;
using plat::Markup::Paragraph;
using plat::Markup::Style;

// Writes every handler call as one line.
class Recorder : public plat::Markup::Handler {
 public:
  // One entry per handler call, in call order, so comparing the vector also checks the sequence.
  std::vector<std::string> calls;

  void beginParagraph(int32_t alignment, float left, float right) override {
    char buf[96];
    snprintf(buf, sizeof buf, "begin %d %g %g", alignment, left, right);
    calls.push_back(buf);
  }
  void endParagraph(bool last) override { calls.push_back(last ? "end last" : "end"); }
  void text(const Style& style, const char* text) override {
    calls.push_back("text " + describe(style) + " [" + text + "]");
  }
  void link(const Style& style, const char* url, const char* text) override {
    calls.push_back("link " + describe(style) + " " + url + " [" + (text ? text : "(null)") + "]");
  }
  void end() override { calls.push_back("done"); }

  // Writes flags/size/weight, then the colours if set; the default style reads "0/120/400". In the
  // flags, 1 is italic, 2 underline and 4 a link, so italic and underlined text gives 3.
  static std::string describe(const Style& s) {
    char buf[64];
    snprintf(buf, sizeof buf, "%u/%d/%d", s.flags, s.size, s.weight);
    std::string out = buf;
    if (s.colour) out += std::string("/") + s.colour.get();
    if (s.background) out += std::string("/bg:") + s.background.get();
    return out;
  }
};

std::vector<Paragraph> paragraphs(const char* markup) {
  std::vector<Paragraph> out;
  plat::Markup::parser().parseParagraphs(markup, out);
  return out;
}

// Returns the message of the exception, so that a test can compare the exact text; markup that is
// accepted gives "(no error)".
std::string failure(const char* markup) {
  try {
    paragraphs(markup);
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "(no error)";
}

// The comment must not split the text: both halves end up in a single run.
TEST(Markup, CommentBetweenTextsJoinsThem) {
  auto p = paragraphs("a<!-- note -->b");
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].runs.size(), 1u);
  EXPECT_STREQ(p[0].runs[0].text.c_str(), "ab");
}

// Blanks are kept as written, the double one and the trailing one included, and the entity is
// decoded.
TEST(Markup, PlainTextIsOneParagraphInTheDefaultStyle) {
  Recorder r;
  ASSERT_TRUE(plat::Markup::parser().parse("Hello  &amp; bye ", &r));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"begin 0 0 0", "text 0/120/400 [Hello  & bye ]",
                                               "end last", "done"}));
}

// Null counts as empty text. The handler still gets its end call, so it can rely on that call even
// when there is no paragraph.
TEST(Markup, EmptyTextGivesNoParagraphButEnds) {
  for (const char* markup : {"", static_cast<const char*>(nullptr)}) {
    Recorder r;
    ASSERT_TRUE(plat::Markup::parser().parse(markup, &r));
    EXPECT_EQ(r.calls, std::vector<std::string>{"done"});
  }
  // Without a handler the markup is just checked.
  EXPECT_TRUE(plat::Markup::parser().parse("<b>x</b>", nullptr));
}

TEST(Markup, DivsSplitParagraphs) {
  auto p = paragraphs("one<div>two</div>three");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_STREQ(p[0].runs[0].text.c_str(), "one");
  EXPECT_STREQ(p[1].runs[0].text.c_str(), "two");
  EXPECT_STREQ(p[2].runs[0].text.c_str(), "three");

  // An empty div does give a paragraph, one without runs, whereas empty text gives none.
  p = paragraphs("<div></div>");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].runs.empty());
}

// Values are read without regard to case or surrounding blanks, and an indent may have the unit em
// or none. Alignment is 1 for center, 2 for right and 3 for justify; an unknown word such as
// "middle" falls back to 0.
TEST(Markup, DivStyleSetsAlignmentIndentsAndRunStyle) {
  auto p = paragraphs(
      "<div style=\"text-align: Center ;padding-left:1.5em; padding-right:2;color:red\">x</div>"
      "<div style=\"text-align:right\">r</div><div style=\"text-align:justify\">j</div>"
      "<div style=\"text-align:middle\">m</div>");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].alignment, 1);
  EXPECT_FLOAT_EQ(p[0].leftIndent, 1.5f);
  EXPECT_FLOAT_EQ(p[0].rightIndent, 2.0f);
  EXPECT_STREQ(p[0].runs[0].style.colour.get(), "red");
  EXPECT_EQ(p[1].alignment, 2);
  EXPECT_EQ(p[2].alignment, 3);
  EXPECT_EQ(p[3].alignment, 0);
  // The colour belonged to its div only.
  EXPECT_FALSE(p[1].runs[0].style.colour);
}

// The outer paragraph has no text yet when the inner div opens, so the inner div adds its indent
// to that paragraph instead of starting another.
TEST(Markup, NestedDivInEmptyParagraphKeepsOuterSettings) {
  auto p =
      paragraphs("<div style=\"text-align:right\"><div style=\"padding-left:2\">x</div>y</div>");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].alignment, 2);
  EXPECT_FLOAT_EQ(p[0].leftIndent, 2.0f);
  // After the inner div the rest is a new, plain paragraph.
  EXPECT_EQ(p[1].alignment, 0);
  EXPECT_STREQ(p[1].runs[0].text.c_str(), "y");
}

// Closing an element brings back the style from before it: the weight returns to 400 after the
// bold text while the span's colour lasts until the span closes.
TEST(Markup, BoldInsideColouredSpan) {
  Recorder r;
  ASSERT_TRUE(plat::Markup::parser().parse(
      "<span style=\"color:#ff0000\"><b>bold</b> plain</span> after", &r));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"begin 0 0 0", "text 0/120/700/#ff0000 [bold]",
                                               "text 0/120/400/#ff0000 [ plain]",
                                               "text 0/120/400 [ after]", "end last", "done"}));
}

// The innermost span's font-style:normal clears both flag bits, 3 to 0, but the inherited weight
// and background stay.
TEST(Markup, InlineElementsAndFontAttributes) {
  Recorder r;
  ASSERT_TRUE(plat::Markup::parser().parse(
      "<i>i</i><u>u</u><font color=\"blue\" size=\"90pt\">f</font>"
      "<span style=\"font-style:italic;text-decoration:underline;background-color:#000;"
      "font-weight:600\">s<span style=\"font-style:normal\">n</span></span>",
      &r));
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"begin 0 0 0", "text 1/120/400 [i]", "text 2/120/400 [u]",
                                      "text 0/90/400/blue [f]", "text 3/120/600/bg:#000 [s]",
                                      "text 0/120/600/bg:#000 [n]", "end last", "done"}));
}

// The anchor's own style applies to the link run, with flag 4 added, and ends with it. The entity
// in the address is decoded, so the handler gets a plain "&".
TEST(Markup, LinksBecomeLinkRuns) {
  Recorder r;
  ASSERT_TRUE(plat::Markup::parser().parse(
      "see <a href=\"https://example.org/?a=1&amp;b=2\" style=\"color:green\">site</a>.", &r));
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"begin 0 0 0", "text 0/120/400 [see ]",
                                      "link 4/120/400/green https://example.org/?a=1&b=2 [site]",
                                      "text 0/120/400 [.]", "end last", "done"}));
  // Only direct text of the anchor links.
  auto p = paragraphs("<a href=\"u\"><b>t</b></a>");
  ASSERT_EQ(p[0].runs.size(), 1u);
  EXPECT_FALSE(p[0].runs[0].link);
  EXPECT_EQ(p[0].runs[0].style.weight, 700);
}

TEST(Markup, BadMarkupIsRefused) {
  EXPECT_EQ(failure("<a>t</a>"), "Invalid hyperlink spec!");
  EXPECT_EQ(failure("<p>t</p>"), "Unexpected tag p");
  EXPECT_EQ(failure("<b class=\"x\">t</b>"), "Unexpected attribute (class = x)");
  EXPECT_EQ(failure("x<!-- note -->"), "Unexpected node type 3");
  EXPECT_EQ(failure("<![CDATA[x]]>"), "Unexpected node type 3");
  // What the XML reader calls a warning is enough to refuse the markup.
  EXPECT_EQ(failure("<b>open"), "XML error 3:40 Warning: Unmatched end tag");
  EXPECT_EQ(failure("a <"), "XML error 3:31 Error: Missing start tag name");
}

// The faulty tag comes after valid text, yet the handler hears nothing, not even the end call:
// calls are delivered once the whole markup has been accepted.
TEST(Markup, BadMarkupIsLoggedAndDeliversNothing) {
  plat::test::LogCapture capture("MarkupParser");
  Recorder r;
  EXPECT_FALSE(plat::Markup::parser().parse("ok<div>x</div><p>bad</p>", &r));
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(capture.textsFrom("MarkupParser"),
            std::vector<std::string>{
                "Invalid markup (Unexpected tag p): ### ok<div>x</div><p>bad</p> ###"});
}

// A break becomes a line feed at the end of the run before it, in that run's style, even when the
// run's element is already closed, as with "c". The first break has no run before it and makes one
// of its own in the default style. Text after a break starts a new run.
TEST(Markup, LineBreaks) {
  auto p = paragraphs("<br/>a<br/>b<b>c</b><br/>");
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].runs.size(), 4u);
  EXPECT_STREQ(p[0].runs[0].text.c_str(), "\n");
  EXPECT_TRUE(p[0].runs[0].style.isDefault());
  EXPECT_STREQ(p[0].runs[1].text.c_str(), "a\n");
  EXPECT_STREQ(p[0].runs[2].text.c_str(), "b");
  EXPECT_STREQ(p[0].runs[3].text.c_str(), "c\n");
  EXPECT_EQ(p[0].runs[3].style.weight, 700);
}

// Sizes are written as a percentage of the default 120, rounded: 140 gives 116.67, so 117%. The
// sign of a negative size is kept.
TEST(Markup, StyleText) {
  EXPECT_EQ(std::string(plat::Markup::styleText(Style()).get()), "font-size:100%;font-weight:400;");
  Style s(3, 140, 700, "red", "#fff");
  EXPECT_EQ(std::string(plat::Markup::styleText(s).get()),
            "font-size:117%;font-weight:700;font-style:italic;text-decoration:underline;"
            "color:red;background-color:#fff;");
  EXPECT_EQ(std::string(plat::Markup::styleText(Style(0, -140, 400)).get()),
            "font-size:-117%;font-weight:400;");
}

// A percentage is taken of 120, so 117% gives 140.4 and reads as 140. A bare number is the size
// itself, and an unreadable size leaves the default.
TEST(Markup, FontSizesAndWeightsRead) {
  struct Case {
    const char* style;
    int size;
    int weight;
  } cases[] = {
      {"font-size:117%", 140, 400}, {"font-size:150%", 180, 400}, {"font-size:12", 12, 400},
      {"font-size:big", 120, 400},  {"font-weight:bold", 120, 0}, {"font-weight:300", 120, 300},
  };
  for (const Case& c : cases) {
    // The style text contains percent signs, so it is passed as an argument and not as part of the
    // format.
    DString m("<span style=\"%s\">x</span>", c.style);
    auto p = paragraphs(m.c_str());
    ASSERT_EQ(p.size(), 1u) << c.style;
    EXPECT_EQ(p[0].runs[0].style.size, c.size) << c.style;
    EXPECT_EQ(p[0].runs[0].style.weight, c.weight) << c.style;
  }
}

// The writers append, which is why out is cleared between the cases; escaping a null text adds
// nothing.
TEST(Markup, WritersEscapeAndWrap) {
  DString out;
  plat::Markup::escape(out, "a<b>&\"'");
  plat::Markup::escape(out, nullptr);
  EXPECT_STREQ(out.c_str(), "a&lt;b&gt;&amp;&quot;&apos;");

  out.clear();
  // 0xff can't occur in UTF-8, so it is replaced by U+FFFD, the bytes ef bf bd, and the output
  // stays valid.
  plat::Markup::escape(out, "bad\xff");
  EXPECT_STREQ(out.c_str(), "bad\xef\xbf\xbd");

  out.clear();
  // colourSpan takes finished markup and does not escape it, while colourSpanText takes plain text
  // and does. With no colour and the default size no span is written.
  plat::Markup::colourSpan(out, "<b>x</b>", nullptr, 120);
  EXPECT_STREQ(out.c_str(), "<b>x</b>");
  out.clear();
  plat::Markup::colourSpanText(out, "a&b", "red", 120);
  EXPECT_STREQ(out.c_str(),
               "<span style=\"font-size:100%;font-weight:400;color:red;\">a&amp;b</span>");
  out.clear();
  plat::Markup::bold(out, "<x>", nullptr, 140);
  EXPECT_STREQ(out.c_str(),
               "<span style=\"font-size:117%;font-weight:400;\"><b>&lt;x&gt;</b></span>");
  out.clear();
  plat::Markup::spanText(out, "t", Style());
  EXPECT_STREQ(out.c_str(), "t");

  out.clear();
  Style italic(1, 120, 400);
  plat::Markup::divStart(out, 1, nullptr);
  plat::Markup::divStart(out, 2, &italic);
  // A number outside the known alignments is written like 3, as justify.
  plat::Markup::divStart(out, 7, nullptr);
  EXPECT_STREQ(out.c_str(),
               "<div style=\"text-align:center\">"
               "<div style=\"text-align:right;font-size:100%;font-weight:400;font-style:italic;\">"
               "<div style=\"text-align:justify\">");

  out.clear();
  // Without a text the address is shown instead, so it is escaped twice over: once as the
  // attribute and once as the content.
  plat::Markup::link(out, nullptr, "http://a/?x=1&y=2", "#00f");
  EXPECT_STREQ(out.c_str(),
               "<a href=\"http://a/?x=1&amp;y=2\" style=\"color:#00f\">http://a/?x=1&amp;y=2</a>");
  out.clear();
  // linkStyled writes the style even when it is the default one, unlike spanText above.
  plat::Markup::linkStyled(out, "t", "u", Style());
  EXPECT_STREQ(out.c_str(), "<a href=\"u\" style=\"font-size:100%;font-weight:400;\">t</a>");
}

// The size survives the rounding both ways: 140 is written as 117%, which reads back as 140.4 and
// so 140. The div's closing tag is added by hand, as divStart writes just the opening one.
TEST(Markup, WrittenMarkupReadsBack) {
  DString m;
  Style s(2, 140, 700, "#123456");
  plat::Markup::divStart(m, 1, nullptr);
  plat::Markup::spanText(m, "a<b", s);
  plat::Markup::link(m, "here", "https://x.test/", nullptr);
  m.append("</div>");
  auto p = paragraphs(m.c_str());
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].alignment, 1);
  ASSERT_EQ(p[0].runs.size(), 2u);
  EXPECT_STREQ(p[0].runs[0].text.c_str(), "a<b");
  EXPECT_TRUE(p[0].runs[0].style == s);
  EXPECT_STREQ(p[0].runs[1].link.get(), "https://x.test/");
  EXPECT_EQ(p[0].runs[1].style.flags, Style::kLink);
}

// Paragraph ends add nothing, so "ab" and "c" of two divs run together; the line feed comes from
// the br. Refused markup leaves an empty string.
TEST(Markup, StripperKeepsTextAndLineBreaksOnly) {
  plat::Markup::Stripper s("<div>a<b>b</b></div><div>c<br/>d <a href=\"u\">link</a></div>");
  EXPECT_STREQ(s.c_str(), "abc\nd link");

  plat::Markup::Stripper bad("<p>x</p>");
  EXPECT_STREQ(bad.c_str(), "");

  // Stripper is a handler too and can be called directly; a link without text adds its address.
  plat::Markup::Stripper direct("");
  direct.text(Style(0, 120, 700), "bold");
  direct.link(Style(), "https://u.test/", nullptr);
  EXPECT_STREQ(direct.c_str(), "boldhttps://u.test/");
}

// The text is edited in place. "&" marks the next character, "&&" stands for one "&", and a lone
// "&" at the end is dropped. The first mark wins: in "&a&b" the second is removed but not
// reported. The position is a byte offset in the stripped text, so it is 2 after the two-byte
// first letter, while the mnemonic is a whole code point, 0xe9.
TEST(Markup, StripMnemonic) {
  struct Case {
    const char* label;
    const char* stripped;
    uint32_t mnemonic;
    int position;
  } cases[] = {
      {"&File", "File", 'F', 0},
      {"Save &As", "Save As", 'A', 5},
      {"Fish && Chips", "Fish & Chips", 0, -1},
      {"End&", "End", 0, -1},
      {"&a&b", "ab", 'a', 0},
      {"&&&x", "&x", 'x', 1},
      {"\xc3\xa9&\xc3\xa9t\xc3\xa9", "\xc3\xa9\xc3\xa9t\xc3\xa9", 0xe9, 2},
  };
  for (const Case& c : cases) {
    DString label("%s", c.label);
    int position = -1;
    EXPECT_EQ(plat::stripMnemonic(label.buf(), &position), c.mnemonic) << c.label;
    EXPECT_STREQ(label.c_str(), c.stripped) << c.label;
    EXPECT_EQ(position, c.position) << c.label;
  }
  EXPECT_EQ(plat::stripMnemonic(nullptr), 0u);
}

}  // namespace

namespace {

TEST(Markup, DeepNestingParsesOrIsRefusedCleanly) {
  std::string deep;
  // 1800 nested elements are too many and must end in an XML error, not in an exhausted stack. The
  // 400 below are accepted, so the limit lies between the two.
  for (int i = 0; i < 900; ++i) deep += "<span><b>";
  deep += "x";
  for (int i = 0; i < 900; ++i) deep += "</b></span>";
  EXPECT_NE(failure(deep.c_str()).find("XML error"), std::string::npos);

  std::string fits;
  for (int i = 0; i < 400; ++i) fits += "<i>";
  fits += "x";
  for (int i = 0; i < 400; ++i) fits += "</i>";
  auto p = paragraphs(fits.c_str());
  ASSERT_EQ(p.size(), 1u);
  // Flags are bits, not counts: setting italic 400 times gives the same value as setting it once.
  EXPECT_EQ(p[0].runs[0].style.flags, Style::kItalic);
}

}  // namespace
