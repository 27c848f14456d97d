#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "ssl/CertDer.h"
#include "ssl/SslException.h"

using cryptotest::fromHex;
using namespace ssl;

namespace {

std::string oid(const std::string& hex, size_t size = 128) {
  std::vector<uint8_t> b = fromHex(hex);
  char buf[256];
  return oidText(b.data(), b.size(), buf, size) ? buf : "(refused)";
}

TEST(CertDer, OidTexts) {
  EXPECT_EQ(oid("550403"), "2.5.4.3");
  EXPECT_EQ(oid("2a864886f70d010901"), "1.2.840.113549.1.9.1");
  EXPECT_EQ(oid("0992268993f22c640101"), "0.9.2342.19200300.100.1.1");
  // A first arc of 2 with a second arc above 39 spans bytes.
  EXPECT_EQ(oid("8837"), "2.999");
  EXPECT_EQ(oid(""), "(refused)");
  EXPECT_EQ(oid("5580"), "(refused)");                      // ends inside an arc
  EXPECT_EQ(oid("558001"), "(refused)");                    // not minimal
  EXPECT_EQ(oid("55ffffffffffffffffffff7f"), "(refused)");  // beyond 64 bits
  EXPECT_EQ(oid("550403", 7), "(refused)");                 // "2.5.4.3" needs 8 bytes
  EXPECT_EQ(oid("550403", 8), "2.5.4.3");
}

std::vector<SslAltName> altNames(const std::string& entriesHex) {
  std::vector<uint8_t> entries = fromHex(entriesHex);
  std::vector<uint8_t> der = {0x30, static_cast<uint8_t>(entries.size())};
  der.insert(der.end(), entries.begin(), entries.end());
  return parseAltNames(der.data(), der.size());
}

TEST(CertDer, AlternativeNames) {
  // dNSName "a.b", iPAddress 192.0.2.1, rfc822Name "x@y"
  auto names = altNames(
      "8203612e62"
      "8704c0000201"
      "8103784079");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1].kind, SslAltName::kIp);
  EXPECT_STREQ(names[1].value.c_str(), "192.0.2.1");
  EXPECT_EQ(names[2].kind, SslAltName::kEmail);
  // A name with a NUL byte is dropped; an address of 5 bytes ends the list.
  names = altNames(
      "8203610062"
      "8203612e62"
      "8705c000020101"
      "8203632e64");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names[0].value.c_str(), "a.b");
  // Invalid UTF-8 is repaired; URIs and directory names are skipped.
  names = altNames(
      "8602612e"
      "8202ff61");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names[0].value.c_str(),
               "\xef\xbf\xbd"
               "a");
  // otherName: type id, then [0] with a UTF8String; a BMPString value is dropped.
  names = altNames(
      "a00d06032a0304a0060c04757365"
      "72"
      "a00b06032a0304a0041e020041");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].kind, SslAltName::kOther);
  EXPECT_STREQ(names[0].value.c_str(), "user");
  EXPECT_STREQ(names[0].typeOid.c_str(), "1.2.3.4");
  // A length running past the end stops the reading.
  EXPECT_EQ(altNames("8203612e62"
                     "8210")
                .size(),
            1u);
}

TEST(CertDer, IpTexts) {
  plat::String text;
  std::vector<uint8_t> v6 = fromHex("20010db8000000000000000000000001");
  EXPECT_TRUE(ipText(v6.data(), v6.size(), text));
  EXPECT_STREQ(text.c_str(), "[2001:db8::1]");
  EXPECT_FALSE(ipText(v6.data(), 8, text));
}

std::string nameError(const std::string& hex) {
  std::vector<uint8_t> der = fromHex(hex);
  try {
    return nameText(der.data(), der.size()).c_str();
  } catch (const plat::Exception& e) {
    return std::string("error: ") + e.msg();
  }
}

TEST(CertDer, NameTexts) {
  // SET { SEQ { CN, UTF8 "x" } }
  EXPECT_EQ(nameError("300c310a300806035504030c0178"), "CN=x");
  // Bad UTF-8 in a text value.
  EXPECT_EQ(nameError("300c310a300806035504030c01ff"), "error: bad UTF-8 in certificate");
  // An OCTET STRING value and a type without a short name.
  EXPECT_EQ(nameError("300c310a30080603550409040178"), "2.5.4.9=#78");
  // A type that cannot be written.
  EXPECT_EQ(nameError("300c310a30080603558080040178"), "error: unsupported OID");
  // Escapes: quote, plus, less-than, backslash, a trailing space.
  EXPECT_EQ(nameError("3010310e300c06035504030c05222b3c5c20"), "CN=\\\"\\+\\<\\\\\\ ");
  EXPECT_EQ(nameError(""), "");
  EXPECT_EQ(
      nameError("300c310a300806035504030c0578").rfind("error: X.509 Error: Invalid certificate", 0),
      0u);
}

}  // namespace
