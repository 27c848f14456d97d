#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Configuration.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "vwr/Syncable.h"

namespace vwr {
namespace {

std::string textOf(const Syncable& s) {
  rdr::MemOutStream out;
  s.write(out);
  return std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
}

void readText(Syncable& s, const std::string& text) {
  rdr::MemInStream in(text.data(), int32_t(text.size()));
  s.read(in);
}

std::string field(const Syncable& s, const char* name) {
  const char* v = s.getField(name);
  return v ? v : "<null>";
}

TEST(Syncable, TextFormReadsAndWritesValues) {
  struct Case {
    const char* line;      // one line of a file
    const char* name;      // field to look at
    const char* expected;  // its value after reading
  };
  const Case cases[] = {
      {"Host=example.org\n", "Host", "example.org"},
      {"  Host = padded  \n", "Host ", " padded"},  // only the line's ends are trimmed
      {"Path=C:\\\\dir\n", "Path", "C:\\dir"},
      {"Notes=one\\ntwo\\rthree\n", "Notes", "one\ntwo\rthree"},
      {"Odd=a\\qb\n", "Odd", "aqb"},  // unknown escapes keep the character
      {"Empty=\n", "Empty", ""},
      {"Eq=a=b\n", "Eq", "a=b"},  // the first "=" splits
      {"NoEquals\n", "NoEquals", "<null>"},
      {"Last=no line feed", "Last", "no line feed"},
      {"Crlf=value\r\n", "Crlf", "value"},
      {"friendlyname=lower\n", "FriendlyName", "lower"},  // names ignore case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Syncable s;
    readText(s, c.line);
    EXPECT_EQ(field(s, c.name), c.expected);
  }
}

TEST(Syncable, WriteThenReadGivesAnEqualRecord) {
  Syncable a;
  a.ensureUuid();
  a.setField("Back", "a\\b");
  a.setField("Lines", "1\n2\r3");
  a.setField("Empty", "");
  a.setField("Plain", "x y");
  std::string text = textOf(a);
  EXPECT_NE(text.find("Back=a\\\\b\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Lines=1\\n2\\r3\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Uuid=" + std::string(a.uuid.toString(true).get()) + "\n"), 0u) << text;

  Syncable b;
  readText(b, text);
  EXPECT_TRUE(a.equals(b));
  EXPECT_TRUE(b.equals(a));
  b.setField("Plain", "changed");
  EXPECT_FALSE(a.equals(b));
}

TEST(Syncable, BlanksAtTheEndOfAValueAreNotKept) {
  // The line's ends are trimmed when read, so such blanks do not survive.
  Syncable a;
  a.setField("Name", " padded ");
  Syncable b;
  readText(b, textOf(a));
  EXPECT_EQ(field(b, "Name"), " padded");
}

TEST(Syncable, UuidLineSetsTheIdentifier) {
  Syncable s;
  readText(s, "Uuid=0123456789abcdef0123456789ABCDEF\nUuid=not-a-uuid\n");
  EXPECT_EQ(std::string(s.uuid.toString(false).get()), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(s.getField("Uuid"), nullptr);
  FieldMap fields;
  s.getFields(fields);
  ASSERT_EQ(fields.count(plat::String("Uuid")), 1u);
  EXPECT_EQ(std::string(fields[plat::String("Uuid")].get()),
            "01234567-89ab-cdef-0123-456789abcdef");
}

TEST(Syncable, MergeChangesTakesMineOverBase) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> self, mine, base, expected;
  };
  const Case cases[] = {
      {"mine changed a field", {{"A", "1"}}, {{"A", "2"}}, {{"A", "1"}}, {{"A", "2"}}},
      {"mine added a field",
       {{"A", "1"}},
       {{"A", "1"}, {"B", "x"}},
       {{"A", "1"}},
       {{"A", "1"}, {"B", "x"}}},
      {"mine removed a field",
       {{"A", "1"}, {"B", "x"}},
       {{"A", "1"}},
       {{"A", "1"}, {"B", "x"}},
       {{"A", "1"}}},
      {"only this record changed", {{"A", "3"}}, {{"A", "1"}}, {{"A", "1"}}, {{"A", "3"}}},
      {"both changed: mine wins", {{"A", "3"}}, {{"A", "2"}}, {{"A", "1"}}, {{"A", "2"}}},
      {"this record's own field stays", {{"C", "c"}}, {{"A", "1"}}, {{"A", "1"}}, {{"C", "c"}}},
      {"removed by mine, never here", {}, {}, {{"B", "x"}}, {}},
      {"names ignore case", {{"a", "1"}}, {{"A", "2"}}, {{"a", "1"}}, {{"a", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Syncable self, mine, base, expected;
    for (auto& [n, v] : c.self) self.setField(n, v);
    for (auto& [n, v] : c.mine) mine.setField(n, v);
    for (auto& [n, v] : c.base) base.setField(n, v);
    for (auto& [n, v] : c.expected) expected.setField(n, v);
    self.mergeChanges(mine, base);
    EXPECT_TRUE(self.equals(expected)) << textOf(self);
  }
}

TEST(Syncable, MergeTakesMinesIdentifier) {
  Syncable self, mine, base;
  mine.ensureUuid();
  self.mergeChanges(mine, base);
  EXPECT_EQ(self.uuid, mine.uuid);
}

TEST(Syncable, CloneAndSetFields) {
  Syncable a;
  FieldMap in;
  in[plat::String("Uuid")] = plat::String("00112233445566778899aabbccddeeff");
  in[plat::String("X")] = plat::String("1");
  a.setFields(in);
  SyncablePtr b = a.clone();
  EXPECT_TRUE(b->equals(a));
  EXPECT_NE(b.get(), &a);
}

TEST(Syncable, CopiesToAndFromAConfiguration) {
  plat::Configuration config("Connection");
  config.newStringParam("Scaling", "d", "100%");
  config.newBoolParam("ClientCutText", "d", true);
  config.newIntParam("VerifyId", "d", 2, false, 0, 5);

  Syncable rec;
  rec.setField("Host", "h");
  rec.setField("Scaling", "50%");
  rec.setField("ClientCutText", "0");
  rec.setField("VerifyId", "9");  // refused by the parameter's range
  Syncable::copyToConfiguration(rec, config, 20);
  EXPECT_STREQ(config.getStringParam("Scaling")->get(), "50%");
  EXPECT_FALSE(config.getBool("ClientCutText", true));
  EXPECT_EQ(config.getIntParam("VerifyId")->getInt(), 2);

  config.getIntParam("VerifyId")->setInt(0, 20);
  config.getStringParam("Scaling")->unset(20);
  Syncable::updateFromConfiguration(rec, config, 20);
  EXPECT_EQ(field(rec, "Host"), "h");          // not a parameter: kept
  EXPECT_EQ(field(rec, "Scaling"), "<null>");  // no value at 20: dropped
  EXPECT_EQ(field(rec, "ClientCutText"), "0");
  EXPECT_EQ(field(rec, "VerifyId"), "0");
}

}  // namespace
}  // namespace vwr
