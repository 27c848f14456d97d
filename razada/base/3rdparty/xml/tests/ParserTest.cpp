/*
 * Feeds literal texts and temporary files to the parser and checks the error code, the reported
 * position and the resulting tree. Code 0 is success, codes 1 and 2 still come with a tree, and
 * the higher codes seen here come with an empty node. Parsing depends on global options for
 * encoding, whitespace and comment merging, so tests that change them first set up a guard. The
 * later tests cover nesting depth, encoding guesses, file handling and the variant that ends the
 * process on an error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "XmlTestSupport.h"
#include "xml/Parser.h"

namespace {

using xmltest::compact;

// Keeps the answer and its result together, so one call can be checked for code, position and
// tree.
struct Parsed {
  xml::Node node;
  xml::ParseResult result;
};

// Checks nothing itself, because many callers expect an error. A null wanted accepts any first
// element.
Parsed parse(const char* text, const char* wanted = nullptr) {
  Parsed p;
  p.node = xml::parseText(text, wanted, &p.result);
  return p;
}

TEST(XmlParser, CodesAndTreesOfSmallDocuments) {
  // Rows worth knowing before a change: in "<a><b></a>" the end tag fits an enclosing element, so
  // b is closed with it and the code is 1; in "<a></b></a>" it fits no open element, which is
  // error 6. Names must match in full, so "</a>" does not close ab, but case is ignored. A lone
  // "&" is error 12, while a quote or "<" inside CDATA or PRE is plain text.
  struct Case {
    const char* text;
    int code;
    const char* tree;  // compact text of the answer; null for the empty node
  } cases[] = {
      {"<a><b>x</b></a>", 0, "<a><b>x</b></a>"},
      {"<a><b></a>", 1, "<a><b/></a>"},
      {"<a></b></a>", 6, nullptr},
      {"<ab></a>", 6, nullptr},
      {"<a/></x><b/>", 1, "<a/>"},  // the parse ends at the stray end tag
      {"<a>", 1, "<a/>"},
      {"<a", 1, "<a/>"},
      {"just text", 2, "just text"},
      {"", 2, ""},
      {"<a x='1' y=2 z/>", 0, "<a x=\"1\" y=\"2\" z/>"},
      {"<a x=>", 8, nullptr},
      {"<a 'q'>", 8, nullptr},
      {"<>", 4, nullptr},
      {"< a/>", 0, "<a/>"},
      {"<a></>", 5, nullptr},
      {"<a></a", 5, nullptr},
      {"<A></a>", 0, "<A/>"},
      {"<a></ab>", 6, nullptr},
      {"</x>", 1, ""},
      {"<a>&AMP;&lt;&Gt;&quot;&apos;</a>", 0, "<a>&amp;&lt;&gt;&quot;&apos;</a>"},
      {"<a>&#65;&#x41;&#X4a;</a>", 0, "<a>AAJ</a>"},
      {"<a>AT&T</a>", 12, nullptr},
      {"<a>&</a>", 12, nullptr},
      {"<a>&#65</a>", 12, nullptr},
      {"<a>&#x4G;</a>", 12, nullptr},
      {"<a>&#;</a>", 12, nullptr},  // a NUL would cut the text
      {"<a>&#x;</a>", 12, nullptr},
      {"<a x='&bogus;'/>", 12, nullptr},
      {"<a><!-- open</a>", 7, nullptr},
      {"<a><![CDATA[x</a>", 7, nullptr},
      {"<a/><!DOCTYPE html", 7, nullptr},
      {"<!DOCTYPE html", 7, nullptr},
      {"<a><![CDATA[]]></a>", 0, "<a/>"},
      {"<a><![CDATA[<b>&amp;]]></a>", 0, "<a><![CDATA[<b>&amp;]]></a>"},
      {"<a><PRE> x <y> </PRE></a>", 0, "<a><PRE> x <y> </PRE></a>"},
      {"<a>x<!--c-->y</a>", 0, "<a>xy</a>"},
      {"<a><!--c--></a>", 0, "<a><!--c--></a>"},
      {"<a>x<!--c--><b/>y</a>", 0, "<a>x<!--c--><b/>y</a>"},
      {"<!doctype html><a/>", 1, nullptr},  // an element named !doctype, never closed
      {"<a>x\"y<b/>z\"</a>", 0, "<a>x&quot;y<b/>z&quot;</a>"},
      {"<a x=\"1>2\"/>", 0, "<a x=\"1&gt;2\"/>"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.result.code, c.code) << c.text;
    // A null tree is checked as an empty node only for codes above 2. The !doctype row has code 1
    // and therefore checks the code alone.
    if (c.tree) {
      EXPECT_EQ(compact(p.node), c.tree) << c.text;
    } else if (c.code > 2) {
      EXPECT_TRUE(p.node.isEmpty()) << c.text;
    }
  }
}

// The parser collects top-level content under a root without a name. If that root holds just one
// element, the element becomes the answer and must have no parent left; with two elements the
// nameless root is answered.
TEST(XmlParser, RootWithOneChildIsDroppedAndTheChildDetached) {
  Parsed p = parse("<a><b>x</b></a>");
  ASSERT_STREQ(p.node.name(), "a");
  EXPECT_TRUE(p.node.parent().isEmpty());
  ASSERT_EQ(p.node.childCount(), 1);
  EXPECT_STREQ(p.node.child(0).text(0), "x");
  EXPECT_EQ(p.node.child(0).parent(), p.node);

  Parsed two = parse("<a/><b/>");
  EXPECT_EQ(two.node.name(), nullptr);
  EXPECT_EQ(two.node.childCount(), 2);
}

TEST(XmlParser, PositionsCountCharactersFromLineOneColumnOne) {
  // The second line "<b></a>" has 7 characters, so the position after it is column 8.
  Parsed p = parse("<a>\n<b></a>");
  EXPECT_EQ(p.result.code, 1);
  EXPECT_EQ(p.result.line, 2);
  EXPECT_EQ(p.result.column, 8);  // just after the closing "</a>"

  // Columns count characters, not bytes: the two accented symbols take 5 bytes but 2 columns. The
  // final "<" is character 13, and the position after it is 14.
  Parsed mb = parse("<a>\xC3\xA9\xE2\x82\xAC x=</a><");
  EXPECT_EQ(mb.result.code, 4);
  EXPECT_EQ(mb.result.line, 1);
  EXPECT_EQ(mb.result.column, 14);

  xml::ParseResult r;
  EXPECT_TRUE(xml::parseText(nullptr, nullptr, &r).isEmpty());
  // Without a text there is no position, so the line is 0 and not 1.
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.line, 0);
}

TEST(XmlParser, WhitespaceDroppingAndKeeping) {
  xmltest::OptionsGuard guard;
  Parsed p = parse("<a>  hello  </a>");
  EXPECT_STREQ(p.node.text(0), "hello");
  EXPECT_EQ(parse("<a> </a>").node.textCount(), 0);

  // With the third option off, texts keep their outer spaces, and a text of spaces alone becomes
  // an entry instead of vanishing.
  xml::setGlobalOptions(1, true, false, true);
  EXPECT_STREQ(parse("<a>  hello  </a>").node.text(0), "  hello  ");
  EXPECT_STREQ(parse("<a> </a>").node.text(0), " ");
}

TEST(XmlParser, CommentsStayWhenMergingIsOff) {
  xmltest::OptionsGuard guard;
  // With the last option off the comment splits the text into two entries. With it on, the same
  // input gives the single text "xy" and the comment is lost.
  xml::setGlobalOptions(1, true, true, false);
  Parsed p = parse("<a>x<!--c-->y</a>");
  EXPECT_EQ(p.node.textCount(), 2);
  EXPECT_EQ(p.node.rawSectionCount(), 1);
  EXPECT_EQ(xmltest::orderOf(p.node), "t0 r0 t1");
}

TEST(XmlParser, Doctype) {
  Parsed p = parse("<!DOCTYPE html><a/>");
  ASSERT_EQ(p.node.rawSectionCount(), 1);
  xml::RawSection r = p.node.rawSection(0);
  // The value is everything between the markers, including the space after DOCTYPE, so writing the
  // three parts in a row gives the input back.
  EXPECT_STREQ(r.value, " html");
  EXPECT_STREQ(r.openTag, "<!DOCTYPE");
  EXPECT_STREQ(r.closeTag, ">");

  // With an internal subset the section ends at "]>", not at the first ">". The ">" of the ENTITY
  // line stays in the value, and the "]" belongs to the closing marker.
  Parsed subset = parse("<!DOCTYPE a [<!ENTITY e 'x'>]><a/>");
  ASSERT_EQ(subset.node.rawSectionCount(), 1);
  EXPECT_STREQ(subset.node.rawSection(0).value, " a [<!ENTITY e 'x'>");
  EXPECT_STREQ(subset.node.rawSection(0).closeTag, "]>");
  EXPECT_EQ(subset.node.childCount(), 1);
}

TEST(XmlParser, DeclarationHoldsTheDocument) {
  // The declaration is an element named xml that is never closed in the text, and the document
  // becomes its child. At the top level this counts as success.
  Parsed p = parse("<?xml version=\"1.0\"?>\n<config/>");
  EXPECT_EQ(p.result.code, 0);
  ASSERT_STREQ(p.node.name(), "xml");
  EXPECT_TRUE(p.node.isDeclaration());
  EXPECT_STREQ(p.node.getAttribute("version"), "1.0");
  ASSERT_EQ(p.node.childCount(), 1);
  EXPECT_STREQ(p.node.child(0).name(), "config");

  // A wanted name is looked for beneath the declaration, without regard to case, and the element
  // found is answered in place of the declaration.
  Parsed wanted = parse("<?xml version=\"1.0\"?>\n<config/>", "CONFIG");
  EXPECT_EQ(wanted.result.code, 0);
  EXPECT_STREQ(wanted.node.name(), "config");

  // A missing wanted element turns a good parse into error 11 with an empty node. No place in the
  // text is to blame, so the line is 0.
  Parsed missing = parse("<?xml version=\"1.0\"?>\n<config/>", "other");
  EXPECT_EQ(missing.result.code, 11);
  EXPECT_EQ(missing.result.line, 0);
  EXPECT_TRUE(missing.node.isEmpty());

  // An unquoted value loses the "?" of "?>".
  Parsed bare = parse("<?xml version=1.0?><c/>");
  EXPECT_STREQ(bare.node.getAttribute("version"), "1.0");
  EXPECT_EQ(bare.node.attributeCount(), 1);
}

TEST(XmlParser, ProcessingInstructions) {
  // Without attributes the closing "?" is read as part of the name. The instruction stays open and
  // takes a as its child, as the xml declaration does.
  Parsed top = parse("<?foo?><a/>");
  EXPECT_EQ(top.result.code, 0);
  EXPECT_STREQ(top.node.name(), "foo?");
  EXPECT_EQ(top.node.childCount(), 1);

  // Deeper down an instruction with attributes closes itself...
  Parsed inner = parse("<a><?pi x=\"1\"?><b/></a>");
  EXPECT_EQ(inner.result.code, 0);
  EXPECT_EQ(inner.node.childCount(), 2);
  // ...and one without is closed by the enclosing end tag.
  Parsed bare = parse("<a><?pi?><b/></a>");
  EXPECT_EQ(bare.result.code, 1);
  EXPECT_EQ(bare.node.childCount(), 1);
  EXPECT_EQ(bare.node.child(0).childCount(), 1);
}

TEST(XmlParser, CharacterReferencesGiveUtf8InUtf8Mode) {
  // A reference is turned into UTF-8 bytes: 233 is 0xE9 and gives C3 A9. Zero, the surrogates D800
  // to DFFF and values above 10FFFF are error 12. The 20-digit number must be refused too, so the
  // running sum may not wrap round to a valid value.
  struct Case {
    const char* text;
    int code;
    const char* value;
  } cases[] = {
      {"<a>&#233;</a>", 0, "\xC3\xA9"},
      {"<a>&#x20AC;</a>", 0, "\xE2\x82\xAC"},
      {"<a>&#x1F600;</a>", 0, "\xF0\x9F\x98\x80"},
      {"<a>&#x10FFFF;</a>", 0, "\xF4\x8F\xBF\xBF"},
      {"<a>&#x110000;</a>", 12, nullptr},
      {"<a>&#99999999999999999999;</a>", 12, nullptr},
      {"<a>&#xD800;</a>", 12, nullptr},
      {"<a>&#xDFFF;</a>", 12, nullptr},
      {"<a>&#0;</a>", 12, nullptr},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.result.code, c.code) << c.text;
    if (c.value) {
      EXPECT_STREQ(p.node.text(0), c.value) << c.text;
    }
  }
}

TEST(XmlParser, CharacterReferencesAreOneByteInOtherEncodings) {
  xmltest::OptionsGuard guard;
  // Outside UTF-8 a reference becomes the single byte of that value. 233 fits, 300 is above 255
  // and gives 13, and 0 gives 12 as in UTF-8.
  for (int encoding = 2; encoding <= 6; ++encoding) {
    xml::setGlobalOptions(encoding, true, true, true);
    Parsed p = parse("<a>&#233;</a>");
    EXPECT_EQ(p.result.code, 0);
    EXPECT_STREQ(p.node.text(0), "\xE9");
    EXPECT_EQ(parse("<a>&#300;</a>").result.code, 13);
    EXPECT_EQ(parse("<a>&#0;</a>").result.code, 12);
  }
}

TEST(XmlParser, MultiByteCharactersHideMarkupBytes) {
  xmltest::OptionsGuard guard;
  // 0x81 0x3C is one Shift-JIS character: its second byte is no "<".
  xml::setGlobalOptions(3, true, true, true);
  Parsed sjis = parse("<a x=\"\x81<\">\x81<</a>");
  EXPECT_EQ(sjis.result.code, 0);
  EXPECT_STREQ(sjis.node.getAttribute("x"), "\x81<");
  EXPECT_STREQ(sjis.node.text(0), "\x81<");

  // In the single-byte encoding the same bytes are markup.
  xml::setGlobalOptions(2, true, true, true);
  EXPECT_NE(parse("<a>\x81<</a>").result.code, 0);

  // Each double-byte table: a lead byte hides a following quote or "<".
  struct Enc {
    int encoding;
    const char* lead;
  } encs[] = {{4, "\xA1"}, {5, "\x81"}, {6, "\xFE"}, {1, "\xC3"}};
  for (const Enc& e : encs) {
    xml::setGlobalOptions(e.encoding, true, true, true);
    // The lead byte swallows the "<" of the first "</a>", which leaves "/a>" as text, and the
    // second "</a>" closes the element. For UTF-8 this shows that the lead byte alone sets the
    // length, as "<" is no continuation byte.
    std::string text = std::string("<a>") + e.lead + "</a></a>";
    Parsed p = parse(text.c_str());
    EXPECT_EQ(p.result.code, 0) << e.encoding;
    EXPECT_EQ(p.node.text(0), std::string(e.lead) + "</a>") << e.encoding;
  }
}

TEST(XmlParser, LeadByteBeforeTheEndNeverReadsPastIt) {
  xmltest::OptionsGuard guard;
  // Each tail ends in an incomplete character right before the terminator. Stepping by the full
  // character length would jump over the terminator, so the step has to stop there, both inside an
  // attribute value and inside a text.
  for (int encoding = 1; encoding <= 6; ++encoding) {
    xml::setGlobalOptions(encoding, true, false, true);
    for (const char* tail : {"\xF0", "\x81", "\xA1", "\xFE", "\xE0\x80"}) {
      std::string text = std::string("<a x=\"") + tail;
      std::string copy = text;  // exact-size heap copy for the sanitizer
      Parsed p = parse(copy.c_str());
      EXPECT_LE(p.result.code, 21);
      std::string t2 = std::string("<a>") + tail;
      Parsed q = parse(t2.c_str());
      // The element is never closed, hence code 1: the cut character itself is not an error.
      EXPECT_EQ(q.result.code, 1) << encoding;
    }
  }
}

TEST(XmlParser, NestingIsBounded) {
  std::string ok;
  // Exactly kMaxDepth open elements are accepted and give code 1 only because they are unclosed.
  // The second loop uses <= and so opens one more, which is the first depth refused.
  for (int i = 0; i < xml::kMaxDepth; ++i) ok += "<a>";
  Parsed p = parse(ok.c_str());
  EXPECT_EQ(p.result.code, 1);

  std::string deep;
  for (int i = 0; i <= xml::kMaxDepth; ++i) deep += "<a>";
  Parsed q = parse(deep.c_str());
  EXPECT_EQ(q.result.code, xml::kErrNestingTooDeep);
  EXPECT_TRUE(q.node.isEmpty());
  EXPECT_STREQ(xml::errorText(xml::kErrNestingTooDeep), "Error: Elements nested too deeply");

  // Unclosed markup such as <br> nests as well; a large text of them stays an error, not a crash.
  std::string brs(200000, ' ');
  // 200000 bytes hold 50000 tags of 4 bytes each, so the string is filled completely and keeps its
  // length.
  for (size_t i = 0; i + 4 <= brs.size(); i += 4) brs.replace(i, 4, "<br>");
  EXPECT_EQ(parse(brs.c_str()).result.code, xml::kErrNestingTooDeep);
}

TEST(XmlParser, GuessEncoding) {
  auto guess = [](const std::string& s, bool decl = true) {
    return xml::guessEncoding(s.data(), s.size(), decl);
  };
  // 24 bytes are too few for a guess, as the next check shows, so short samples are lengthened
  // with spaces that do not affect the result.
  std::string pad(30, ' ');
  EXPECT_EQ(guess(std::string(24, 'a')), xml::kEncodingUnknown);
  EXPECT_EQ(guess("\xEF\xBB\xBF" + pad), xml::kEncodingUtf8);
  EXPECT_EQ(guess("<a>caf\xC3\xA9</a>" + pad), xml::kEncodingUtf8);
  // E9 followed by "<" is not valid UTF-8, so single-byte is guessed. A lead byte cut off by the
  // end of the data does not count against UTF-8.
  EXPECT_EQ(guess("<a>caf\xE9</a>" + pad), xml::kEncodingSingleByte);
  EXPECT_EQ(guess(pad + "\xC3"), xml::kEncodingUtf8);  // cut by the end
  // The spaces around "=" and after the quote are part of the test: they must be skipped before
  // the name is compared.
  auto decl = [](const char* name) {
    return std::string("<?xml version=\"1.0\" encoding = ' ") + name + "'?><a/>";
  };
  EXPECT_EQ(guess(decl("UTF-8")), xml::kEncodingUtf8);
  // The declaration says UTF-8 but the bytes contradict it, so the answer is unknown.
  EXPECT_EQ(guess(decl("utf8") + "\xE9x"), xml::kEncodingUnknown);
  EXPECT_EQ(guess(decl("Shift-JIS")), xml::kEncodingShiftJis);
  EXPECT_EQ(guess(decl("SJIS")), xml::kEncodingShiftJis);
  EXPECT_EQ(guess(decl("Shift_JIS")), xml::kEncodingSingleByte);
  EXPECT_EQ(guess(decl("gb2312")), xml::kEncodingGb2312);
  EXPECT_EQ(guess(decl("BIG5")), xml::kEncodingBig5);
  EXPECT_EQ(guess(decl("gbk")), xml::kEncodingGbk);
  EXPECT_EQ(guess(decl("ISO-8859-1")), xml::kEncodingSingleByte);
  // With the flag off the declaration is not consulted, and plain ASCII bytes count as UTF-8. The
  // next check gives the same answer because "encoding" lacks its "=".
  EXPECT_EQ(guess(decl("gbk"), false), xml::kEncodingUtf8);
  EXPECT_EQ(guess("<?xml encoding \"gbk\"?>" + pad), xml::kEncodingUtf8);
  // "encoding" must lie in the first 200 bytes.
  EXPECT_EQ(guess(std::string(200, ' ') + decl("gbk")), xml::kEncodingUtf8);
}

// Holds a file with the given bytes for the lifetime of the object and deletes it at the end. A
// copy would delete the same path a second time, so objects stay where they are declared.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char tmpl[] = "/tmp/xmlparsertestXXXXXX";
    int fd = mkstemp(tmpl);
    // Read only after mkstemp, which replaces the X characters in the array with the real name.
    path_ = tmpl;
    if (fd >= 0) {
      // A constructor can use EXPECT but not ASSERT, since ASSERT returns from the function with a
      // value of type void.
      EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      close(fd);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

TEST(XmlParser, Files) {
  xml::ParseResult r;
  // The UTF-8 mark is skipped, so it does not show up as text before the element.
  TempFile bom("\xEF\xBB\xBF<a>x</a>");
  xml::Node n = xml::parseFile(bom.path(), nullptr, &r);
  EXPECT_EQ(r.code, 0);
  EXPECT_STREQ(n.text(0), "x");

  TempFile empty("");
  EXPECT_TRUE(xml::parseFile(empty.path(), nullptr, &r).isEmpty());
  EXPECT_EQ(r.code, 3);

  EXPECT_TRUE(xml::parseFile("/nonexistent/file.xml", nullptr, &r).isEmpty());
  EXPECT_EQ(r.code, 10);
  // A directory exists but has no content to read, and it is reported with the same code as a
  // missing file.
  EXPECT_TRUE(xml::parseFile("/tmp", nullptr, &r).isEmpty());
  EXPECT_EQ(r.code, 10);

  // A file beyond the size limit is refused before anything is allocated
  // (a sparse file: no disk space is used).
  TempFile huge("");
  // truncate extends the empty file to one byte over the limit, the smallest size that must be
  // refused.
  ASSERT_EQ(truncate(huge.path(), static_cast<off_t>(xml::kMaxFileSize + 1)), 0);
  EXPECT_TRUE(xml::parseFile(huge.path(), nullptr, &r).isEmpty());
  EXPECT_EQ(r.code, 10);

  xmltest::OptionsGuard guard;
  TempFile utf16("\xFF\xFE<a/>");
  // The UTF-16 mark is text unless it is skipped too.
  EXPECT_EQ(xml::parseFile(utf16.path(), nullptr, &r).textCount(), 1);
  // With the second option off the two mark bytes are skipped and the rest is read as bytes. Only
  // the element remains at the top, so it is answered itself.
  xml::setGlobalOptions(1, false, true, true);
  EXPECT_STREQ(xml::parseFile(utf16.path(), nullptr, &r).name(), "a");
  EXPECT_EQ(r.code, 0);
}

TEST(XmlParserDeathTest, ParseFileOrExitReportsAndExits) {
  xmltest::OptionsGuard guard;
  TempFile bad("<?xml version=\"1.0\"?>\n<a></b></a>");
  // The statement runs in a child process, so the exit does not end the test run. The matcher
  // reads standard error, hence the redirection of standard output. Column 8 lies just after
  // "<a></b>", which has 7 characters.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        xml::parseFileOrExit(bad.path());
      },
      testing::ExitedWithCode(255), "Unmatched end tag\nAt line 2, column 8");
  TempFile good("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<config/>");
  // On success the encoding named in the declaration is left in the global options, which the last
  // check reads and the guard is there for.
  xml::Node n = xml::parseFileOrExit(good.path(), "config");
  EXPECT_STREQ(n.name(), "config");
  EXPECT_EQ(xml::globalOptions().encoding, xml::kEncodingGbk);
}

TEST(XmlParserDeathTest, ParseFileOrExitMessage) {
  // The file parses well but has no element called "wanted", so the position is 0, 0 and the
  // message names the missing tag. In the pattern ".*" stands for the random file name.
  TempFile good("<config/>");
  // The message goes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        xml::parseFileOrExit(good.path(), "wanted");
      },
      testing::ExitedWithCode(255),
      "XML Parsing error inside file '.*'\\.\nError: First Tag not found\nAt line 0, column "
      "0\\.\nFirst Tag should be 'wanted'\\.");
}

}  // namespace
