#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <cstring>
#include <random>

#include "plat/Exception.h"
#include "plat/Uuid.h"

TEST(Uuid, ParsesPlainDashedAndLeadingDashForms) {
  plat::Uuid u;
  for (const char* ok :
       {"0123456789abcdef0123456789ABCDEF", "01234567-89ab-cdef-0123-456789abcdef",
        "-0123456789abcdef0123456789abcdef", "-01-23-45-67-89-ab-cd-ef-01-23-45-67-89-ab-cd-ef"}) {
    EXPECT_TRUE(plat::Uuid::tryParse(u, ok)) << ok;
  }
  ASSERT_TRUE(plat::Uuid::tryParse(u, "0123456789ABCDEF0123456789abcdef"));
  EXPECT_STREQ(u.toString(true).get(), "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_STREQ(u.toString(false).get(), "0123456789abcdef0123456789abcdef");
}

TEST(Uuid, RefusesOtherForms) {
  plat::Uuid u;
  ASSERT_TRUE(plat::Uuid::tryParse(u, "ffffffffffffffffffffffffffffffff"));
  const plat::Uuid before = u;
  for (const char* bad :
       {"01234567--89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef-",
        "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
        "{01234567-89ab-cdef-0123-456789abcdef}", " 0123456789abcdef0123456789abcdef",
        "0123456789abcdef0123456789abcdeg", "0-123456789abcdef0123456789abcdef", "", "-"}) {
    EXPECT_FALSE(plat::Uuid::tryParse(u, bad)) << bad;
    EXPECT_EQ(u, before);
  }
  EXPECT_FALSE(plat::Uuid::tryParse(u, nullptr));
  try {
    plat::Uuid::parse(u, "nope");
    ADD_FAILURE();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Invalid Uuid 'nope'");
  }
}

// libuuid as a second implementation of the text form.
TEST(Uuid, TextAgreesWithLibuuid) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200; i++) {
    uuid_t raw;
    for (auto& b : raw) b = static_cast<unsigned char>(rng());
    plat::Uuid u;
    std::memcpy(u.bytes, raw, 16);
    char text[37];
    uuid_unparse_lower(raw, text);
    EXPECT_STREQ(u.toString(true).get(), text);

    uuid_generate_random(raw);
    uuid_unparse_upper(raw, text);
    ASSERT_TRUE(plat::Uuid::tryParse(u, text));
    EXPECT_EQ(std::memcmp(u.bytes, raw, 16), 0);
  }
}

TEST(Uuid, SetsAndTheirText) {
  plat::UuidSet set = plat::Uuid::textToSet(
      "ffffffff-0000-0000-0000-000000000000,,00000000000000000000000000000001,"
      "FFFFFFFF-0000-0000-0000-000000000000,");
  ASSERT_EQ(set.size(), 2u);
  EXPECT_STREQ(plat::Uuid::setToText(set).get(),
               "00000000-0000-0000-0000-000000000001,ffffffff-0000-0000-0000-000000000000");
  EXPECT_STREQ(plat::Uuid::setToText({}).get(), "");
  EXPECT_TRUE(plat::Uuid::textToSet("").empty());
  EXPECT_TRUE(plat::Uuid::textToSet(nullptr).empty());
  EXPECT_THROW(plat::Uuid::textToSet("00000000000000000000000000000001,bad"), plat::Exception);

  plat::StringSet strings;
  strings.insert(plat::String("00000000000000000000000000000002"));
  strings.insert(plat::String("00000000-0000-0000-0000-000000000002"));
  EXPECT_EQ(plat::Uuid::stringsToSet(strings).size(), 1u);
  strings.insert(plat::String("x"));
  EXPECT_THROW(plat::Uuid::stringsToSet(strings), plat::Exception);
}

TEST(Uuid, OrderIsByteOrder) {
  plat::Uuid a, b;
  ASSERT_TRUE(plat::Uuid::tryParse(a, "00000000000000010000000000000000"));
  ASSERT_TRUE(plat::Uuid::tryParse(b, "000000000000000000ffffffffffffff"));
  EXPECT_LT(b, a);
}

TEST(Uuid, GeneratedIdentifiersAreVersion4AndDiffer) {
  plat::Uuid a, b;
  plat::Uuid::generate(a);
  plat::Uuid::generate(b);
  EXPECT_NE(a, b);
  for (const plat::Uuid& u : {a, b}) {
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    EXPECT_EQ(u.bytes[8] >> 6, 2);
  }
}

TEST(Uuid, FromBytesSetsTheVersionBits) {
  plat::MBuf digest;
  uint8_t bytes[20];
  for (int i = 0; i < 20; i++) bytes[i] = 0xff;
  digest.assign(20, bytes);
  plat::Uuid u;
  plat::Uuid::fromBytes(u, digest);
  EXPECT_STREQ(u.toString().get(), "ffffffff-ffff-4fff-bfff-ffffffffffff");

  plat::MBuf shortBuf;
  shortBuf.assign(2, bytes);
  plat::Uuid v;
  plat::Uuid::fromBytes(v, shortBuf);
  EXPECT_STREQ(v.toString().get(), "ffff0000-0000-4000-8000-000000000000");
}
