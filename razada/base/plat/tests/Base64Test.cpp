/*
 * Checks Base64 encoding and decoding in the standard and the URL-safe alphabet against fixed
 * vectors and against a simple reference encoder. Known vectors settle the format, the reference
 * then covers many lengths, and changed characters at each position of a long text probe the
 * decoder's refusals. Decoding takes either alphabet, with or without padding, and a refusal must
 * leave the output buffer as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/Base64.h"
#include "plat/BinToHex.h"
#include "plat/HexToBin.h"

namespace {

using plat::MBuf;

// Takes the size from the buffer, since decoded bytes may contain NULs.
std::string str(const MBuf& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(Base64Test, EncodesBothAlphabets) {
  EXPECT_STREQ("YWJjZA==", plat::base64Encode(4, "abcd").c_str());
  EXPECT_STREQ("YWJjZA", plat::base64Encode(4, "abcd", true).c_str());
  EXPECT_STREQ("", plat::base64Encode(0, "").c_str());
}

// Made with python3's base64.b64encode and base64.urlsafe_b64encode (padding
// stripped) over random bytes.
struct Vector {
  const char* hex;
  const char* standard;
  const char* urlSafe;
} const kVectors[] = {
    {"", "", ""},
    {"a5", "pQ==", "pQ"},
    {"4dca", "Tco=", "Tco"},
    {"182530", "GCUw", "GCUw"},
    {"bb1d6d13", "ux1tEw==", "ux1tEw"},
    {"2cded6237b", "LN7WI3s=", "LN7WI3s"},
    {"2ed91e3f721f", "LtkeP3If", "LtkeP3If"},
    {"cb1971174494d6", "yxlxF0SU1g==", "yxlxF0SU1g"},
    {"493c9d5c3460be31", "STydXDRgvjE=", "STydXDRgvjE"},
    {"201e69fedaa0eee8b9997f5c7c2999", "IB5p/tqg7ui5mX9cfCmZ", "IB5p_tqg7ui5mX9cfCmZ"},
    {"fdafe593253cd654af4dfad71427a0ae", "/a/lkyU81lSvTfrXFCegrg==", "_a_lkyU81lSvTfrXFCegrg"},
    {"b3fee9232f8af2211f9ee491c5b10becb5", "s/7pIy+K8iEfnuSRxbEL7LU=", "s_7pIy-K8iEfnuSRxbEL7LU"},
    {"563bfc1e6f93427ecbc8fe2955e5cd8e46dc8ed4b7c2764d2a5a4d767706f8",
     "Vjv8Hm+TQn7LyP4pVeXNjkbcjtS3wnZNKlpNdncG+A==", "Vjv8Hm-TQn7LyP4pVeXNjkbcjtS3wnZNKlpNdncG-A"},
    {"5d8690024ad6bda3401be9c8cbccc935f6cd1f61226ae15338ae1a34004d33ba",
     "XYaQAkrWvaNAG+nIy8zJNfbNH2EiauFTOK4aNABNM7o=", "XYaQAkrWvaNAG-nIy8zJNfbNH2EiauFTOK4aNABNM7o"},
    {"0d246ac04c81b1baf23e3bf9eef5f79f2b4934af87f5520b69b94b0d982e85bb55",
     "DSRqwEyBsbryPjv57vX3nytJNK+H9VILablLDZguhbtV",
     "DSRqwEyBsbryPjv57vX3nytJNK-H9VILablLDZguhbtV"},
    {"b672a872637acd7466fcb60e0e8ff18463b0e4b2ba29703474f064ac68f700f5b02b3dc666f45bdeaa2ccaedcd2b"
     "5157410e4dee4af2b34f430a073447de636c",
     "tnKocmN6zXRm/LYODo/xhGOw5LK6KXA0dPBkrGj3APWwKz3GZvRb3qosyu3NK1FXQQ5N7krys09DCgc0R95jbA==",
     "tnKocmN6zXRm_LYODo_xhGOw5LK6KXA0dPBkrGj3APWwKz3GZvRb3qosyu3NK1FXQQ5N7krys09DCgc0R95jbA"},
};

TEST(Base64Test, MatchesPythonBothWays) {
  for (const Vector& v : kVectors) {
    MBuf bytes = plat::hexToBinOrThrow(v.hex);
    EXPECT_STREQ(v.standard, plat::base64Encode(bytes.size(), bytes.data()).c_str()) << v.hex;
    EXPECT_STREQ(v.urlSafe, plat::base64Encode(bytes.size(), bytes.data(), true).c_str()) << v.hex;
    // The decoder is not told which alphabet it gets, so both spellings must give the same bytes.
    for (const char* text : {v.standard, v.urlSafe}) {
      MBuf out;
      ASSERT_TRUE(plat::base64Decode(text, out)) << text;
      EXPECT_STREQ(v.hex, plat::binToHex(out.size(), out.data()).c_str()) << text;
    }
  }
}

// Without padding the length of the last group tells the byte count: "YWJjZA" is one full group
// and two characters, so 3 + 1 bytes; a last group of three characters gives 2 bytes.
TEST(Base64Test, DecodesPaddedAndUnpadded) {
  struct {
    const char* text;
    const char* bytes;
  } cases[] = {{"YWJjZA==", "abcd"}, {"YWJjZA", "abcd"}, {"YWJjZGU=", "abcde"},
               {"YWJjZGU", "abcde"}, {"", ""},           {"YWJj", "abc"}};
  for (auto& c : cases) {
    MBuf out;
    ASSERT_TRUE(plat::base64Decode(c.text, out)) << c.text;
    EXPECT_EQ(c.bytes, str(out)) << c.text;
  }
}

TEST(Base64Test, RefusesBadTextAndLeavesOutputAlone) {
  const char* bad[] = {
      "YWJjZ",        // length 1 modulo 4
      "YWJjZA=",      // one character after "=" where two are needed
      "YWJjZA=x",     // last character not "="
      "YWJj ZA=",     // white space
      "Y=",           // "=" at position 1 of a group
      "=AAA",         // "=" at position 0
      "YW==YWJj",     // text after the padding
      "YWJjZGU=a",    // length 1 modulo 4 with padding
      "YWJ\xc3\xa9",  // a byte above 127
      "YW*j",
  };
  for (const char* text : bad) {
    MBuf out;
    // The buffer starts with known contents, so a decoder that clears it or writes the first good
    // groups before finding the bad one is caught.
    out.assign(3, reinterpret_cast<const uint8_t*>("xyz"));
    EXPECT_FALSE(plat::base64Decode(text, out)) << text;
    EXPECT_EQ("xyz", str(out)) << text;
  }
}

// A plain bit-by-bit encoder to hold the fast paths (whole blocks of 24 and
// 32 bytes, groups of four characters, the tail) against.
std::string referenceEncode(const std::vector<uint8_t>& in, bool urlSafe) {
  const char* alphabet = urlSafe
                             ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t bits = in.size() * 8;
  for (size_t b = 0; b < bits; b += 6) {
    unsigned v = 0;
    for (size_t k = b; k < b + 6; k++) {
      // Bits are taken from the highest down and read as 0 past the end. The byte a5 is 10100101:
      // 101001 is 41, "p", and 01 filled up to 010000 is 16, "Q", which gives "pQ" before padding.
      unsigned bit = k < bits ? (in[k / 8] >> (7 - k % 8)) & 1 : 0;
      v = v * 2 + bit;
    }
    out += alphabet[v];
  }
  // Padding fills the last group to four characters; the URL-safe form goes without it.
  if (!urlSafe)
    while (out.size() % 4) out += '=';
  return out;
}

TEST(Base64Test, EveryLengthAndBothAlphabetsRoundTrip) {
  // A fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  uint32_t seed = 7;
  std::vector<size_t> lengths;
  // 0 to 200 covers the empty input, the three possible tail lengths and several whole blocks with
  // different remainders; the longer sizes below add many blocks in a row.
  for (size_t n = 0; n <= 200; n++) lengths.push_back(n);
  for (size_t n : {1000, 4096, 4099, 65536 + 5}) lengths.push_back(n);
  for (size_t n : lengths) {
    std::vector<uint8_t> bytes(n);
    // The multiplication wraps modulo 2^32 by design. The byte comes from bits 16 to 23, because
    // the lowest bits of such a generator repeat after a short period.
    for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    for (bool urlSafe : {false, true}) {
      std::string want = referenceEncode(bytes, urlSafe);
      // Encoding is compared first, so the decoder below gets text already known to be right.
      ASSERT_EQ(want, plat::base64Encode(n, bytes.data(), urlSafe).c_str()) << n;
      MBuf out;
      ASSERT_TRUE(plat::base64Decode(want.c_str(), out)) << n;
      ASSERT_EQ(std::string(bytes.begin(), bytes.end()), str(out)) << n;
    }
  }
}

// One character changed at every position of a long text: a character
// outside the alphabets or a "=" inside the text is refused wherever it
// stands (a "=" last is padding); a character of the other alphabet is taken.
TEST(Base64Test, AnyPositionInALongText) {
  std::vector<uint8_t> bytes(150);
  // The pattern brings up characters that differ between the alphabets: the first byte is 251, or
  // 11111011, whose top six bits are 62, "+". Without such characters the second half of the loop
  // would test nothing.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 37 + 251);
  const std::string text = referenceEncode(bytes, false);  // 200 characters, no padding
  for (size_t at = 0; at < text.size(); at++) {
    for (char c : {'*', '=', '\x80', ' '}) {
      if (c == '=' && at == text.size() - 1) continue;
      std::string t = text;
      t[at] = c;
      MBuf out;
      // The length is passed along, so the text is judged over its full 200 characters.
      bool ok = plat::base64Decode(t.c_str(), t.size(), out);
      EXPECT_FALSE(ok) << at << " " << int(c);
    }
    std::string t = text;
    if (t[at] == '+' || t[at] == '/') {
      // Swapping one character leaves a text that mixes both alphabets, which must still decode to
      // the same bytes.
      t[at] = t[at] == '+' ? '-' : '_';
      MBuf out;
      ASSERT_TRUE(plat::base64Decode(t.c_str(), t.size(), out)) << at;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), str(out)) << at;
    }
  }
}

TEST(Base64Test, DecodeKeepsSecureFlagOfOutput) {
  MBuf out;
  // The flag belongs to the buffer, not to its contents: decoding replaces the bytes and must not
  // reset it.
  out.setSecure(true);
  ASSERT_TRUE(plat::base64Decode("c2VjcmV0", out));
  EXPECT_EQ("secret", str(out));
  EXPECT_TRUE(out.secure());
}

TEST(Base64Test, DecodeWithLengthStopsThere) {
  MBuf out;
  // Eight characters end right after the padding. Read further, the text would be refused, since
  // nothing may follow "=".
  ASSERT_TRUE(plat::base64Decode("YWJjZA==garbage", 8, out));
  EXPECT_EQ("abcd", str(out));
}

}  // namespace
