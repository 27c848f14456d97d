/*
 * Checks the read side of nodes: searching children and attributes, translating between indices
 * and positions, following paths, and how long a node lives. Most tests parse a short literal and
 * query the tree without changing it. Searches by name ignore case, and a search with a cursor
 * starts at the cursor and, on success, leaves it one past the hit. A last test covers the option,
 * error text, copy and conversion helpers of the library.
 */
#include <gtest/gtest.h>

#include "XmlTestSupport.h"
#include "xml/Parser.h"

namespace {

// Parses text that is expected to be well formed. The check does not stop the test, so a failure
// prints the text and the queries then run on whatever node came back.
xml::Node parse(const char* text) {
  xml::ParseResult r;
  xml::Node n = xml::parseText(text, nullptr, &r);
  EXPECT_LE(r.code, 0) << text;
  return n;
}

// Queries on an empty node must answer empty, null, 0 or -1 without touching node data. This lets
// callers chain lookups and test only the last result. Even the creating form of childByPath stays
// empty, as there is no node to create under.
TEST(XmlNode, EmptyNodeAnswersNothing) {
  xml::Node e;
  EXPECT_TRUE(e.isEmpty());
  EXPECT_EQ(e.name(), nullptr);
  EXPECT_EQ(e.childCount(), 0);
  EXPECT_EQ(e.entryCount(), 0);
  EXPECT_TRUE(e.child(0).isEmpty());
  EXPECT_TRUE(e.childNamed("a").isEmpty());
  EXPECT_TRUE(e.childByPath("a/b", true).isEmpty());
  EXPECT_EQ(e.getAttribute("x"), nullptr);
  EXPECT_EQ(e.text(0), nullptr);
  EXPECT_EQ(e.rawSection(0).value, nullptr);
  EXPECT_EQ(e.entry(0).kind, xml::kEntryNone);
  EXPECT_EQ(e.positionOfChild(0), -1);
  EXPECT_EQ(e.indexOfText(nullptr), -1);
  EXPECT_TRUE(e.parent().isEmpty());
  EXPECT_TRUE(xml::Node::emptyNode().isEmpty());
}

TEST(XmlNode, ChildSearches) {
  xml::Node n = parse("<r><a i='0'/><B i='1'/><a i='2'/><A i='3'/></r>");
  EXPECT_EQ(n.countChildren("a"), 3);
  // Index -1 means the last match. Matches are the children 0, 2 and 3, so index 1 is the child
  // with i='2' and index 3 is past the end.
  EXPECT_STREQ(n.childNamedAt("a", -1).getAttribute("i"), "3");
  EXPECT_STREQ(n.childNamedAt("a", 1).getAttribute("i"), "2");
  EXPECT_TRUE(n.childNamedAt("a", 3).isEmpty());
  EXPECT_STREQ(n.childNamed("b").getAttribute("i"), "1");

  // The cursor is a child index, not a match count. It goes 0, 1, 3, 4 as the hits are children 0,
  // 2 and 3.
  int cursor = 0;
  std::string seen;
  for (xml::Node c; !(c = n.childNamed("a", &cursor)).isEmpty();) seen += c.getAttribute("i");
  EXPECT_EQ(seen, "023");
  EXPECT_EQ(cursor, 4);
  EXPECT_TRUE(n.childNamed("a", &cursor).isEmpty());
  EXPECT_EQ(cursor, 4);  // unchanged on failure
}

TEST(XmlNode, ChildWithAttribute) {
  xml::Node n = parse(
      "<r><p k='X' v='1'/><p k='y'/><p flag k='x' v='2'/><p k v='3'/><p k='z' k='y' v='4'/></r>");
  EXPECT_STREQ(n.childWithAttribute("p", "k", "x").getAttribute("v"), "1");
  // Starting at child 1 skips the first match. Child 1 has k='y', child 2 matches, and the cursor
  // becomes 3. Tag, attribute name and value are all compared without case.
  int cursor = 1;
  EXPECT_STREQ(n.childWithAttribute("P", "K", "X", &cursor).getAttribute("v"), "2");
  EXPECT_EQ(cursor, 3);
  // A valueless attribute of that name ends the test of its child.
  EXPECT_STREQ(n.childWithAttribute("p", "k", "y", &cursor).getAttribute("v"), "4");
  // A null value accepts any value but still needs one: child 3 has a bare k and is passed over,
  // so child 4 is found.
  cursor = 3;
  EXPECT_STREQ(n.childWithAttribute("p", "k", nullptr, &cursor).getAttribute("v"), "4");
  EXPECT_TRUE(n.childWithAttribute("p", "missing").isEmpty());
}

TEST(XmlNode, Attributes) {
  // Names may repeat, and an attribute may have no value. All four are counted.
  xml::Node n = parse("<a x='1' X='2' y z=''/>");
  EXPECT_EQ(n.attributeCount(), 4);
  int cursor = 0;
  EXPECT_STREQ(n.getAttribute("x", &cursor), "1");
  EXPECT_STREQ(n.getAttribute("x", &cursor), "2");
  // A failed search leaves the cursor where the last hit put it, at 2.
  EXPECT_EQ(n.getAttribute("x", &cursor), nullptr);
  EXPECT_EQ(cursor, 2);
  EXPECT_STREQ(n.attributeNamedAt("X", 1), "2");
  EXPECT_EQ(n.attributeNamedAt("X", 2), nullptr);
  // getAttribute answers null both for a missing attribute and for one without a value;
  // hasAttribute tells them apart. An empty value such as z='' is an empty string, not null.
  EXPECT_TRUE(n.hasAttribute("Y"));
  EXPECT_EQ(n.getAttribute("y"), nullptr);
  EXPECT_STREQ(n.getAttribute("z"), "");
  EXPECT_STREQ(n.attributeName(2), "y");
  EXPECT_EQ(n.attributeAt(9).name, nullptr);
}

TEST(XmlNode, EntriesAndPositions) {
  xmltest::OptionsGuard guard;
  xml::setGlobalOptions(1, true, true, false);
  xml::Node n = parse("<a k='v'>t0<b/><![CDATA[r0]]>t1<c/><c/></a>");
  // entry() counts attributes first and then the content, while positions count the content only.
  // With one attribute, t1 is entry 4 but position 3.
  ASSERT_EQ(n.entryCount(), 7);
  EXPECT_EQ(n.entry(0).kind, xml::kEntryAttribute);
  EXPECT_STREQ(n.entry(0).attribute.name, "k");
  EXPECT_STREQ(n.entry(1).text, "t0");
  EXPECT_STREQ(n.entry(2).child.name(), "b");
  EXPECT_STREQ(n.entry(3).rawSection.value, "r0");
  EXPECT_EQ(xmltest::orderOf(n), "t0 c0 r0 t1 c1 c2");

  EXPECT_EQ(n.positionOfText(1), 3);
  EXPECT_EQ(n.positionOfText(7), 3);  // past the last: the last one
  EXPECT_EQ(n.positionOfText(n.text(0)), 0);
  EXPECT_EQ(n.positionOfText("t0"), -1);  // identity, not content
  // Null stands for the first text, so the index is 0 here, while the empty node answers -1.
  EXPECT_EQ(n.indexOfText(nullptr), 0);
  EXPECT_EQ(n.positionOfRawSection(0), 2);
  xml::RawSection r = n.rawSection(0);
  // A copied record is found too, so the match does not depend on the address of the record.
  EXPECT_EQ(n.positionOfRawSection(&r), 2);
  EXPECT_EQ(n.positionOfRawSection(static_cast<const xml::RawSection*>(nullptr)), 2);
  EXPECT_EQ(n.positionOfChild(n.child(1)), 4);
  // The number picks among children of that name: the second c is child 2 at position 5. A number
  // past the last match gives the last one, a name without match gives -1, and a null name accepts
  // any child, so 0 gives b at position 1.
  EXPECT_EQ(n.positionOfChild("c", 1), 5);
  EXPECT_EQ(n.positionOfChild("c", 9), 5);
  EXPECT_EQ(n.positionOfChild("x", 0), -1);
  EXPECT_EQ(n.positionOfChild(nullptr, 0), 1);
  EXPECT_EQ(xml::Node().positionOfChild(n.child(0)), -1);
}

TEST(XmlNode, ChildByPath) {
  xml::Node n = parse("<r><a><b id='1'/></a></r>");
  EXPECT_STREQ(n.childByPath("A/B").getAttribute("id"), "1");
  // An empty path names the starting node itself.
  EXPECT_EQ(n.childByPath(""), n);
  EXPECT_TRUE(n.childByPath("a/c").isEmpty());
  // A writable array, so that the later check can show the path is left as it was after splitting.
  char path[] = "a.c.d";
  // With the flag set, missing steps are created: a exists and is reused, c and d are new. Three
  // parent steps from d therefore lead back to n.
  xml::Node made = n.childByPath(path, true, '.');
  EXPECT_STREQ(made.name(), "d");
  EXPECT_STREQ(path, "a.c.d");
  EXPECT_EQ(made.parent().parent().parent(), n);
  EXPECT_EQ(n.childByPath("a/c/d"), made);
}

TEST(XmlNode, HandlesShareAndKeepNodesAlive) {
  // Declared outside the block so that it outlives the tree it is taken from.
  xml::Node child;
  {
    xml::Node n = parse("<a><b>x</b></a>");
    {
      xml::Node copy = n.child(0);
      xml::Node again = copy;
      const xml::Node& same = again;
      again = same;  // self-assignment changes nothing
      EXPECT_STREQ(again.text(0), "x");
    }
    // Dropping the outside handles leaves the parent's own reference.
    EXPECT_STREQ(n.child(0).text(0), "x");
    child = n.child(0);
    EXPECT_EQ(child.parent(), n);
  }
  // The parent went away: the child lives on, detached.
  EXPECT_STREQ(child.text(0), "x");
  // The child's link to its parent must be cleared when the parent dies, or this call would follow
  // a dangling pointer.
  EXPECT_TRUE(child.parent().isEmpty());
}

TEST(XmlCommon, OptionsTextsAndConversions) {
  xmltest::OptionsGuard guard;
  // Encoding 7 is out of range, so the call answers 1 and UTF-8 is in force, yet the flags are
  // still applied.
  EXPECT_EQ(xml::setGlobalOptions(7, false, false, false), 1);
  EXPECT_EQ(xml::globalOptions().encoding, xml::kEncodingUtf8);
  EXPECT_FALSE(xml::globalOptions().dropWhitespace);
  EXPECT_EQ(xml::setGlobalOptions(3, true, true, true), 0);
  EXPECT_EQ(xml::globalOptions().encoding, xml::kEncodingShiftJis);

  EXPECT_STREQ(xml::errorText(0), "No error");
  EXPECT_STREQ(xml::errorText(13),
               "Error: Character code above 255 is forbidden in MultiByte char mode.");
  EXPECT_STREQ(xml::errorText(20), "Error: Base64 decode output buffer is too small");
  // Codes outside the table on either side give a fixed text instead of an out-of-range read.
  EXPECT_STREQ(xml::errorText(-1), "Unknown");
  EXPECT_STREQ(xml::errorText(99), "Unknown");
  EXPECT_STREQ(xml::version(), "v2.43");

  // The length is an upper limit: 3 cuts "hello", while 10 stops at the end of "hi". The copy
  // belongs to the caller, who releases it with freeText.
  char* c = xml::copyText("hello", 3);
  EXPECT_STREQ(c, "hel");
  xml::freeText(c);
  c = xml::copyText("hi", 10);
  EXPECT_STREQ(c, "hi");
  xml::freeText(c);
  EXPECT_EQ(xml::copyText(nullptr), nullptr);

  // The default is used for null and empty text only. Text without digits gives 0, not the
  // default.
  EXPECT_EQ(xml::convertInt(nullptr, 7), 7);
  EXPECT_EQ(xml::convertInt("", 7), 7);
  EXPECT_EQ(xml::convertInt(" \t-42x", 7), -42);
  EXPECT_EQ(xml::convertInt("x", 7), 0);
  // Values beyond the range stop at its limit, but convertInt8 keeps just the low byte: 300 - 256
  // = 44.
  EXPECT_EQ(xml::convertInt("99999999999", 0), INT32_MAX);
  EXPECT_EQ(xml::convertInt8("300", 0), 44);
  EXPECT_EQ(xml::convertInt8("-1", 0), -1);
  EXPECT_EQ(xml::convertLong("+9223372036854775807", 0), INT64_MAX);
  EXPECT_EQ(xml::convertLong("-99999999999999999999", 0), INT64_MIN);
  EXPECT_DOUBLE_EQ(xml::convertDouble(" -1.5e2", 0), -150.0);
  EXPECT_DOUBLE_EQ(xml::convertDouble("abc", 3), 0.0);
  EXPECT_STREQ(xml::convertText("", "d"), "d");
  EXPECT_EQ(xml::convertChar("yes", 'n'), 'y');
  EXPECT_EQ(xml::convertChar(nullptr, 'n'), 'n');
}

}  // namespace
