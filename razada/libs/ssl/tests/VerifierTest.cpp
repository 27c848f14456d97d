/*
 * Checks the verifiers that run on a finished chain: the host name match, the serverAuth usage
 * along the chain, and the public HTTPS verifier that combines them. The name rules are tested
 * directly on matchName and matchHost with made-up names, the rest on certificates from the test
 * PKI. Chains are listed leaf first. None of these tests checks signatures or trust, so a lone
 * leaf is a valid input.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestPki.h"
#include "ssl/SslException.h"
#include "ssl/SslVerifier.h"

using namespace ssl;
using ssltest::pkiCert;

namespace {

// Returns "ok", or the code and text of an SslException. Any other plat::Exception gets a prefix,
// so it cannot be mistaken for a verification result.
std::string failure(SslVerifier& v, const SslCertChain& chain, const char* endpoint) {
  try {
    v.verify(chain, endpoint);
  } catch (const SslException& e) {
    return std::to_string(e.code()) + " " + e.msg();
  } catch (const plat::Exception& e) {
    return std::string("exception ") + e.msg();
  }
  return "ok";
}

TEST(HostnameVerifier, NamePatterns) {
  // A star stands for exactly one whole, non-empty label at the left: "*.y.z" covers "x.y.z" but
  // neither "w.x.y.z" nor ".y.z". A single-label host is refused even when the pattern is equal,
  // with localhost as the exception, and a trailing dot is not ignored.
  struct Case {
    const char* host;
    const char* pattern;
    bool match;
  } cases[] = {
      {"x.y.z", "x.y.z", true},
      {"x.y.z", "*.y.z", true},
      {"x.y.z", "*.z", false},
      {"x.y.z", "x*.y.z", false},
      {"x.y.z", "*.*.z", false},
      {"x.y.z", "x.*.z", false},
      {"x.y.z", "y.z", false},
      {"w.x.y.z", "*.y.z", false},
      {"localhost", "localhost", true},
      {"intranet", "intranet", false},
      {"x.y.z", "x..z", false},
      {"x.y.z.", "x.y.z", false},
      {".y.z", "*.y.z", false},
      {"x.y.z", "", false},
      // DNS names compare without regard to letter case.
      {"x.y.z", "X.Y.Z", true},
      {"WWW.Example.COM", "*.example.com", true},
      {"LocalHost", "localhost", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SslHostnameVerifier::matchName(c.host, c.pattern), c.match)
        << c.host << " ~ " << c.pattern;
}

TEST(HostnameVerifier, NumericHostsMatchOnlyAddressNames) {
  std::vector<SslAltName> ipName = {{SslAltName::kIp, plat::String("192.0.2.1"), plat::String()}};
  std::vector<SslAltName> dnsName = {
      {SslAltName::kDns, plat::String("192.0.2.1"), plat::String()}};
  std::vector<SslAltName> v6 = {{SslAltName::kIp, plat::String("[2001:db8::1]"), plat::String()}};
  EXPECT_TRUE(SslHostnameVerifier::matchHost("192.0.2.1", ipName, nullptr));
  EXPECT_FALSE(SslHostnameVerifier::matchHost("192.0.2.2", ipName, nullptr));
  EXPECT_FALSE(SslHostnameVerifier::matchHost("192.0.2.1", dnsName, nullptr));
  // An address in the common name does not count either, even with no alternative names present.
  EXPECT_FALSE(SslHostnameVerifier::matchHost("192.0.2.1", {}, "192.0.2.1"));
  EXPECT_TRUE(SslHostnameVerifier::matchHost("[2001:db8::1]", v6, nullptr));
  // The two spellings differ in case and in a written-out zero group but mean the same address, so
  // comparing the text alone would fail here.
  EXPECT_TRUE(SslHostnameVerifier::matchHost("[2001:DB8:0::1]", v6, nullptr));
}

TEST(HostnameVerifier, CommonNameOnlyWithoutDnsNames) {
  std::vector<SslAltName> other = {{SslAltName::kDns, plat::String("other.y.z"), plat::String()}};
  std::vector<SslAltName> mailOnly = {
      {SslAltName::kEmail, plat::String("a@x.y.z"), plat::String()}};
  // One DNS name is enough to rule out the common name, even though that name is a different host.
  // An e-mail name does not rule it out, as the next check shows.
  EXPECT_FALSE(SslHostnameVerifier::matchHost("x.y.z", other, "x.y.z"));
  EXPECT_TRUE(SslHostnameVerifier::matchHost("x.y.z", mailOnly, "x.y.z"));
  EXPECT_FALSE(SslHostnameVerifier::matchHost("x.y.z", mailOnly, nullptr));
}

TEST(HostnameVerifier, LeafAgainstEndpoints) {
  SslHostnameVerifier& v = SslHostnameVerifier::instance();
  SslCertChain good{pkiCert("good")};
  EXPECT_EQ(failure(v, good, "localhost"), "ok");
  // The endpoint may carry "::" and a port, which is cut off before matching: "LOCALHOST::443" is
  // judged as "LOCALHOST", and letter case does not matter.
  EXPECT_EQ(failure(v, good, "LOCALHOST::443"), "ok");
  EXPECT_EQ(failure(v, good, "127.0.0.1::8443"), "ok");
  EXPECT_EQ(failure(v, good, "127.0.0.2"),
            "9 SSL Error: SSL certificate does not match intended host");
  EXPECT_EQ(failure(v, {pkiCert("wronghost")}, "localhost"),
            "9 SSL Error: SSL certificate does not match intended host");
  // An address written as a DNS name does not vouch for the address.
  EXPECT_EQ(failure(v, {pkiCert("dns-ip")}, "127.0.0.1"),
            "9 SSL Error: SSL certificate does not match intended host");
}

TEST(PublicUsageVerifier, ServerAuthAlongTheChain) {
  SslPublicUsageVerifier& v = SslPublicUsageVerifier::instance();
  SslCertificatePtr root = pkiCert("root");
  // The endpoint is null throughout this test, since the usage check does not depend on the host.
  EXPECT_EQ(failure(v, {pkiCert("good"), pkiCert("intermediate"), root}, nullptr), "ok");
  // The leaf is examined even when it is the only certificate, although it is then also the last
  // one.
  EXPECT_EQ(failure(v, {pkiCert("noeku")}, nullptr),
            "6 X.509 Error: Certificate usage not correct: missing serverAuth ext usage");
  EXPECT_EQ(failure(v, {pkiCert("clientauth")}, nullptr),
            "6 X.509 Error: Certificate usage not correct: missing serverAuth ext usage");
  EXPECT_EQ(failure(v, {pkiCert("badint"), pkiCert("client-intermediate"), root}, nullptr),
            "6 X.509 Error: Certificate usage not correct: missing intermediate serverAuth ext "
            "usage");
  // The root is never examined, and a root without the extension passes.
  EXPECT_EQ(failure(v, {pkiCert("badint"), pkiCert("client-intermediate")}, nullptr), "ok");
  // The first root stands in an intermediate's place here, so it is examined, and passes because
  // it has no usage extension at all.
  EXPECT_EQ(failure(v, {pkiCert("good"), root, root}, nullptr), "ok");
}

TEST(PublicHttpsVerifier, HostThenUsage) {
  SslPublicHttpsVerifier& v = SslPublicHttpsVerifier::instance();
  EXPECT_EQ(failure(v, {pkiCert("good")}, "localhost"), "ok");
  // This leaf fails both checks for "elsewhere", so code 9 shows that the host is judged first.
  // With a matching host the usage error 6 comes through.
  EXPECT_EQ(failure(v, {pkiCert("clientauth")}, "elsewhere")[0], '9');
  EXPECT_EQ(failure(v, {pkiCert("clientauth")}, "localhost")[0], '6');
}

}  // namespace
