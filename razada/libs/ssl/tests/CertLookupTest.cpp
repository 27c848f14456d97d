/*
 * Exercises the certificate lookups by subject: the timed cache, the custom set, the system bundle
 * and the key normalisation beneath them. Keys are the DER bytes of a subject name, mostly taken
 * from certificates of the test PKI. A fake clock drives the cache's expiry, and a log capture
 * shows which failures the system store reports instead of throwing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "FakeClock.h"
#include "LogCapture.h"
#include "TestPki.h"
#include "plat/Exception.h"
#include "ssl/SslCertLookup.h"
#include "ssl/SslException.h"

using namespace ssl;
using ssltest::pkiCert;

namespace {

plat::MBuf subjectOf(const SslCertificatePtr& cert) {
  plat::MBuf key;
  key.assign(static_cast<int32_t>(cert->subjectDer().length), cert->subjectDer().data);
  return key;
}

plat::MBuf bytes(const std::string& s) {
  plat::MBuf key;
  key.assign(static_cast<int32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
  return key;
}

// Finds the root for keys longer than 10 bytes and nothing for shorter ones. The count sits behind
// a pointer because the cache takes ownership of this object while the test still needs the
// number.
class CountingLookup : public SslCertLookup {
 public:
  explicit CountingLookup(int* calls) : calls_(calls) {}
  SslCertificatePtr lookup(const plat::MBuf& subject) override {
    ++*calls_;
    return subject.size() > 10 ? pkiCert("root") : SslCertificatePtr();
  }

 private:
  int* calls_;
};

TEST(CertLookupCache, RemembersAnswersForFifteenMinutes) {
  plattest::FakeClock clock;
  int calls = 0;
  SslCertLookupCache cache(std::make_unique<CountingLookup>(&calls), &clock);
  plat::MBuf longKey = bytes("a subject that is found");
  plat::MBuf shortKey = bytes("missing");
  EXPECT_TRUE(cache.lookup(longKey));
  EXPECT_TRUE(cache.lookup(longKey));
  EXPECT_FALSE(cache.lookup(shortKey));
  EXPECT_FALSE(cache.lookup(shortKey));
  // Four lookups, one call per key: a "not found" answer is remembered as well.
  EXPECT_EQ(calls, 2);
  // At 899999 ms the answer still holds; one more millisecond reaches the limit. The lookup in
  // between does not extend its life, so both keys are asked for again and the count goes from 2
  // to 4.
  clock.advanceMs(15 * 60 * 1000 - 1);
  cache.lookup(longKey);
  EXPECT_EQ(calls, 2);
  clock.advanceMs(1);
  cache.lookup(longKey);
  cache.lookup(shortKey);
  EXPECT_EQ(calls, 4);
}

TEST(CertLookupCustom, AddsValidCertificatesBySubject) {
  SslCertLookupCustom custom;
  try {
    custom.add(pkiCert("expired"));
    FAIL() << "an expired certificate was added";
  } catch (const SslException& e) {
    EXPECT_EQ(e.code(), 2u);
  }
  EXPECT_EQ(custom.size(), 0u);
  SslCertificatePtr root = pkiCert("root");
  custom.add(root);
  SslCertificatePtr again = pkiCert("root");
  custom.add(again);
  EXPECT_EQ(custom.size(), 1u);
  // Both certificates have the same subject, so the second replaces the first; comparing pointers
  // shows which one is kept.
  EXPECT_EQ(custom.lookup(subjectOf(root)).get(), again.get());
  EXPECT_FALSE(custom.lookup(subjectOf(pkiCert("other-root"))));
}

TEST(NormalisedSubject, UpperCasesPrintableStrings) {
  // SEQUENCE { SET { SEQUENCE { OID 2.5.4.6, PrintableString "gb" } }
  //            SET { SEQUENCE { OID 2.5.4.3, UTF8String "ab" } } }
  const std::string der("\x30\x1a\x31\x0b\x30\x09\x06\x03\x55\x04\x06\x13\x02gb"
                        "\x31\x0b\x30\x09\x06\x03\x55\x04\x03\x0c\x02"
                        "ab",
                        28);
  std::string norm = normalisedSubject(reinterpret_cast<const uint8_t*>(der.data()), der.size());
  // The value's offset is 2 + 2 + 2 bytes of headers, 5 for the OID and 2 for the string header,
  // 13 in all. The second set starts at 15, which puts its value at 26; being a UTF8String, it
  // keeps its case.
  EXPECT_EQ(norm.substr(13, 2), "GB");
  EXPECT_EQ(norm.substr(26, 2), "ab");
  EXPECT_EQ(norm.size(), der.size());

  // A length of 1 with no content, a length of 5 with one byte present, and empty input.
  for (const std::string& bad : {std::string("\x30\x83\x00\x00\x01", 5), std::string("\x30\x05\x31", 3),
                                 std::string()}) {
    try {
      normalisedSubject(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
      ADD_FAILURE() << "accepted";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "invalid ASN.1");
    }
  }
}

TEST(SystemCertStore, FindsRootsInTheBundle) {
  plat::test::LogCapture capture("SystemCertStore", 30);
  SystemCertStore store(ssltest::pkiFile("bundle.pem").c_str());
  SslCertificatePtr found = store.lookup(subjectOf(pkiCert("root")));
  ASSERT_TRUE(found);
  EXPECT_STREQ(found->subjectText(), "O=Qtm Test,CN=Qtm Test Root");
  EXPECT_FALSE(store.lookup(subjectOf(pkiCert("intermediate"))));
  // A well-formed subject that is merely absent logs nothing.
  EXPECT_TRUE(capture.textsFrom("SystemCertStore").empty());
  // A malformed key gives an empty result and one log line; the exception does not reach the
  // caller.
  EXPECT_FALSE(store.lookup(bytes(std::string("\x30\x83\x00\x00\x01", 5))));
  std::vector<std::string> lines = capture.textsFrom("SystemCertStore");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Certificate lookup failed: invalid ASN.1");
}

TEST(SystemCertStore, BundleFromTheEnvironment) {
  const char* old = getenv("SSL_CERT_FILE");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", ssltest::pkiFile("bundle.pem").c_str(), 1);
  EXPECT_EQ(std::string(SystemCertStore::defaultBundlePath()), ssltest::pkiFile("bundle.pem"));
  std::unique_ptr<SslCertLookup> store = SystemCertStore::create();
  EXPECT_TRUE(store->lookup(subjectOf(pkiCert("other-root"))));
  unsetenv("SSL_CERT_FILE");
  EXPECT_STREQ(SystemCertStore::defaultBundlePath(), "/etc/ssl/certs/ca-certificates.crt");
  // Puts the variable back for later tests; if it was not set before, the unsetenv above already
  // restored that state.
  if (old) setenv("SSL_CERT_FILE", saved.c_str(), 1);
}

}  // namespace
