/*
 * Checks the XML writer against exact expected text: escaping, formatted and compact output,
 * declarations, parsing written text back, and files with their byte order mark and encoding. The
 * global options are process-wide, so tests that change them hold an OptionsGuard that puts them
 * back. File tests work in a TempDir that cleans up after itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "XmlTestSupport.h"
#include "xml/Parser.h"
#include "xml/Writer.h"

namespace {

using xmltest::compact;
using xmltest::formatted;

TEST(XmlEscape, LengthsAndText) {
  // The one & grows to five characters, 1 + 5 + 1 = 7; the terminating NUL is not counted, which
  // is why the buffer below adds 1.
  EXPECT_EQ(xml::escapedLength("a&b"), 7u);
  EXPECT_EQ(xml::escapedLength(nullptr), 0u);
  const char* text = "<a href=\"x\">'&'</a>";
  std::string buf(xml::escapedLength(text) + 1, '?');
  xml::escapeInto(buf.data(), text);
  EXPECT_STREQ(buf.c_str(), "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;");

  xml::EscapeBuffer eb;
  EXPECT_STREQ(eb.escape(nullptr), "");
  EXPECT_STREQ(eb.escape("a<b"), "a&lt;b");
  const char* small = eb.escape("x");
  EXPECT_STREQ(small, "x");
  // The shared pointer also means that a result lasts only until the next escape() on the same
  // buffer.
  EXPECT_EQ(eb.escape("y"), small);  // reused without a new allocation
  // A lead byte without its continuation byte is replaced by U+FFFD, three bytes in UTF-8, and the
  // ( after it survives.
  EXPECT_STREQ(eb.escape("\xC3("), "\xEF\xBF\xBD(");
}

TEST(XmlEscape, MultiByteCharactersAreCopiedWhole) {
  xmltest::OptionsGuard guard;
  xml::setGlobalOptions(3, true, true, true);
  // Under encoding 3 the byte 0x81 takes the next byte with it, so the < belongs to a character
  // and is not escaped. Encoding 2 below has single-byte characters, and the same < becomes an
  // entity.
  EXPECT_EQ(xml::escapedLength("\x81<"), 2u);
  char out[8];
  EXPECT_STREQ(xml::escapeInto(out, "\x81<"), "\x81<");
  // A lead byte just before the end stops at the NUL.
  EXPECT_STREQ(xml::escapeInto(out, "a\x81"), "a\x81");
  xml::setGlobalOptions(2, true, true, true);
  EXPECT_STREQ(xml::escapeInto(out, "\x81<"), "\x81&lt;");
}

TEST(XmlWriter, FormattedAndCompact) {
  xml::Node n = xml::parseText("<a><b>x</b><!--c--></a>");
  EXPECT_EQ(formatted(n), "<a>\n\t<b>x</b>\n\t<!--c-->\n</a>\n");
  EXPECT_EQ(compact(n), "<a><b>x</b><!--c--></a>");

  xml::Node e = xml::Node::createTopNode("e");
  EXPECT_EQ(formatted(e), "<e/>\n");
  EXPECT_EQ(compact(e), "<e/>");
  // A null value writes the bare name, an empty one writes empty quotes, and an attribute with an
  // empty name is left out.
  e.addAttribute("flag", nullptr);
  e.addAttribute("empty", "");
  e.addAttribute("", "skipped");
  e.addAttribute("q", "\"&");
  EXPECT_EQ(compact(e), "<e flag empty=\"\" q=\"&quot;&amp;\"/>");

  xml::Node deep = xml::parseText("<a><b><c>t</c><d/>u</b></a>");
  // An element holding only text stays on one line, like c. Once it has child elements, as b does,
  // its text gets an indented line of its own.
  EXPECT_EQ(formatted(deep), "<a>\n\t<b>\n\t\t<c>t</c>\n\t\t<d/>\n\t\tu\n\t</b>\n</a>\n");

  // Starts at -1 to show that toText sets the length to 0 even when it returns null.
  int length = -1;
  EXPECT_EQ(xml::Node().toText(1, &length), nullptr);
  EXPECT_EQ(length, 0);
  char* t = n.toText(0, &length);
  EXPECT_EQ(length, static_cast<int>(std::strlen(t)));
  xml::freeText(t);
}

TEST(XmlWriter, NoFormattingWithoutWhitespaceDropping) {
  xmltest::OptionsGuard guard;
  xml::Node n = xml::parseText("<a><b>x</b><c/></a>");
  // Changed after parsing, so only the writer sees it: with whitespace dropping off, added line
  // breaks would become content when read again, and the request for formatting is ignored.
  xml::setGlobalOptions(1, true, false, true);
  EXPECT_EQ(formatted(n), "<a><b>x</b><c/></a>");
}

TEST(XmlWriter, Declarations) {
  xml::Node d = xml::Node::createTopNode("xml", true);
  d.addAttribute("version", "1.0");
  EXPECT_EQ(compact(d), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(compact(xml::Node::createTopNode("pi", true)), "<?pi?>");

  xml::Node doc = xml::parseText("<?xml version=\"1.0\"?><config><p/></config>");
  // The element inside the declaration is written at the same level, not indented beneath it.
  EXPECT_EQ(formatted(doc), "<?xml version=\"1.0\"?>\n<config>\n\t<p/>\n</config>\n");
  EXPECT_EQ(compact(doc), "<?xml version=\"1.0\"?><config><p/></config>");
}

TEST(XmlWriter, WrittenTextParsesBack) {
  const char* texts[] = {
      "<r a=\"1 &amp; 2\"><x>&lt;tag&gt;</x><y/><!--c--><![CDATA[a<b]]></r>",
      "<r><a><b><c>deep</c></b></a>mixed<d e=\"f\"/></r>",
  };
  for (const char* text : texts) {
    xml::Node n = xml::parseText(text);
    for (int format : {0, 1}) {
      char* out = n.toText(format);
      xml::ParseResult r;
      xml::Node back = xml::parseText(out, nullptr, &r);
      EXPECT_EQ(r.code, 0) << out;
      // The formatted pass matches only because the parser drops the whitespace that the writer
      // added.
      EXPECT_EQ(compact(back), compact(n));
      xml::freeText(out);
    }
  }
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/xmlwritertestXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // rmdir removes only empty directories, so the file has to go first; its absence does no harm.
    std::remove((path_ + "/out.xml").c_str());
    rmdir(path_.c_str());
  }
  std::string file() const { return path_ + "/out.xml"; }

 private:
  std::string path_;
};

TEST(XmlWriter, Files) {
  xmltest::OptionsGuard guard;
  TempDir dir;
  xml::Node n = xml::parseText("<a><b>x</b></a>");
  EXPECT_EQ(n.writeFile(dir.file().c_str()), 0);
  EXPECT_EQ(readFile(dir.file()),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\n\t<b>x</b>\n</a>\n");

  xml::Node doc = xml::parseText("<?xml version=\"1.0\"?><a/>");
  EXPECT_EQ(doc.writeFile(dir.file().c_str(), nullptr, 0), 0);
  // A tree that brings its own declaration gets no second one, though the byte order mark is still
  // written.
  EXPECT_EQ(readFile(dir.file()), "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>");

  xml::setGlobalOptions(2, true, true, true);
  EXPECT_EQ(n.writeFile(dir.file().c_str(), nullptr, 0), 0);
  EXPECT_EQ(readFile(dir.file()),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a><b>x</b></a>");
  EXPECT_EQ(n.writeFile(dir.file().c_str(), "windows-1252", 0), 0);
  EXPECT_EQ(readFile(dir.file()).substr(0, 45),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>");
  xml::setGlobalOptions(3, true, true, true);
  // With encoding 3 the name passed in is not used; the declaration keeps the fixed one.
  EXPECT_EQ(n.writeFile(dir.file().c_str(), "ignored", 0), 0);
  EXPECT_EQ(readFile(dir.file()).substr(0, 42), "<?xml version=\"1.0\" encoding=\"SHIFT-JIS\"?>");

  // The old file is removed first so that the access check proves an empty node creates none,
  // although writeFile returns 0.
  std::remove(dir.file().c_str());
  EXPECT_EQ(xml::Node().writeFile(dir.file().c_str()), 0);
  EXPECT_NE(access(dir.file().c_str(), F_OK), 0);
  EXPECT_EQ(n.writeFile("/nonexistent-folder/out.xml"), xml::kErrCannotOpenForWriting);
  // This device opens normally but fails each write for lack of space, which separates the write
  // error from the open error above.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(n.writeFile("/dev/full"), xml::kErrCannotWrite);
  }
}

}  // namespace
