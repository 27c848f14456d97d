/*
 * Checks how a comma-separated text of security type names, each with an optional key size,
 * becomes a list of type numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rfb/SecTypeList.h"

namespace {

std::vector<uint32_t> parse(const char* text) {
  std::vector<uint32_t> list;
  rfb::parseSecTypeList(text, list);
  return list;
}

using List = std::vector<uint32_t>;

// A family name expands in its own fixed order, which a size only filters: RA2 gives 13, 133, 5,
// 129 and "RA2:256" keeps 133, 129. Without a plus the size must match exactly. Repeats stay in
// the list, and a space before a name makes it unknown.
TEST(SecTypeList, SelectsNamesAndFamilyMembersBySize) {
  struct Case {
    const char* text;
    List expected;
  } cases[] = {
      {"None,TolmarAuth", {1, 2}},
      {"ra2_256", {129}},
      {"RA2", {13, 133, 5, 129}},
      {"RA2:128+", {13, 133, 5, 129}},
      {"RA2:256+", {133, 129}},
      {"RA2:256", {133, 129}},
      {"RA2:128", {13, 5}},
      {"RA2ne", {6, 130}},
      {"SSOne:256+", {132}},
      {"RA2:-1+", {13, 133, 5, 129}},
      {"RA2: 128+", {13, 133, 5, 129}},
      {"RA2:128x+", {13, 133, 5, 129}},
      {"RA2:128x", {13, 5}},
      {"RA2,RA2:256", {13, 133, 5, 129, 133, 129}},
      {"RA2, None", {13, 133, 5, 129}},
      {",Ard,,", {30}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Unknown names, unusable sizes and null add no entry and raise no error.
TEST(SecTypeList, UnderstoodNothingSelectsNothing) {
  for (const char* text : {"", "RA2:0", "RA2:", "RA2:abc", "Foo:128", "Foo", "RA2:99999999999+"})
    EXPECT_TRUE(parse(text).empty()) << text;
  EXPECT_TRUE(parse(nullptr).empty());
}

TEST(SecTypeList, AppendsBehindExistingEntries) {
  List list{42};
  rfb::parseSecTypeList("RA2ne", list);
  EXPECT_EQ(list, (List{42, 6, 130}));
}

}  // namespace
