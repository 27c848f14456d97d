/*
 * Builds small XML trees, edits them through node handles and checks what the edit leaves behind.
 * After a change the tests compare either the written text from compact or the entry order from
 * orderOf, where "t0 c0 r0" means first text, first child, first raw section. Positions count
 * texts, children and raw sections in one sequence, while indices count within one kind, so one
 * insertion can shift both. Handles refer to shared nodes, so an edit through one handle is
 * visible through the others.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "XmlTestSupport.h"
#include "xml/Parser.h"

namespace {

using xmltest::compact;
using xmltest::orderOf;

// Gives the Taking calls a buffer they may own. It comes from malloc because the callee keeps or
// frees it, so the caller must not free it afterwards.
char* heapText(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

TEST(XmlNodeEdit, InsertingKeepsOrderAndIndices) {
  xml::Node n = xml::Node::createTopNode("n");
  n.addText("t");
  n.addChild("old");
  ASSERT_EQ(orderOf(n), "t0 c0");
  // The child goes in at position 0, ahead of the text, so "old" moves from child index 0 to 1
  // while the text keeps index 0 and only its position changes.
  xml::Node added = n.addChild("new", false, 0);
  EXPECT_EQ(orderOf(n), "c0 t0 c1");
  EXPECT_EQ(n.child(0), added);
  EXPECT_STREQ(n.child(1).name(), "old");
  EXPECT_EQ(added.parent(), n);

  // A position past the end appends. Five lines on, "past" is text 2, because inserting "first" at
  // 0 pushes both earlier texts up by one.
  n.addText("past", 99);
  EXPECT_EQ(orderOf(n), "c0 t0 c1 t1");
  n.addText("first", 0);
  EXPECT_EQ(orderOf(n), "t0 c0 t1 c1 t2");
  EXPECT_STREQ(n.text(0), "first");
  EXPECT_STREQ(n.text(2), "past");
  // Null markers select the CDATA pair. Position 2 counts all kinds: "first" is 0, the new child
  // is 1, so the section lands just before "t".
  n.addRawSection("r", nullptr, nullptr, 2);
  EXPECT_EQ(orderOf(n), "t0 c0 r0 t1 c1 t2");
  EXPECT_STREQ(n.rawSection(0).openTag, "<![CDATA[");
  EXPECT_EQ(compact(n), "<n>first<new/><![CDATA[r]]>t<old/>past</n>");

  // Null names and values are refused and add nothing: the node still has the six entries t0 c0 r0
  // t1 c1 t2.
  EXPECT_TRUE(n.addChild(static_cast<const char*>(nullptr)).isEmpty());
  EXPECT_EQ(n.addText(nullptr), nullptr);
  EXPECT_EQ(n.addAttribute(nullptr, "v").name, nullptr);
  EXPECT_EQ(n.addRawSection(nullptr).value, nullptr);
  EXPECT_EQ(n.entryCount(), 6);
}

// Ownership passes to the callee even when there is no node to store into. The calls answer empty
// or null, and the buffers must still be released, or a caller would leak on this path.
TEST(XmlNodeEdit, TakingFormsOnTheEmptyNodeFreeWhatTheyGet) {
  xml::Node e;
  EXPECT_TRUE(e.addChildTaking(heapText("a")).isEmpty());
  EXPECT_EQ(e.addAttributeTaking(heapText("a"), heapText("b")).name, nullptr);
  EXPECT_EQ(e.addTextTaking(heapText("t")), nullptr);
  EXPECT_EQ(e.addRawSectionTaking(heapText("r")).value, nullptr);
  EXPECT_EQ(e.updateNameTaking(heapText("n")), nullptr);
  EXPECT_EQ(e.updateTextTaking(heapText("t"), 0), nullptr);
  EXPECT_EQ(e.updateAttributeTaking(heapText("v"), heapText("n"), 0), nullptr);
  // The leak checker of the test build tells whether these were freed.
}

TEST(XmlNodeEdit, MovingChildren) {
  xml::Node n = xml::parseText("<n><a/><b/><c/></n>");
  // Moving a to position 2 (before c): it first leaves, so the place shifts down.
  n.addChild(n.child(0), 2);
  EXPECT_EQ(compact(n), "<n><b/><a/><c/></n>");
  EXPECT_EQ(orderOf(n), "c0 c1 c2");
  // Moving towards the front needs no shift: c leaves position 2 and enters at 0, which turns b a
  // c into c b a.
  n.addChild(n.child(2), 0);
  EXPECT_EQ(compact(n), "<n><c/><b/><a/></n>");

  xml::Node other = xml::parseText("<o><x/></o>");
  xml::Node x = other.child(0);
  // A node has one parent at a time, so adding x here takes it out of the other tree first. The
  // handle x stays valid and reports the new parent.
  n.addChild(x);
  EXPECT_EQ(other.childCount(), 0);
  EXPECT_EQ(x.parent(), n);
  EXPECT_EQ(compact(n), "<n><c/><b/><a/><x/></n>");

  xml::Node top = xml::Node::createTopNode("t");
  // Position -1 appends. The answer is the same node and not a copy, as == on handles compares
  // identity.
  xml::Node attached = n.addChild(top, -1);
  EXPECT_EQ(attached, top);
  EXPECT_EQ(top.parent(), n);

  // Adding an empty node changes nothing and answers empty. Adding to an empty node hands the
  // argument back, so the caller does not lose its handle.
  EXPECT_TRUE(n.addChild(xml::Node()).isEmpty());
  EXPECT_EQ(xml::Node().addChild(top), top);
}

// Text with several top-level elements parses to a root without a name. Adding such a root inserts
// its children one after another from the given position: x, y and z take 1, 2 and 3, and b moves
// from 1 to 4. The root itself is answered, now without children.
TEST(XmlNodeEdit, AttachingADocumentRootMovesItsChildren) {
  xml::Node n = xml::parseText("<n><a/><b/></n>");
  xml::Node root = xml::parseText("<x/><y/><z/>");
  ASSERT_EQ(root.name(), nullptr);
  xml::Node answer = n.addChild(root, 1);
  EXPECT_EQ(answer, root);
  EXPECT_EQ(root.childCount(), 0);
  EXPECT_EQ(compact(n), "<n><a/><x/><y/><z/><b/></n>");
  EXPECT_EQ(n.positionOfChild(n.childNamed("x")), 1);
  EXPECT_EQ(n.positionOfChild(n.childNamed("z")), 3);
  EXPECT_EQ(n.childNamed("y").parent(), n);

  xml::Node tail = xml::parseText("<p/><q/>");
  n.addChild(tail, -1);
  EXPECT_EQ(compact(n), "<n><a/><x/><y/><z/><b/><p/><q/></n>");
}

// The arguments are new value, new name, then which attribute to change. A null new name keeps the
// old one. When no attribute matches, one is added if a name is known, from the new name or else
// from the searched one; with index 5 and no name nothing is added and the answer is null.
TEST(XmlNodeEdit, UpdatingAttributes) {
  xml::Node n = xml::Node::createTopNode("n");
  n.addAttribute("a", "1");
  EXPECT_STREQ(n.updateAttribute("2", nullptr, 0)->value, "2");
  EXPECT_STREQ(n.updateAttribute("3", "b", 0)->name, "b");
  EXPECT_EQ(n.updateAttribute("4", nullptr, 5), nullptr);
  EXPECT_EQ(n.attributeCount(), 1);
  EXPECT_STREQ(n.updateAttribute("5", "c", 5)->name, "c");
  EXPECT_EQ(n.attributeCount(), 2);

  // Lookup by name ignores case, so "B" finds b.
  EXPECT_STREQ(n.updateAttribute("6", nullptr, "B")->value, "6");
  xml::Attribute* added = n.updateAttribute("7", nullptr, "missing");
  EXPECT_STREQ(added->name, "missing");
  EXPECT_STREQ(n.getAttribute("missing"), "7");
  // Nothing is called "gone", so an attribute is added, and the new name wins over the searched
  // one.
  EXPECT_STREQ(n.updateAttribute("8", "renamed", "gone")->name, "renamed");

  xml::Attribute rec{const_cast<char*>("r"), const_cast<char*>("9")};
  // The record replaces both name and value of c, so it keeps its place as second attribute. With
  // a null search name the same record is added at the end, which shows that duplicate names are
  // allowed.
  EXPECT_STREQ(n.updateAttribute(rec, "c")->name, "r");
  EXPECT_STREQ(n.getAttribute("r"), "9");
  EXPECT_STREQ(n.updateAttribute(rec, nullptr)->value, "9");
  EXPECT_EQ(compact(n), "<n b=\"6\" r=\"9\" missing=\"7\" renamed=\"8\" r=\"9\"/>");

  // The same pointer given back is kept, not freed.
  char* v = heapText("same");
  n.updateAttributeTaking(v, nullptr, 0);
  EXPECT_EQ(n.updateAttributeTaking(v, nullptr, 0)->value, v);

  // Deleting by name removes the first match only, here the r in second place. Index 0 then
  // removes b, 99 is ignored, and the record copied from the new first attribute removes
  // "missing".
  n.deleteAttribute("R");
  n.deleteAttribute(0);
  n.deleteAttribute(99);
  xml::Attribute byRecord = n.attributeAt(0);
  n.deleteAttribute(byRecord);
  EXPECT_EQ(compact(n), "<n renamed=\"8\" r=\"9\"/>");
}

TEST(XmlNodeEdit, UpdatingTextsAndRawSections) {
  xml::Node n = xml::Node::createTopNode("n");
  const char* t0 = n.addText("a");
  EXPECT_STREQ(n.updateText("b", 0), "b");
  EXPECT_STREQ(n.updateText("c", 3), "c");
  EXPECT_EQ(n.textCount(), 2);
  const char* first = n.text(0);
  // This compares addresses, not contents: the replaced text lives in a new buffer. Pointers
  // obtained before an update must not be read afterwards.
  EXPECT_NE(first, t0);
  // A null pointer selects the first text, while a pointer that is not stored in the node adds a
  // new text at the end.
  EXPECT_STREQ(n.updateText("d", static_cast<const char*>(nullptr)), "d");
  EXPECT_STREQ(n.text(0), "d");
  EXPECT_STREQ(n.updateText("e", "not a stored pointer"), "e");
  EXPECT_EQ(n.textCount(), 3);

  xml::RawSection* r = n.updateRawSection("x", 4);
  EXPECT_STREQ(r->openTag, "<![CDATA[");
  EXPECT_STREQ(r->closeTag, "]]>");
  n.addRawSection("c", xml::kCommentOpen, xml::kCommentClose);
  // The old record is a copy, so the update must find the stored section by what the record holds
  // and not by the record's own address.
  xml::RawSection old = n.rawSection(1);
  xml::RawSection repl{const_cast<char*>("c2"), xml::kPreOpen, xml::kPreClose};
  xml::RawSection* u = n.updateRawSection(repl, &old);
  EXPECT_STREQ(u->value, "c2");
  EXPECT_STREQ(u->openTag, "<!--");  // the markers stay
  EXPECT_STREQ(n.updateRawSection("y", n.rawSection(0).value)->value, "y");
  EXPECT_EQ(compact(n), "<n>dce<![CDATA[y]]><!--c2--></n>");
}

TEST(XmlNodeEdit, DeletingTextsAndRawSections) {
  xml::Node n = xml::Node::createTopNode("n");
  n.addText("only");
  n.deleteText(0);
  EXPECT_EQ(n.textCount(), 0);
  EXPECT_EQ(n.entryCount(), 0);
  // Adding after the last entry was deleted checks that the emptied node can grow again.
  n.addText("again");
  EXPECT_STREQ(n.text(0), "again");

  n.addRawSection("r0");
  n.addChild("c");
  n.addRawSection("r1");
  n.addText("t1");
  EXPECT_EQ(orderOf(n), "t0 r0 c0 r1 t1");
  // Null selects the first raw section. With r0 gone, r1 takes index 0, and the entries behind it
  // move up one position.
  n.deleteRawSection(static_cast<const char*>(nullptr));
  EXPECT_EQ(orderOf(n), "t0 c0 r0 t1");
  EXPECT_STREQ(n.rawSection(0).value, "r1");
  xml::RawSection r = n.rawSection(0);
  n.deleteRawSection(&r);
  n.deleteText(n.text(1));
  n.deleteText(5);
  EXPECT_EQ(orderOf(n), "t0 c0");
}

TEST(XmlNodeEdit, DeleteContentEmptiesTheNodeForEveryHandle) {
  xml::Node n = xml::parseText("<n><a k='v'>x<b><c/></b></a><d/></n>");
  xml::Node a = n.child(0);
  xml::Node c = a.child(0).child(0);
  xml::Node alsoA = a;
  // The content is shared by all handles, so alsoA sees the node emptied as well. The node also
  // leaves its parent, which is why n keeps only d.
  a.deleteContent();
  EXPECT_EQ(alsoA.name(), nullptr);
  EXPECT_EQ(alsoA.entryCount(), 0);
  EXPECT_TRUE(alsoA.parent().isEmpty());
  EXPECT_EQ(compact(n), "<n><d/></n>");
  // A grandchild held elsewhere was emptied as well.
  EXPECT_EQ(c.name(), nullptr);
  EXPECT_TRUE(c.parent().isEmpty());
  xml::Node().deleteContent();
}

TEST(XmlNodeEdit, DeepCopyWritesTheSame) {
  xmltest::OptionsGuard guard;
  // With the last option off the comment stays a raw section of its own, so the copy has to
  // reproduce mixed entries in their order.
  xml::setGlobalOptions(1, true, true, false);
  const char* text =
      "<?xml version=\"1.0\"?><r a='1' b><!--c--><x>t<![CDATA[raw]]>u</x><y/>tail</r>";
  xml::Node n = xml::parseText(text);
  xml::Node copy = n.deepCopy();
  EXPECT_NE(copy, n);
  EXPECT_TRUE(copy.parent().isEmpty());
  EXPECT_EQ(compact(copy), compact(n));
  EXPECT_EQ(xmltest::formatted(copy), xmltest::formatted(n));
  EXPECT_EQ(copy.child(0).parent(), copy);
  // The markers are shared by pointer between original and copy, whereas each text has its own
  // buffer. Either tree can therefore drop its texts without touching the other.
  EXPECT_EQ(copy.child(0).rawSection(0).openTag, n.child(0).rawSection(0).openTag);
  EXPECT_NE(copy.child(0).text(0), n.child(0).text(0));
  EXPECT_TRUE(xml::Node().deepCopy().isEmpty());
}

TEST(XmlNodeEdit, UpdateName) {
  // The second argument makes the node a declaration, the kind written as <?n?>.
  xml::Node n = xml::Node::createTopNode("n", true);
  EXPECT_TRUE(n.isDeclaration());
  EXPECT_STREQ(n.updateName("m"), "m");
  EXPECT_STREQ(n.name(), "m");
}

}  // namespace
