#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xml/Base64.h"
#include "xml/Common.h"

namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(XmlBase64, EncodesRfc4648Vectors) {
  xml::Base64 b;
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"abc", "YWJj"},
               {"a", "YQ=="},
               {"ab", "YWI="}};
  for (const Case& c : cases) {
    EXPECT_STREQ(b.encode(bytes(c.in), static_cast<int>(std::strlen(c.in))), c.out) << c.in;
    EXPECT_GE(xml::Base64::encodedLength(static_cast<int>(std::strlen(c.in)), false),
              static_cast<int>(std::strlen(c.out)) + 1);
  }
}

TEST(XmlBase64, FormattedLinesOf72) {
  xml::Base64 b;
  std::string in(54, 'x');
  std::string out = b.encode(bytes(in.c_str()), 54, true);
  EXPECT_EQ(out.size(), 73u);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(xml::Base64::encodedLength(54, true), 4 * 17 + 5 + 1);

  std::string longer(200, 'y');
  out = b.encode(bytes(longer.c_str()), 200, true);
  EXPECT_LE(static_cast<int>(out.size()) + 1, xml::Base64::encodedLength(200, true));
  EXPECT_EQ(out.find('\n'), 72u);
  EXPECT_EQ(out.find('\n', 73), 145u);
}

TEST(XmlBase64, DecodedLength) {
  int err = -1;
  EXPECT_EQ(xml::Base64::decodedLength("YQ==", &err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(xml::Base64::decodedLength("YWI="), 2);
  EXPECT_EQ(xml::Base64::decodedLength("YWJj"), 3);
  EXPECT_EQ(xml::Base64::decodedLength("YQ=", &err), 1);
  EXPECT_EQ(err, xml::kWarnBase64Length);
  EXPECT_EQ(xml::Base64::decodedLength("YW*j", &err), 0);
  EXPECT_EQ(err, xml::kErrBase64IllegalChar);
  EXPECT_EQ(xml::Base64::decodedLength("", &err), 0);
  EXPECT_EQ(xml::Base64::decodedLength(nullptr, &err), 0);
  EXPECT_EQ(xml::Base64::decodedLength(" Y W\nJj\t", &err), 3);
  EXPECT_EQ(xml::Base64::decodedLength("YQ==\n", &err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(xml::Base64::decodedLength("YWI= \r\n", &err), 2);
}

TEST(XmlBase64, DecodeAnswersAndCodes) {
  struct Case {
    const char* text;
    int capacity;
    int answer;
    int code;
  } cases[] = {
      {"YQ==", 1, 2, 0},      {"YQ==", 3, 1, 19}, {"YWJj", 2, 0, 20}, {"YWJj", 3, 2, 0},
      {"YWI=", 2, 2, 0},      {"YWJj", 9, 2, 0},  {"", 4, 2, 0},      {"Y", 4, 1, 19},
      {"YW", 4, 1, 19},       {"YW*j", 4, 0, 18}, {"=", 0, 2, 0},     {"=", 1, 1, 19},
      {"YWJjYQ==", 3, 0, 20}, {"YQ", 1, 1, 19},   {"YWI", 1, 0, 20},
  };
  for (const Case& c : cases) {
    uint8_t out[16] = {};
    int err = -1;
    EXPECT_EQ(xml::Base64::decode(c.text, out, c.capacity, &err), c.answer) << c.text;
    EXPECT_EQ(err, c.code) << c.text;
    EXPECT_EQ(xml::Base64::decode(c.text, out, c.capacity), c.answer) << c.text;
  }
}

// One codec for every case, so bytes left from an earlier result would show.
TEST(XmlBase64, DecodeToBufferGivesOnlyTheDecodedBytes) {
  struct Case {
    const char* text;
    const char* bytes;  // null: no result
    int code;
  } cases[] = {
      {"Zm9vYmFyZm9vYmFy", "foobarfoobar", 0},
      {"YQ==\n", "a", 0},
      {"YQ== \r\n\t", "a", 0},
      {"YWI=\n", "ab", 0},
      {" Y W J j \n", "abc", 0},
      {"YQ==YQ==", "a", xml::kWarnBase64Truncated},
      {"YQ", "a", xml::kWarnBase64Truncated},
      {"YW*j", nullptr, xml::kErrBase64IllegalChar},
      {"====\n", nullptr, 0},
      {"\n", nullptr, 0},
  };
  xml::Base64 dec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int length = -1;
    int err = -1;
    const uint8_t* out = dec.decodeToBuffer(c.text, &length, &err);
    EXPECT_EQ(err, c.code);
    if (!c.bytes) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(length, 0);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length)),
              c.bytes);
  }
}

TEST(XmlBase64, RoundTripsWithWhitespace) {
  xml::Base64 enc;
  xml::Base64 dec;
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  for (int n : {0, 1, 2, 3, 53, 54, 55, 300}) {
    std::string text = enc.encode(bytes(data.data()), n, true);
    text.insert(text.size() / 2, " \r\n\t");
    int length = -1;
    int err = -1;
    const uint8_t* out = dec.decodeToBuffer(text.c_str(), &length, &err);
    EXPECT_EQ(length, n);
    if (n == 0) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)),
                data.substr(0, static_cast<size_t>(n)));
    }
  }
  int length = -1;
  const uint8_t* empty = dec.decodeToBuffer(nullptr, &length);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(dec.decodeToBuffer("a*", &length), nullptr);
  EXPECT_EQ(length, 0);
}

}  // namespace
