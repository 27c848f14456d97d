/*
 * Checks how MbedTlsTrustManager builds and judges certificate chains, using leaves from the test
 * PKI and a lookup that usually holds just the test root. Most tests go through outcome, which
 * turns a verification into one string: the subjects of the chain from leaf to root, or the error
 * code and message. The remaining tests look at the log report and at the path that takes a chain
 * already parsed by Mbed TLS.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "LogCapture.h"
#include "TestPki.h"
#include "plat/Time.h"
#include "ssl/CertClock.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslException.h"

using namespace ssl;
using ssltest::pkiCert;

namespace {

std::unique_ptr<MbedTlsTrustManager> manager() {
  return MbedTlsTrustManager::create(ssltest::testRoots());
}

std::string subjects(const SslCertChain& chain) {
  std::string out;
  for (const SslCertificatePtr& c : chain) out += std::string(out.empty() ? "" : "|") + c->subjectText();
  return out;
}

// A success starts with a subject and a failure with a digit, so one comparison covers both. The
// time defaults to now and can be set to judge a certificate at another moment.
std::string outcome(SslTrustManager& tm, const char* leaf, const SslCertChain& rest,
                    int64_t time = plat::timeNow()) {
  try {
    return subjects(tm.verify(pkiCert(leaf), rest, time));
  } catch (const SslException& e) {
    return std::to_string(e.code()) + " " + e.msg();
  }
}

TEST(TrustManager, ChainUpToTheLookedUpRoot) {
  auto tm = manager();
  EXPECT_EQ(outcome(*tm, "good", {pkiCert("intermediate")}),
            "O=Qtm Test,CN=good|O=Qtm Test,CN=Qtm Test Intermediate|O=Qtm Test,CN=Qtm Test Root");
  // Unrelated certificates among the intermediates are passed over.
  EXPECT_EQ(outcome(*tm, "good-ec", {pkiCert("other-root"), pkiCert("intermediate")}),
            "O=Qtm Test,CN=good-ec|O=Qtm Test,CN=Qtm Test Intermediate|O=Qtm Test,CN=Qtm Test "
            "Root");
  // This leaf is signed by the root itself, so it verifies with no intermediates at all.
  EXPECT_EQ(outcome(*tm, "client", {}), "O=Qtm Test,CN=client|O=Qtm Test,CN=Qtm Test Root");
}

TEST(TrustManager, Rejections) {
  auto tm = manager();
  SslCertChain inter{pkiCert("intermediate")};
  // The same leaf can fail in two ways: "unknown" alone has no known issuer (3), but with its own
  // root supplied the chain ends in a self-signed certificate that is not trusted (4).
  struct Case {
    const char* leaf;
    SslCertChain rest;
    const char* expected;
  } cases[] = {
      {"good", {}, "3 X.509 Error: Unknown issuer or bad signature"},
      {"unknown", {pkiCert("other-root")}, "4 X.509 Error: Self-signed certificate not trusted"},
      {"unknown", {}, "3 X.509 Error: Unknown issuer or bad signature"},
      {"selfsigned", {}, "4 X.509 Error: Self-signed certificate not trusted"},
      {"expired", inter, "2 X.509 Error: Certificate expired"},
      {"sha1", inter, "7 X.509 Error: Signature does not meet minimum strength requirements"},
      {"rsa1024", inter, "7 X.509 Error: Signature does not meet minimum strength requirements"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(*tm, c.leaf, c.rest), c.expected) << c.leaf;
}

TEST(TrustManager, VerifiesAtAGivenTime) {
  auto tm = manager();
  SslCertificatePtr expired = pkiCert("expired");
  // Ten days before its end the expired certificate was still valid, so the same chain that fails
  // today must pass.
  int64_t whileValid = expired->notAfter() - 10 * plat::kTicksPerDay;
  // The first 20 characters are enough to show a subject list instead of an error.
  EXPECT_EQ(outcome(*tm, "expired", {pkiCert("intermediate")}, whileValid).substr(0, 20),
            "O=Qtm Test,CN=expire");
  SslCertificatePtr good = pkiCert("good");
  EXPECT_EQ(outcome(*tm, "good", {pkiCert("intermediate")}, good->notBefore() - plat::kTicksPerDay),
            "1 X.509 Error: Certificate not yet valid");
  // The clock is the system's again afterwards.
  EXPECT_LE(std::llabs(certClockNow() - static_cast<long long>(std::time(nullptr))), 5);
}

TEST(TrustManager, AtMostEightCertificatesEnter) {
  SslCertChain rest;
  // The leaf long0 and these eight make nine certificates, one above the limit.
  for (int i = 1; i <= 8; i++) rest.push_back(pkiCert("long" + std::to_string(i)));
  // With all nine the last would be a self-signed root nobody trusts (code
  // 4); only eight are taken, so the issuer of the eighth stays unknown.
  auto tm = MbedTlsTrustManager::create(std::make_unique<SslCertLookupCustom>());
  // Only the first character is compared, which is the error code.
  EXPECT_EQ(outcome(*tm, "long0", rest)[0], '3');
}

TEST(TrustManager, FailureReport) {
  plat::test::LogCapture capture("MbedTlsTrustManager");
  auto tm = manager();
  outcome(*tm, "unknown", {});
  std::vector<std::string> lines = capture.textsFrom("MbedTlsTrustManager");
  // Stops the test here if lines are missing, since the checks below index up to lines[3].
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Certificate validation failed for certificate:");
  EXPECT_EQ(lines[1], "   Subject = O=Qtm Test,CN=unknown");
  EXPECT_EQ(lines[2], "   Issuer  = O=Qtm Test,CN=Qtm Other Root");
  EXPECT_EQ(lines[3].substr(0, 3), "   ");
  EXPECT_NE(lines[3].find("not correctly signed by the trusted CA"), std::string::npos) << lines[3];
}

TEST(TrustManager, TakeChainCompletesFromTheLookup) {
  auto tm = manager();
  mbedtls_x509_crt chain;
  mbedtls_x509_crt_init(&chain);
  // Each parse appends to the same list, so the leaf must come first. Mbed TLS copies the DER in
  // this call, so cert may go away at the end of each round.
  for (const char* name : {"good", "intermediate"}) {
    SslCertificatePtr cert = pkiCert(name);
    DerView der = cert->der();
    ASSERT_EQ(mbedtls_x509_crt_parse_der(&chain, der.data, der.length), 0);
  }
  EXPECT_EQ(tm->verifyLibraryChain(&chain), 0u);
  // Two certificates were given and the root came from the lookup, which makes three.
  EXPECT_EQ(tm->takeChain().size(), 3u);
  // Taking the chain empties it, so a second call returns nothing from the earlier verification.
  EXPECT_TRUE(tm->takeChain().empty());
  mbedtls_x509_crt_free(&chain);
}

}  // namespace
