#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BootstrapFixture.h"
#include "FakeClock.h"
#include "TestPki.h"
#include "hosted/Bed.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedException.h"
#include "plat/Time.h"
#include "ssl/MbedTlsTrustManager.h"

namespace {

using hostedtest::BootstrapSpec;
using hostedtest::kBootstrapUri;

// The test PKI's root as the only anchor.
std::unique_ptr<ssl::MbedTlsTrustManager> anchors() {
  return ssl::MbedTlsTrustManager::create(ssltest::testRoots());
}

hosted::BootstrapConfig parse(const std::string& doc, const char* uri = kBootstrapUri,
                              bool requireSignature = true, bool withTrust = true) {
  auto trust = anchors();
  return hosted::BootstrapConfig(doc.data(), doc.size(), withTrust ? trust.get() : nullptr, uri,
                                 requireSignature);
}

// "<code>: <message>" of the failure, or "accepted".
std::string failure(const std::string& doc, const char* uri = kBootstrapUri,
                    bool requireSignature = true, bool withTrust = true) {
  try {
    parse(doc, uri, requireSignature, withTrust);
  } catch (const hosted::HostedException& e) {
    EXPECT_EQ(e.getKind(), hosted::HostedException::Bootstrap);
    return std::string(e.getErrorCode()) + ": " + e.msg();
  }
  return "accepted";
}

const std::string kPrefix = "GeneralError: Hosted Bootstrap error: ";

TEST(BootstrapConfig, ReadsEveryFieldOfAnUnsignedDocument) {
  BootstrapSpec spec;
  spec.parameters = {{"enterprise/portal-uri", "https://portal.example"},
                     {"product", "https://a.example/x;https://b.example/y"},
                     {"product", "https://c.example"}};
  spec.bootstrapUris = {"https://one.example:443/bootstrap/1.2/configuration",
                        "http://two.example/bootstrap"};
  spec.validFrom = plat::makeTime(2024, 3, 4, 5, 6, 7);
  spec.configCount = 3;
  spec.maxAgeSecs = 60;
  spec.maxBackoffSecs = 120;
  std::string doc = hostedtest::unsignedDocument(spec);
  hosted::BootstrapConfig c = parse(doc, nullptr, false, false);
  EXPECT_FALSE(c.isSigned());
  EXPECT_EQ(c.configCount(), 3);
  EXPECT_EQ(c.bootstrapUris(), spec.bootstrapUris);
  ASSERT_EQ(c.discoveryUris().size(), 1u);
  EXPECT_EQ(c.discoveryUris()[0], "https://localhost/discovery");
  EXPECT_EQ(c.validFrom(), spec.validFrom);
  EXPECT_EQ(c.maxAge(), 60 * plat::kTicksPerSecond);
  EXPECT_EQ(c.maxBackoffSecs(), 120);
  EXPECT_STREQ(c.parameter("product"), "https://c.example");
  EXPECT_STREQ(c.parameter("enterprise/portal-uri"), "https://portal.example");
  EXPECT_EQ(c.parameter("certificates"), nullptr);
  // A copy stands on its own.
  hosted::BootstrapConfig copy = c;
  EXPECT_EQ(copy.parameters(), c.parameters());
  // Without the signature member at all it is just as unsigned.
  EXPECT_FALSE(parse(hostedtest::unsignedDocument(spec, false), nullptr, false, false).isSigned());
}

TEST(BootstrapConfig, SignaturesOfEverySaltLengthVerify) {
  BootstrapSpec spec = hostedtest::withSigner(BootstrapSpec(), "good");
  std::string key = hostedtest::pkiText("good.key");
  for (int salt : {0, 32, -1}) {
    SCOPED_TRACE(salt);
    std::string doc = hostedtest::signedDocument(spec, key, salt);
    hosted::BootstrapConfig c = parse(doc);
    EXPECT_TRUE(c.isSigned());
    // Signed documents are verified even when no signature was asked for.
    EXPECT_TRUE(parse(doc, kBootstrapUri, false).isSigned());
  }
}

TEST(BootstrapConfig, OnlyTheReceivedBytesOfTheSignedDataCount) {
  std::string doc = hostedtest::signedBy("good");
  ASSERT_EQ(failure(doc), "accepted");
  hosted::BedReader reader(doc.data(), doc.size());
  hosted::BedPtr top = hosted::bedDecode(reader, nullptr, true);
  // The same content, re-encoded after a member that holds one of its
  // texts: inside the signed data that text is now a reference.
  hosted::BedMap moved;
  moved.setString("any/note", "https://localhost/discovery");
  for (const auto& e : top->asMap()) moved.set(e.key, e.value);
  std::vector<uint8_t> b = hosted::bedEncode(moved);
  std::string reencoded(b.begin(), b.end());
  hosted::BedReader again(reencoded.data(), reencoded.size());
  EXPECT_EQ(hosted::bedDecode(again, nullptr, true)->asMap().get("any/signed-data").text(),
            top->asMap().get("any/signed-data").text());
  EXPECT_EQ(failure(reencoded), kPrefix + "Invalid signature");
  // A signature changed in one bit.
  std::string flipped = doc;
  flipped[flipped.size() - 1] ^= 1;
  EXPECT_EQ(failure(flipped), kPrefix + "Invalid signature");
}

TEST(BootstrapConfig, SignerChainAndUsageFailures) {
  struct Case {
    const char* signer;
    const char* uri;
    const char* result;
  };
  const Case cases[] = {
      {"good", kBootstrapUri, "accepted"},
      {"good", "https://127.0.0.1/bootstrap", "accepted"},
      {"good", "http://localhost:8080/bootstrap", "accepted"},
      {"unknown", kBootstrapUri, "Untrusted Bootstrap certificate"},
      {"expired", kBootstrapUri, "Untrusted Bootstrap certificate"},
      {"wronghost", kBootstrapUri, "Bootstrap certificate not valid for URL"},
      {"good", "https://other.example/bootstrap", "Bootstrap certificate not valid for URL"},
      {"clientauth", kBootstrapUri, "Bootstrap certificate not valid for URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.uri);
    std::string want = std::string(c.result) == "accepted" ? "accepted" : kPrefix + c.result;
    EXPECT_EQ(failure(hostedtest::signedBy(c.signer), c.uri), want);
  }
}

TEST(BootstrapConfig, SignatureTableOfFailures) {
  std::string good = hostedtest::signedBy("good");
  BootstrapSpec noAlgorithm;
  noAlgorithm.parameters = {{"certificates", hostedtest::pkiText("good-chain.pem")}};
  BootstrapSpec otherAlgorithm = noAlgorithm;
  otherAlgorithm.parameters.push_back({"algorithm", "tolmar/rsapss-sha512"});
  std::string key = hostedtest::pkiText("good.key");
  BootstrapSpec noCerts;
  noCerts.parameters = {{"algorithm", "tolmar/rsapss-sha256"}};
  BootstrapSpec badPem = noCerts;
  badPem.parameters.push_back({"certificates", "-----BEGIN CERTIFICATE-----\nAAAA\n"});
  EXPECT_EQ(failure(hostedtest::unsignedDocument(BootstrapSpec())),
            kPrefix + "Unable to find signature for Bootstrap");
  EXPECT_EQ(failure(good, nullptr), kPrefix + "Bootstrap signature unverifiable");
  EXPECT_EQ(failure(good, kBootstrapUri, false, false),
            kPrefix + "Bootstrap signature unverifiable");
  EXPECT_EQ(failure(hostedtest::signedDocument(noAlgorithm, key, 32)),
            kPrefix + "Signed with unsupported algorithm");
  EXPECT_EQ(failure(hostedtest::signedDocument(otherAlgorithm, key, 32)),
            kPrefix + "Signed with unsupported algorithm");
  EXPECT_EQ(failure(hostedtest::signedDocument(noCerts, key, 32)),
            kPrefix + "Package has no issuing certificate");
  EXPECT_EQ(failure(hostedtest::signedDocument(badPem, key, 32)),
            kPrefix + "Package has no issuing certificate");
  // Signed by another key than the certificate's.
  BootstrapSpec spec = hostedtest::withSigner(BootstrapSpec(), "good");
  EXPECT_EQ(failure(hostedtest::signedDocument(spec, hostedtest::pkiText("unknown.key"), 32)),
            kPrefix + "Invalid signature");
}

TEST(BootstrapConfig, TheFirstCertificatesParameterVerifiesTheLastIsKept) {
  BootstrapSpec spec = hostedtest::withSigner(BootstrapSpec(), "good");
  spec.parameters.push_back({"certificates", "later"});
  std::string key = hostedtest::pkiText("good.key");
  hosted::BootstrapConfig c = parse(hostedtest::signedDocument(spec, key, 32));
  EXPECT_STREQ(c.parameter("certificates"), "later");
  // The other way round the signer is not found.
  std::swap(spec.parameters[0].second, spec.parameters.back().second);
  EXPECT_EQ(failure(hostedtest::signedDocument(spec, key, 32)),
            kPrefix + "Package has no issuing certificate");
}

TEST(BootstrapConfig, UrisAndNumbers) {
  struct Case {
    const char* name;
    void (*change)(BootstrapSpec&);
    std::string result;
  };
  const Case cases[] = {
      {"plain http bootstrap", [](BootstrapSpec& s) { s.bootstrapUris = {"http://b.example/x"}; },
       "accepted"},
      {"no bootstrap uris", [](BootstrapSpec& s) { s.bootstrapUris.clear(); }, "accepted"},
      {"query", [](BootstrapSpec& s) { s.bootstrapUris = {"https://b.example/x?a=1"}; },
       kPrefix + "Invalid URI query: https://b.example/x?a=1"},
      {"fragment", [](BootstrapSpec& s) { s.bootstrapUris = {"https://b.example/x#f"}; },
       kPrefix + "Invalid URI query: https://b.example/x#f"},
      {"ftp", [](BootstrapSpec& s) { s.bootstrapUris = {"ftp://b.example/x"}; },
       kPrefix + "Invalid URI scheme: ftp://b.example/x"},
      {"no scheme", [](BootstrapSpec& s) { s.bootstrapUris = {"b.example/x"}; },
       kPrefix + "Invalid URI scheme: b.example/x"},
      {"plain http discovery", [](BootstrapSpec& s) { s.discoveryUri = "http://d.example/"; },
       kPrefix + "Invalid URI scheme: http://d.example/"},
      {"empty discovery", [](BootstrapSpec& s) { s.discoveryUri = ""; }, "accepted"},
      {"bad port", [](BootstrapSpec& s) { s.bootstrapUris = {"https://b.example:99999/x"}; },
       "rejected"},
      {"count 0", [](BootstrapSpec& s) { s.configCount = 0; },
       kPrefix + "Invalid \"btp/config-count\", must be >= 1"},
      // Only the low 32 bits count.
      {"count 2^32+1", [](BootstrapSpec& s) { s.configCount = INT64_C(4294967297); }, "accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootstrapSpec spec;
    c.change(spec);
    std::string got = failure(hostedtest::unsignedDocument(spec), nullptr, false, false);
    if (c.result == "rejected")
      EXPECT_EQ(got.rfind(kPrefix, 0), 0u) << got;
    else
      EXPECT_EQ(got, c.result);
  }
  BootstrapSpec spec;
  spec.discoveryUri = "";
  EXPECT_TRUE(parse(hostedtest::unsignedDocument(spec), nullptr, false).discoveryUris().empty());
  spec.configCount = INT64_C(4294967297);
  EXPECT_EQ(parse(hostedtest::unsignedDocument(spec), nullptr, false).configCount(), 1);
}

TEST(BootstrapConfig, BackoffIsClampedAndAgeSaturates) {
  const std::pair<int64_t, int32_t> backoffs[] = {
      {-5, 0}, {0, 0}, {300, 300}, {INT64_C(5000000000), 2147483647}};
  for (const auto& [given, kept] : backoffs) {
    BootstrapSpec spec;
    spec.maxBackoffSecs = given;
    EXPECT_EQ(parse(hostedtest::unsignedDocument(spec), nullptr, false).maxBackoffSecs(), kept);
  }
  BootstrapSpec spec;
  spec.maxAgeSecs = INT64_MAX / 2;
  EXPECT_EQ(parse(hostedtest::unsignedDocument(spec), nullptr, false).maxAge(), INT64_MAX);
}

TEST(BootstrapConfig, ValidWithinAnHourOfTheClock) {
  plattest::FakeClock clock;
  const std::pair<int, bool> cases[] = {
      {-60, true}, {0, true}, {59, true}, {60, true}, {61, false}};
  for (const auto& [minutes, valid] : cases) {
    BootstrapSpec spec;
    spec.validFrom = clock.timeNow() + minutes * 60 * plat::kTicksPerSecond;
    hosted::BootstrapConfig c = parse(hostedtest::unsignedDocument(spec), nullptr, false);
    EXPECT_EQ(c.isValidNow(&clock), valid) << minutes;
  }
}

TEST(BootstrapConfig, MalformedDocumentsAreBedErrors) {
  BootstrapSpec spec;
  std::string doc = hostedtest::unsignedDocument(spec);
  hosted::BedMap noCount;
  hosted::BedPtr data = hostedtest::signedData(spec);
  hosted::BedMap trimmed;
  for (const auto& e : data->asMap())
    if (e.key != "btp/config-count") trimmed.set(e.key, e.value);
  noCount.set("any/signed-data", hosted::BedPtr(new hosted::BedMap(trimmed)));
  std::vector<uint8_t> b = hosted::bedEncode(noCount);
  hosted::BedMap wrongType;
  wrongType.setString("any/signed-data", "text");
  std::vector<uint8_t> w = hosted::bedEncode(wrongType);
  const std::pair<std::string, std::string> cases[] = {
      {"", "BED"},
      {"not bed at all", "BED"},
      {doc + "x", "BED"},
      {doc.substr(0, doc.size() - 3), "BED"},
      {std::string(b.begin(), b.end()), "BED"},
      {std::string(w.begin(), w.end()), "BED"},
  };
  for (const auto& [bytes, code] : cases) {
    try {
      parse(bytes, nullptr, false, false);
      ADD_FAILURE() << "accepted";
    } catch (const hosted::HostedException& e) {
      EXPECT_EQ(e.getKind(), hosted::HostedException::Bootstrap);
      EXPECT_STREQ(e.getErrorCode(), code.c_str()) << e.msg();
    }
  }
}

}  // namespace
