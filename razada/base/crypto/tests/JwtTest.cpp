/*
 * Checks how a token is cut at its dots into three parts, and what a second parse on the same
 * object keeps.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/Jwt.h"

namespace {

// Tells a null part from an empty one: "h.p" has no signature and shows "absent", while "h.p." has
// an empty one and shows "[]".
std::string show(const char* part) { return part ? std::string("[") + part + "]" : "absent"; }

std::string split(const char* token) {
  crypto::Jwt jwt;
  jwt.parse(token);
  return show(jwt.header()) + show(jwt.payload()) + show(jwt.signature());
}

TEST(Jwt, Splits) {
  struct Case {
    const char* token;
    const char* parts;
  } cases[] = {
      {"eyJhbGciOi.eyJzdWIi.SflKxw", "[eyJhbGciOi][eyJzdWIi][SflKxw]"},
      {"h.p.s\n", "[h][p][s]"},
      {"h.p.s\r\nmore", "[h][p][s]"},
      {"h.p.s.extra", "[h][p][s]"},
      {"h.p.", "[h][p][]"},
      {"header", "[header]absentabsent"},
      {"h.p", "[h][p]absent"},
      {"h..s", "[h][][s]"},
      {".", "[][]absent"},
      {"", "[]absentabsent"},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.token), c.parts) << c.token;
}

TEST(Jwt, ParsingAgainReplacesOnlyWhatDiffers) {
  crypto::Jwt jwt;
  jwt.parse("a.b.c");
  // Compared later as an address, so an unchanged header must keep its storage.
  const char* header = jwt.header();
  jwt.parse("a.x");
  EXPECT_EQ(jwt.header(), header) << "same text kept";
  EXPECT_STREQ(jwt.payload(), "x");
  EXPECT_EQ(jwt.signature(), nullptr);
}

}  // namespace
