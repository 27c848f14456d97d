/*
 * Checks the lookup tables for security types: names and numbers, key and encryption sizes, the
 * texts shown for them, and the members of each family.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ClientFixture.h"
#include "rfb/SecTypes.h"

namespace {

// Lookup by name ignores case and answers 0 for an unknown name or null. Lookup by number answers
// a bracketed text for an unknown number.
TEST(SecTypes, NamesAndNumbers) {
  EXPECT_STREQ(rfb::secTypeName(2).c_str(), "TolmarAuth");
  EXPECT_STREQ(rfb::secTypeName(133).c_str(), "RA2r_256");
  EXPECT_STREQ(rfb::secTypeName(16).c_str(), "[unknown secType 16]");
  EXPECT_STREQ(rfb::secTypeName(0).c_str(), "[unknown secType 0]");
  EXPECT_STREQ(rfb::secTypeName(300).c_str(), "[unknown secType 300]");
  EXPECT_EQ(rfb::secTypeNum("ra2_256"), 129u);
  EXPECT_EQ(rfb::secTypeNum("NONE"), 1u);
  EXPECT_EQ(rfb::secTypeNum("nothing"), 0u);
  EXPECT_EQ(rfb::secTypeNum(nullptr), 0u);
}

// Key size and encryption size are separate: types 6 and 130 have keys of 128 and 256 bits but
// encrypt nothing after the exchange.
TEST(SecTypes, KeySizesAndVariants) {
  struct Case {
    uint32_t number;
    int bits;
    int encryption;
    bool rOrNe;
  };
  const Case cases[] = {
      {1, 0, 0, false},     {2, 0, 0, false},      {5, 128, 128, false}, {6, 128, 0, true},
      {12, 128, 0, true},   {13, 128, 128, true},  {14, 128, 128, true}, {15, 0, 0, false},
      {30, 0, 0, false},    {129, 256, 256, false}, {130, 256, 0, true}, {134, 256, 256, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rfb::secTypeBits(c.number), c.bits) << c.number;
    EXPECT_EQ(rfb::secTypeEncryptionBits(c.number), c.encryption) << c.number;
    EXPECT_EQ(rfb::secTypeIsRorNeVariant(c.number), c.rOrNe) << c.number;
  }
}

TEST(SecTypes, LevelTextsAreTranslated) {
  // The expected texts are English, so the language is fixed before they are compared.
  rfbtest::useEnglishTexts();
  EXPECT_STREQ(rfb::secTypeLevelText(1).c_str(), "no encryption");
  EXPECT_STREQ(rfb::secTypeLevelText(5).c_str(), "128-bit AES encryption");
  EXPECT_STREQ(rfb::secTypeLevelText(129).c_str(), "256-bit AES encryption");
  // Type 130 has a 256-bit key, yet its text follows the encryption size of 0.
  EXPECT_STREQ(rfb::secTypeLevelText(130).c_str(), "no encryption");
}

TEST(SecTypes, Families) {
  // The member list ends with a 0 entry. An unknown family gives null, which this helper turns
  // into an empty vector.
  auto members = [](const char* name) {
    std::vector<uint32_t> out;
    for (const uint32_t* p = rfb::secTypeFamilyMembers(name); p && *p; p++) out.push_back(*p);
    return out;
  };
  EXPECT_EQ(members("sso"), (std::vector<uint32_t>{14, 134, 11, 131}));
  EXPECT_EQ(members("RA2"), (std::vector<uint32_t>{13, 133, 5, 129}));
  EXPECT_EQ(members("RA2ne"), (std::vector<uint32_t>{6, 130}));
  EXPECT_EQ(rfb::secTypeFamilyMembers("SSPI"), nullptr);
}

}  // namespace
