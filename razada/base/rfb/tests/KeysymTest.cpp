/*
 * Pins the conversions between Unicode code points, UTF-8 text and X keysyms to tables of expected
 * pairs, with failing values mostly printed in hex. The mapping table is checked row by row, first
 * for its own order and uniqueness, then against libxkbcommon in both directions, with the
 * intended differences held in small maps. The remaining tests cover what can be asked of a
 * keysym: its class, canonical form, name and description. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <set>
#include <string>

#include "rfb/Keysym.h"

namespace {

using namespace rfb;

TEST(KeysymTest, UcsToKeysym) {
  // 0 means that a code point has no keysym. Printable Latin-1 maps to itself and a few controls
  // to function keys. A character without a table row gets 0x01000000 added, so 0x0531 becomes
  // 0x01000531; the highest code point, 0x10FFFF, still converts and 0x110000 does not.
  const struct {
    uint32_t code, keysym;
  } cases[] = {
      {0x41, 0x41},
      {0xE9, 0xE9},
      {0x7E, 0x7E},
      {0xA0, 0xA0},
      {0x08, 0xFF08},
      {0x09, 0xFF09},
      {0x0A, 0xFF0D},
      {0x1B, 0xFF1B},
      {0x7F, 0xFFFF},
      {0x0D, 0},
      {0x00, 0},
      {0x1F, 0},
      {0x80, 0},
      {0x9F, 0},
      {0x104, 0x1A1},
      {0x20AC, 0x20AC},
      {0x0531, 0x01000531},
      {0x3B1, 0x7E1},
      {0x250C, 0x9EC},
      {0x2229, 0x8DC},
      {0x22A5, 0xBC2},
      {0x10FFFF, 0x0110FFFF},
      {0x110000, 0},
      {0xFFFFFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ucsToKeysym(c.code), c.keysym) << std::hex << c.code;
}

TEST(KeysymTest, KeysymToUcs) {
  // This direction accepts more than the other one produces: 0x010003B1 and 0x7E1 both give 0x3B1,
  // and keypad keys give their characters, 0xFFB5 the digit 0x35. The Unicode form of a control,
  // 0x0100000D, gives 0.
  const struct {
    uint32_t keysym, code;
  } cases[] = {
      {0xFF0D, 0x0A},  {0x01000531, 0x0531}, {0x010003B1, 0x03B1}, {0x9F, 0},
      {0x1F, 0},       {0x41, 0x41},         {0xFFB5, 0x35},       {0xFF80, 0x20},
      {0xFF8D, 0x0A},  {0xFFE1, 0},          {0x7E1, 0x3B1},       {0x8A2, 0},
      {0x0100000D, 0}, {0x01000041, 0x41},   {0xFFAE, 0x2E},       {0x1008FF11, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(keysymToUcs(c.keysym), c.code) << std::hex << c.keysym;
}

// What may be logged by value: named keys only. A dead key is half of a
// character, and a digraph key (0xfea0) types two.
TEST(KeysymTest, KeysThatTypeText) {
  // The pairs sit on the range edges: 0xfe50 to 0xfe6f are text while 0xfe4f and 0xfe70 are not.
  // Converting to a character is not enough to count, since 0xff0d and 0xff8d give a line feed and
  // are still false here.
  struct Case {
    uint32_t keysym;
    bool text;
  } cases[] = {{'a', true},     {0x10020ac, true},   {0x06d6, true},  {0xffb1, true},
               {0xffae, true},  {0xffab, true},      {0xff80, true},  {0xffbd, true},
               {0xfe50, true},  {0xfe51, true},      {0xfe6f, true},  {0xfe80, true},
               {0xfe8c, true},  {0xfe93, true},      {0xfea0, true},  {0xfea5, true},
               {0xff8d, false}, {0xff89, false},     {0xff96, false}, {0xffc2, false},
               {0xffe1, false}, {0xff0d, false},     {0xfe03, false}, {0xfe20, false},
               {0xfe4f, false}, {0xfe70, false},     {0xfe7a, false}, {0xfe94, false},
               {0xfea6, false}, {0x1008ff12, false}, {0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(rfb::keysymTypesText(c.keysym), c.text) << std::hex << c.keysym;
}

TEST(KeysymTest, TableHasTheExpectedGroups) {
  int n = 0;
  const keysymtable::Row* rows = keysymtable::rows(&n);
  // The counts per group below add up to this number, so a row added to or taken from the table
  // changes both.
  ASSERT_EQ(n, 748);
  std::map<uint32_t, int> perGroup;
  std::set<uint32_t> keysyms, codes;
  uint32_t lastCode = 0;
  for (int i = 0; i < n; i++) {
    perGroup[rows[i].keysym >> 8]++;
    EXPECT_TRUE(keysyms.insert(rows[i].keysym).second) << std::hex << rows[i].keysym;
    EXPECT_TRUE(codes.insert(rows[i].code).second) << std::hex << rows[i].code;
    // Rows must ascend strictly by code, the first one above 0, so a correct pair inserted in the
    // wrong place fails here.
    EXPECT_GT(rows[i].code, lastCode);
    lastCode = rows[i].code;
    // Printable Latin-1 characters are their own keysyms and must not have rows.
    bool latin1 = (rows[i].code >= 0x20 && rows[i].code <= 0x7E) ||
                  (rows[i].code >= 0xA0 && rows[i].code <= 0xFF);
    EXPECT_FALSE(latin1) << std::hex << rows[i].code;
    // Every row converts both ways.
    EXPECT_EQ(ucsToKeysym(rows[i].code), rows[i].keysym);
    EXPECT_EQ(keysymToUcs(rows[i].keysym), rows[i].code);
  }
  std::map<uint32_t, int> expected = {{0x01, 57}, {0x02, 22}, {0x03, 35}, {0x04, 64}, {0x05, 48},
                                      {0x06, 93}, {0x07, 71}, {0x08, 39}, {0x09, 23}, {0x0A, 77},
                                      {0x0B, 8},  {0x0C, 28}, {0x0D, 83}, {0x0E, 91}, {0x13, 3},
                                      {0x20, 1},  {0xFF, 5}};
  EXPECT_EQ(perGroup, expected);
  const struct {
    uint32_t keysym, code;
  } telling[] = {{0x1A1, 0x104},  {0x2A1, 0x126},  {0x3A2, 0x138},  {0x4A1, 0x3002},
                 {0x47E, 0x203E}, {0x5AC, 0x60C},  {0x6A1, 0x452},  {0x7A1, 0x386},
                 {0x8A1, 0x23B7}, {0x8A4, 0x2320}, {0x9E0, 0x25C6}, {0xAA1, 0x2003},
                 {0xBC2, 0x22A5}, {0xCDF, 0x2017}, {0xDA1, 0xE01},  {0xEA1, 0x3131},
                 {0xEFF, 0x20A9}, {0x13BC, 0x152}, {0x13BD, 0x153}, {0x13BE, 0x178}};
  for (const auto& t : telling) EXPECT_EQ(keysymToUcs(t.keysym), t.code) << std::hex << t.keysym;
  // The first three are the keysyms libxkbcommon picks for 0x250C, 0x2500 and 0x2502. With one row
  // per character, the table gives these to other keysyms, such as 0x9EC for 0x250C.
  for (uint32_t absent : {0x8A2u, 0x8A3u, 0x8A6u, 0xBC3u})
    EXPECT_EQ(keysyms.count(absent), 0u) << std::hex << absent;
}

// libxkbcommon maps the same keysyms to the same characters, apart from
// choices made on purpose: Return is a line feed here, the APL tacks keep
// their long-standing assignment, and a few approximate correspondences of
// keysymdef.h libxkbcommon leaves out.
TEST(KeysymTest, TableAgreesWithLibxkbcommon) {
  const std::map<uint32_t, uint32_t> differences = {
      {0xFF0D, 0x0D},  // Return: xkb gives carriage return
      {0xBC2, 0x22A4},
      {0xBCE, 0x22A5},  // the tacks, swapped in newer headers
  };
  int n = 0;
  const keysymtable::Row* rows = keysymtable::rows(&n);
  std::string mismatches;
  for (int i = 0; i < n; i++) {
    uint32_t xkb = xkb_keysym_to_utf32(rows[i].keysym);
    auto d = differences.find(rows[i].keysym);
    // A listed difference has to stay one: if libxkbcommon came to agree with the table on such a
    // keysym, its entry here would make the test fail.
    uint32_t want = d == differences.end() ? rows[i].code : d->second;
    if (xkb != want) {
      char buf[64];
      // Reads as keysym:ours/xkb. Collecting the text shows all the disagreements in one run
      // instead of one failure per row.
      snprintf(buf, sizeof buf, " %04x:%04x/%04x", rows[i].keysym, rows[i].code, xkb);
      mismatches += buf;
    }
  }
  EXPECT_EQ(mismatches, "");
}

// The other direction differs where the choice among several keysyms of one
// character differs: a line feed is Return here (Linefeed for xkb), the
// tacks as above, and the box-drawing lines belong to the line-drawing
// keysyms here but to the radical parts for xkb.
TEST(KeysymTest, ReverseAgreesWithLibxkbcommon) {
  // Keyed by character this time, with libxkbcommon's keysym as the value: the row for 0x22A5
  // holds 0xBC2, and xkb is expected to answer 0xBCE.
  const std::map<uint32_t, uint32_t> differences = {
      {0x0A, 0xFF0A},  {0x22A4, 0xBC2}, {0x22A5, 0xBCE},
      {0x2500, 0x8A3}, {0x2502, 0x8A6}, {0x250C, 0x8A2},
  };
  int n = 0;
  const keysymtable::Row* rows = keysymtable::rows(&n);
  std::string mismatches;
  for (int i = 0; i < n; i++) {
    uint32_t xkb = xkb_utf32_to_keysym(rows[i].code);
    auto d = differences.find(rows[i].code);
    if (xkb != (d == differences.end() ? rows[i].keysym : d->second)) {
      char buf[64];
      snprintf(buf, sizeof buf, " %04x:%04x/%04x", rows[i].code, rows[i].keysym, xkb);
      mismatches += buf;
    }
  }
  EXPECT_EQ(mismatches, "");
}

TEST(KeysymTest, CanonicalAndAlternate) {
  // The canonical form folds the right Control key into the left one and keypad keys into the main
  // ones, yet 0x010003B1 becomes 0x7E1 because that character has a row, while 0x01000531 has none
  // and stays. An alternate of 0 means there is no second key.
  const struct {
    uint32_t keysym, canonical, alternate;
  } cases[] = {
      {0xFFE4, 0xFFE3, 0xFFE3}, {0xFFE3, 0xFFE3, 0xFFE4}, {0xFF7E, 0xFE03, 0xFE03},
      {0xFE03, 0xFE03, 0xFF7E}, {0xFFE1, 0xFFE1, 0xFFE2}, {0x41, 0x41, 0},
      {0x35, 0x35, 0xFFB5},     {0xFFB5, 0x35, 0x35},     {0x0100000D, 0, 0},
      {0x01000041, 0x41, 0},    {0x010003B1, 0x7E1, 0},   {0x01000531, 0x01000531, 0},
      {0xFF8D, 0xFF0D, 0xFF0D}, {0xFF9F, 0xFFFF, 0xFFFF}, {0xFFBD, 0x3D, 0x3D},
      {0x01000020, 0x20, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalKeysym(c.keysym), c.canonical) << std::hex << c.keysym;
    EXPECT_EQ(alternateKeysym(c.keysym), c.alternate) << std::hex << c.keysym;
  }
}

TEST(KeysymTest, Classes) {
  // These are the first and last members of each modifier range; the next loop takes the values
  // just outside.
  for (uint32_t k : {0xFFE1u, 0xFFE5u, 0xFFEFu, 0xFF7Eu, 0xFF7Fu, 0xFE01u, 0xFE03u, 0xFE0Fu})
    EXPECT_TRUE(keysymIsModifier(k)) << std::hex << k;
  for (uint32_t k : {0xFFE0u, 0xFFF0u, 0xFE00u, 0xFE10u, 0xFF7Du, 0x41u})
    EXPECT_FALSE(keysymIsModifier(k)) << std::hex << k;
  EXPECT_TRUE(keysymIsKeypad(0xFF80));
  EXPECT_TRUE(keysymIsKeypad(0xFFBD));
  EXPECT_FALSE(keysymIsKeypad(0xFFBE));
  EXPECT_FALSE(keysymIsKeypad(0xFF7F));
  EXPECT_TRUE(keysymIsVolumeKey(0x1008FF11));
  EXPECT_TRUE(keysymIsVolumeKey(0x1008FF13));
  EXPECT_FALSE(keysymIsVolumeKey(0x1008FF14));
  EXPECT_FALSE(keysymIsVolumeKey(0x1008FF10));
}

TEST(KeysymTest, Utf8ToKeysyms) {
  using V = std::vector<uint32_t>;
  // A null end means the text runs to its NUL. The first flag lets controls through, the second
  // drops what cannot be converted. With both off, the single tab empties the whole result instead
  // of shortening it.
  const char* tabbed = "ab\tc";
  EXPECT_EQ(utf8ToKeysyms(tabbed, nullptr, false, false), V{});
  EXPECT_EQ(utf8ToKeysyms(tabbed, nullptr, false, true), (V{0x61, 0x62, 0x63}));
  EXPECT_EQ(utf8ToKeysyms(tabbed, nullptr, true, false), (V{0x61, 0x62, 0xFF09, 0x63}));
  // A carriage return has no keysym even when controls are allowed.
  EXPECT_EQ(utf8ToKeysyms("a\r\nb", nullptr, true, true), (V{0x61, 0xFF0D, 0x62}));
  EXPECT_EQ(utf8ToKeysyms("a\rb", nullptr, true, false), V{});
  // An explicit end, a NUL inside the range and multi-byte characters.
  const char withNul[] = "x\xc3\xa9\xe2\x82\xac\0y";
  // The explicit end lies past the embedded NUL, and conversion still stops there, so y is missing
  // from the result.
  EXPECT_EQ(utf8ToKeysyms(withNul, withNul + sizeof withNul - 1, false, false),
            (V{0x78, 0xE9, 0x20AC}));
  EXPECT_EQ(utf8ToKeysyms(withNul, withNul + 1, false, false), V{0x78});
  // Malformed bytes are unconvertible; a sequence cut by the range end too.
  EXPECT_EQ(utf8ToKeysyms("a\xff"
                          "b",
                          nullptr, false, true),
            (V{0x61, 0x62}));
  EXPECT_EQ(utf8ToKeysyms("a\xff"
                          "b",
                          nullptr, false, false),
            V{});
  // Two bytes cover x and the first half of the next character, so the result is empty.
  EXPECT_EQ(utf8ToKeysyms(withNul, withNul + 2, false, false), V{});
  EXPECT_EQ(utf8ToKeysyms("\xf0\x9f\x98\x80", nullptr, false, false), V{0x0101F600});
  EXPECT_EQ(utf8ToKeysyms(nullptr, nullptr, true, true), V{});
  EXPECT_EQ(utf8ToKeysyms("", nullptr, true, true), V{});
}

TEST(KeysymTest, KeysymFromString) {
  // A text is either one character or F with a number from 1 to 19: F19 is 0xFFBE + 18 = 0xFFD0.
  // The number may have a space before it or other text after it, so "F3x" is F3.
  const struct {
    const char* text;
    uint32_t keysym;
  } cases[] = {{"F", 0x46},    {"a", 0x61},     {"\xc3\xa9", 0xE9}, {"\xce\xb1", 0x7E1},
               {"F1", 0xFFBE}, {"F12", 0xFFC9}, {"F19", 0xFFD0},    {"F20", 0},
               {"F0", 0},      {"", 0},         {"F-1", 0},         {"F3x", 0xFFC0},
               {"G1", 0},      {"ab", 0},       {"\r", 0},          {"F 2", 0xFFBF}};
  for (const auto& c : cases) EXPECT_EQ(keysymFromString(c.text), c.keysym) << c.text;
}

TEST(KeysymTest, KeyNames) {
  EXPECT_STREQ(keyName(0xFF08), "BkSp");
  EXPECT_STREQ(keyName(0xFF0D), "Enter");
  EXPECT_STREQ(keyName(0xFF55), "PgUp");
  EXPECT_STREQ(keyName(0xFF63), "Ins");
  EXPECT_STREQ(keyName(0xFFFF), "Del");
  EXPECT_STREQ(keyName(0xFFBE), "F1");
  EXPECT_STREQ(keyName(0xFFC9), "F12");
  // Names end at F12, and a null pointer means no name, so a caller has to test for it before
  // using the result.
  EXPECT_EQ(keyName(0xFFCA), nullptr);
  EXPECT_EQ(keyName(0xFF8D), nullptr);
  EXPECT_EQ(keyName(0x41), nullptr);
}

TEST(KeysymTest, DescribeKey) {
  // A code is a keysym combined with modifier bits, written in the order Ctrl, Shift, Alt
  // whichever are set. The key's name comes first, then its character with ASCII letters in
  // capitals, then the unknown text. Keypad Enter, 0xFF8D, has no name and so comes out as its
  // line feed.
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {kKeyDescCtrl | 0x63, "Ctrl+C"},
      {kKeyDescCtrl | kKeyDescShift | kKeyDescAlt | 0xFFC2, "Ctrl+Shift+Alt+F5"},
      {kKeyDescShift, "Shift+"},
      {0xFFE1, "[Unknown key]"},
      {kKeyDescAlt | 0xE9, "Alt+\xc3\xa9"},
      {0x7E1, "\xce\xb1"},
      {0xFF8D, "\n"},
      {kKeyDescShift | 0x41, "Shift+A"},
      {0xFFFF, "Del"},
      {0xF0000000 | 0x61, "A"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(describeKey(c.code).c_str(), c.text) << std::hex << c.code;
}

TEST(KeysymTest, HeldModifiers) {
  EXPECT_TRUE(ctrlDown({0xFFE4}));
  EXPECT_TRUE(ctrlDown({0x41, 0xFFE3}));
  EXPECT_FALSE(ctrlDown({0xFFE1, 0xFFE9}));
  EXPECT_TRUE(shiftDown({0xFFE2}));
  EXPECT_FALSE(shiftDown({}));
  EXPECT_TRUE(altDown({0xFFEA}));
  // The level 3 shift and Meta do not count as Alt.
  EXPECT_FALSE(altDown({0xFE03, 0xFFE7}));
}

}  // namespace
