/*
 * Checks the word table that turns bytes into speakable words and the arithmetic that picks the
 * words. Four bytes form a little-endian number written as three digits in base 1626, lowest digit
 * first, and a digit d selects entry d + 1. The helpers turn words back into entry numbers so that
 * tests can compare digits.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "plat/Catchphrase.h"

namespace {

// Entry 0 is null, so the search starts at 1. It respects case, gives the first of two equal words
// and returns -1 for an unknown or null word.
int entryOf(const char* word) {
  for (int i = 1; i < plat::kCatchphraseTableSize; i++)
    if (word && std::strcmp(plat::catchphraseEntry(i), word) == 0) return i;
  return -1;
}

// Entry numbers of every word of the bytes (by position, so duplicates of a
// word still name the place they came from).
std::vector<int> entries(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> v(bytes);
  std::vector<int> out;
  size_t n = plat::catchphraseWordCount(v.size());
  for (size_t k = 0; k < n; k++) {
    const char* w = plat::catchphraseWord(v.data(), v.size(), static_cast<int>(k));
    int found = -1;
    // Words are matched by address, as catchphraseWord hands out the table's own pointers; -1
    // would mark a pointer from elsewhere.
    for (int i = 1; i < plat::kCatchphraseTableSize && found < 0; i++)
      if (plat::catchphraseEntry(i) == w) found = i;
    out.push_back(found);
  }
  return out;
}

}  // namespace

TEST(Catchphrase, TableShape) {
  // The size is the null entry, 1626 base words and 7 short words: 1 + 1626 + 7.
  EXPECT_EQ(plat::kCatchphraseTableSize, 1634);
  EXPECT_EQ(plat::catchphraseEntry(0), nullptr);
  EXPECT_EQ(plat::catchphraseEntry(1634), nullptr);
  const char* first[] = {"academy", "acrobat", "active", "actor"};
  for (int i = 0; i < 4; i++) EXPECT_STREQ(plat::catchphraseEntry(i + 1), first[i]);
  EXPECT_STREQ(plat::catchphraseEntry(112), "carol");
  EXPECT_STREQ(plat::catchphraseEntry(113), "carol");
  const char* shortWords[] = {"ego", "fax", "jet", "job", "Rio", "ski", "yes"};
  for (int i = 0; i < 7; i++) EXPECT_STREQ(plat::catchphraseEntry(1627 + i), shortWords[i]);
  EXPECT_GT(entryOf("Adam"), 0);
  EXPECT_GT(entryOf("Quebec"), 0);
}

TEST(Catchphrase, BaseWordInvariants) {
  std::map<std::string, int> count;
  int allCaps = 0, hyphenated = 0;
  for (int i = 1; i <= 1626; i++) {
    const char* w = plat::catchphraseEntry(i);
    ASSERT_NE(w, nullptr) << i;
    size_t n = std::strlen(w);
    EXPECT_GE(n, 3u) << w;
    EXPECT_LE(n, 9u) << w;
    bool upper = true;
    for (const char* p = w; *p; p++) {
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(*p)) || *p == '-') << w;
      if (std::islower(static_cast<unsigned char>(*p))) upper = false;
    }
    allCaps += upper;
    hyphenated += std::strchr(w, '-') != nullptr;
    count[w]++;
  }
  EXPECT_EQ(allCaps, 1);
  EXPECT_EQ(hyphenated, 1);
  int twice = 0;
  for (const auto& [w, c] : count) {
    EXPECT_LE(c, 2) << w;
    twice += c == 2;
  }
  // Three words stand twice, so the 1626 entries hold 1623 different words, and turning a word
  // back into a number can be ambiguous.
  EXPECT_EQ(twice, 3);
  // The short words are only for the end of a three-byte group.
  for (int i = 1627; i < 1634; i++) EXPECT_EQ(count.count(plat::catchphraseEntry(i)), 0u);
}

TEST(Catchphrase, WordsOfKnownBytes) {
  EXPECT_EQ(entries({0, 0, 0, 0}), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(entries({1, 0, 0, 0}), (std::vector<int>{2, 1, 1}));
  // 0xffffffff is 4294967295: modulo 1626 it leaves 489, the quotient 2641431 leaves 807, and 1624
  // remains, hence entries 490, 808 and 1625.
  EXPECT_EQ(entries({0xff, 0xff, 0xff, 0xff}), (std::vector<int>{490, 808, 1625}));
  // Three bytes reach at most 16777215, whose digits are 147, 562 and 6. The last digit cannot
  // exceed 6, so seven short words from entry 1627 on are enough for it.
  EXPECT_EQ(entries({0xff, 0xff, 0xff}), (std::vector<int>{148, 563, 1633}));
  EXPECT_EQ(entries({0x2a}), (std::vector<int>{43}));
  EXPECT_EQ(entries({0x10, 0x20}), (std::vector<int>{(0x2010 % 1626) + 1, (0x2010 / 1626) + 1}));
  EXPECT_TRUE(entries({}).empty());
}

TEST(Catchphrase, CountsAndCopies) {
  uint8_t bytes[17] = {};
  // Sixteen bytes are four groups of three words; a seventeenth byte adds one word.
  EXPECT_EQ(plat::catchphraseWords(16, bytes).size(), 12u);
  EXPECT_EQ(plat::catchphraseWords(17, bytes).size(), 13u);
  EXPECT_TRUE(plat::catchphraseWords(0, bytes).empty());
  auto words = plat::catchphraseWords(3, bytes);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_STREQ(words[0].get(), "academy");
  EXPECT_STREQ(words[2].get(), "ego");
  EXPECT_NE(words[0].get(), plat::catchphraseEntry(1));  // a copy
  EXPECT_EQ(plat::catchphraseWord(bytes, 4, -1), nullptr);
  EXPECT_EQ(plat::catchphraseWord(bytes, 4, 3), nullptr);
  EXPECT_NE(plat::catchphraseWord(bytes, 4, 2), nullptr);
}
