#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosted/Bed.h"
#include "hostedremoteaccess/EntrySlice.h"
#include "plat/Exception.h"

namespace {

using hostedremoteaccess::EntrySlice;
using hostedremoteaccess::entrySortKey;
using hostedremoteaccess::ServerEntry;
using hostedremoteaccess::ServerEntryPtr;

ServerEntryPtr named(const char* name) {
  static uint8_t n = 0;
  ServerEntryPtr e(new ServerEntry);
  e->name = plat::String(name);
  e->host = plat::String(("s-" + std::string(name ? name : "null")).c_str());
  e->entryId.bytes[15] = ++n;
  return e;
}

void append(EntrySlice& slice, std::vector<const char*> names) {
  for (const char* n : names) slice.entries.push_back(named(n));
  slice.addRange();
}

std::string key(const char* name) {
  plat::String k = entrySortKey(name);
  return k.isNull() ? "<null>" : k.get();
}

TEST(EntrySliceTest, SortKeysUpperCaseAndNumberTheLastBracket) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"Mac (3)", "MAC (000003)"},
      {"Mac (12)", "MAC (000012)"},
      {"mac (1234567)", "MAC (1234567)"},
      {"Box (1) (2)", "BOX (1) (000002)"},
      {"Box (2) x", "BOX (2) X"},
      {"Box ()", "BOX ()"},
      {"Box (-2)", "BOX (-2)"},
      {"Box (4294967295)", "BOX (4294967295)"},
      {"Box (4294967296)", "BOX (4294967296)"},
      {"Box (99999999999999999999999)", "BOX (99999999999999999999999)"},
      {"Box (7", "BOX (7"},
      {"", ""},
      {nullptr, "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(key(c.name), c.key) << (c.name ? c.name : "null");
  EXPECT_LT(key("Mac (2)"), key("Mac (10)"));
}

TEST(EntrySliceTest, RangesAreRecordedPerAppendedPage) {
  EntrySlice s;
  s.addRange();
  EXPECT_TRUE(s.ranges.empty()) << "an empty slice has no range";
  append(s, {"Alpha", "Charlie", "Delta"});
  append(s, {"Echo", "Hotel", "Kilo"});
  s.addRange();
  ASSERT_EQ(s.ranges.size(), 2u) << "nothing new appended, no range";
  EXPECT_STREQ(s.ranges[0].firstKey.get(), "ALPHA");
  EXPECT_STREQ(s.ranges[0].lastKey.get(), "DELTA");
  EXPECT_EQ(s.ranges[0].firstIndex, 0u);
  EXPECT_EQ(s.ranges[0].lastIndex, 2u);
  EXPECT_STREQ(s.ranges[1].firstKey.get(), "ECHO");
  EXPECT_STREQ(s.ranges[1].lastKey.get(), "KILO");
  EXPECT_EQ(s.ranges[1].firstIndex, 3u);
  EXPECT_EQ(s.ranges[1].lastIndex, 5u);

  struct Case {
    const char* name;
    bool covered;
  } cases[] = {{"Bravo", true},     {"alpha", true},   {"Delta", true},
               {"Delta2", false},   {"Foxtrot", true}, {"kilo", true},
               {"Aardvark", false}, {"Zulu", false},   {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(s.covers(c.name), c.covered) << (c.name ? c.name : "null");
  s.complete = 1;
  EXPECT_TRUE(s.covers("Zulu")) << "a complete listing holds every name";
}

TEST(EntrySliceTest, NullKeysBoundRangesOpenly) {
  EntrySlice s;
  append(s, {nullptr, "Mike"});
  EXPECT_TRUE(s.covers(nullptr)) << "a null key is not below a null first key";
  EXPECT_TRUE(s.covers("Lima"));
  EXPECT_FALSE(s.covers("November"));
  s.ranges.back().lastKey.reset();
  EXPECT_TRUE(s.covers("Zulu")) << "a null last key is above every key";
  EntrySlice t;
  append(t, {"Mike", "Oscar"});
  EXPECT_FALSE(t.covers(nullptr)) << "a null key is below every first key";
}

TEST(EntrySliceTest, TheCacheFormKeepsEntriesNotRanges) {
  EntrySlice s;
  append(s, {"Alpha", "Bravo"});
  s.entries[0]->data[plat::String("osName")] = plat::String("Linux");
  s.complete = 1;
  hosted::BedMap map;
  EntrySlice::toBed(s, map);
  EntrySlice back;
  EntrySlice::fromBed(back, map, "team-1");
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_TRUE(back.ranges.empty());
  EXPECT_EQ(back.complete, 0);
  EXPECT_STREQ(back.entries[0]->name.get(), "Alpha");
  EXPECT_STREQ(back.entries[0]->teamId.get(), "team-1");
  EXPECT_STREQ(back.entries[0]->data[plat::String("osName")].get(), "Linux");
  EXPECT_EQ(back.entries[1]->entryId, s.entries[1]->entryId);

  hosted::BedMap empty;
  EXPECT_THROW(EntrySlice::fromBed(back, empty, "t"), plat::Exception);
  EXPECT_EQ(back.entries.size(), 2u) << "a failed read leaves the slice as it was";
}

}  // namespace
