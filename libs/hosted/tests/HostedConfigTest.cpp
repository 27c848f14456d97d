/*
 * Checks how HostedConfig is built from a vendor package, what a copy shares with its original,
 * and how the client certificate and key are kept and wiped. Most tests build records from
 * packages made by the fixture, with or without a store. Copies have their own principal texts but
 * point to the same vendor configuration and bootstrap cache, so an update through one record is
 * seen by the other. A package that cannot be used makes the constructor throw.
 */
#include <gtest/gtest.h>

#include <string>

#include "BootstrapFixture.h"
#include "FakeClock.h"
#include "FreedSecretWatch.h"
#include "ScratchDir.h"
#include "hosted/BootstrapCache.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedException.h"
#include "hosted/VendorConfig.h"
#include "os/PersistentStore.h"
#include "plat/Time.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslEngine.h"
#include "ssl/SslPrivateKey.h"

namespace {

using hostedtest::BootstrapSpec;
using hostedtest::kBootstrapUri;

std::string encryptedKey() {
  return plattest::readFile(std::string(QTM_SOURCE_DIR) +
                            "/razada/libs/ssl/tests/data/rsa2048-aes.p8.pem");
}

// Builds a record without a principal. A bad package makes this throw HostedException, which the
// failure test relies on.
hosted::HostedConfig record(const std::string& package, os::PersistentStore* store = nullptr) {
  return hosted::HostedConfig(package.data(), package.size(), store);
}

TEST(HostedConfig, ARecordHasARandomBusinessIdentifierAndNoPrincipal) {
  std::string pkg = hostedtest::testPackage();
  // Both records come from the same package, so differing identifiers show that the value is made
  // per record and not derived from the package. The form is 32 lowercase hex digits and 4
  // hyphens, 36 characters.
  hosted::HostedConfig a = record(pkg), b = record(pkg);
  ASSERT_NE(a.businessId(), nullptr);
  std::string id = a.businessId();
  ASSERT_EQ(id.size(), 36u);
  for (size_t i = 0; i < id.size(); i++) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(id[i], '-');
    else
      EXPECT_TRUE(isxdigit(static_cast<unsigned char>(id[i])) && !isupper(id[i])) << id;
  }
  EXPECT_STRNE(a.businessId(), b.businessId());
  EXPECT_EQ(a.principalName(), nullptr);
  EXPECT_EQ(a.principalSecret(), nullptr);
  EXPECT_EQ(a.accessToken(), nullptr);
  EXPECT_EQ(a.viewerId(), nullptr);
  EXPECT_TRUE(a.clientCertificate().empty());
  EXPECT_TRUE(a.clientKey().empty());
  EXPECT_EQ(a.clientCredentials(), nullptr);
  EXPECT_EQ(a.vendorConfig()->bootstrapConfig().configCount(), 24);
}

TEST(HostedConfig, ACopyHasItsOwnTextsAndSharesTheCache) {
  plattest::ScratchDir dir;
  os::PersistentStoreFile store(dir.path().c_str());
  std::string pkg = hostedtest::testPackage();
  hosted::HostedConfig first(pkg.data(), pkg.size(), &store, "name", "secret", "token", "viewer");
  hosted::HostedConfig copy(first);
  EXPECT_STREQ(copy.principalSecret(), "secret");
  // Compares addresses, not texts: the copy must hold its own buffer, so that changing its
  // principal below leaves the original's secret alone.
  EXPECT_NE(copy.principalSecret(), first.principalSecret());
  EXPECT_STREQ(copy.businessId(), first.businessId());
  EXPECT_EQ(copy.store(), &store);
  EXPECT_EQ(copy.vendorConfig().get(), first.vendorConfig().get());
  ASSERT_EQ(copy.bootstrapCache().get(), first.bootstrapCache().get());

  // A null secret clears the one copied from the original, and the getter then returns null.
  copy.setPrincipal("other", nullptr, "token", "viewer");
  EXPECT_STREQ(copy.principalName(), "other");
  EXPECT_EQ(copy.principalSecret(), nullptr);
  EXPECT_STREQ(first.principalName(), "name");
  EXPECT_STREQ(first.principalSecret(), "secret");

  // A signed configuration stored through the copy is the original's too.
  std::string doc = hostedtest::signedBy("good");
  plat::SharedPtr<hosted::BootstrapConfig> config(new hosted::BootstrapConfig(
      doc.data(), doc.size(), &first.vendorConfig()->trustManager(), kBootstrapUri, true));
  copy.bootstrapCache()->update(config, doc.data(), doc.size(), kBootstrapUri,
                                plat::timeNow() + config->maxAge(),
                                plat::timeNow() + plat::kTicksPerDay);
  EXPECT_TRUE(first.bootstrapCache()->isFresh());
  EXPECT_STREQ(first.bootstrapCache()->sourceUrl(), kBootstrapUri);
  // And the next record built on the store reads it.
  hosted::HostedConfig later(pkg.data(), pkg.size(), &store);
  // This record was built separately and shares no cache object with the other two, so a fresh
  // cache here shows that the update also reached the store.
  EXPECT_TRUE(later.bootstrapCache()->isFresh());
}

TEST(HostedConfig, ClientCertificateAndKeyOnlyTogether) {
  std::string cert = hostedtest::pkiText("client.crt");
  std::string key = hostedtest::pkiText("client.key");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> sections;
    bool kept;
  };
  const Case cases[] = {
      {"both", {{"client.certificate", cert}, {"client.key", key}}, true},
      {"key alone", {{"client.key", key}}, false},
      {"certificate alone", {{"client.certificate", cert}}, false},
  };
  // With only one of the two sections present, neither is kept and there are no credentials at
  // all. With both, the key sits in a buffer marked secure, and a copy of the record must keep
  // that mark.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosted::HostedConfig r = record(hostedtest::testPackage(c.sections));
    EXPECT_EQ(r.clientCertificate().empty(), !c.kept);
    EXPECT_EQ(r.clientKey().empty(), !c.kept);
    EXPECT_EQ(r.clientCredentials() != nullptr, c.kept);
    if (!c.kept) continue;
    EXPECT_TRUE(r.clientKey().secure());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.clientKey().data()),
                          static_cast<size_t>(r.clientKey().size())),
              key);
    hosted::HostedConfig copy(r);
    EXPECT_TRUE(copy.clientKey().secure());
    EXPECT_TRUE(copy.clientKey() == r.clientKey());
    std::unique_ptr<ssl::SslCredentials> creds = r.clientCredentials();
    EXPECT_TRUE(creds->certificate);
    EXPECT_TRUE(creds->privateKey);
  }
  // A key that needs a password is no key: the certificate goes alone.
  hosted::HostedConfig locked = record(
      hostedtest::testPackage({{"client.certificate", cert}, {"client.key", encryptedKey()}}));
  // Unlike a missing key, a locked one still gives credentials, but with the private key left
  // empty.
  std::unique_ptr<ssl::SslCredentials> creds = locked.clientCredentials();
  ASSERT_NE(creds, nullptr);
  EXPECT_TRUE(creds->certificate);
  EXPECT_FALSE(creds->privateKey);
}

TEST(HostedConfig, TheClientKeyIsWipedWhereverItWasHeld) {
  // Skipped, not passed: without the hooks the count would stay 0 and prove nothing.
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "no allocator hooks";
  std::string key = hostedtest::pkiText("client.key");
  // A line from the middle of the key's text.
  size_t line = key.find('\n', key.find('\n') + 1) + 1;
  // 40 characters from the third line of the PEM text, short enough to contain no line break. The
  // key, the package and this string are declared outside the watch, so freeing them later is not
  // counted.
  std::string needle = key.substr(line, 40);
  std::string pkg = hostedtest::testPackage(
      {{"client.certificate", hostedtest::pkiText("client.crt")}, {"client.key", key}});
  int hits;
  {
    plat::test::FreedSecretWatch watch({needle.c_str()});
    {
      hosted::HostedConfig r = record(pkg);
      hosted::HostedConfig copy(r);
      // The temporary credentials are gone at the end of this statement, so the memory used to
      // parse the key is covered too.
      EXPECT_NE(copy.clientCredentials(), nullptr);
    }
    // Read after both records are destroyed but while the watch still exists; earlier, their
    // buffers would not yet have been freed.
    hits = watch.hits();
  }
  EXPECT_EQ(hits, 0);
}

TEST(HostedConfig, FailuresAreConfigPkg) {
  // An empty input, a text that is no package, and a well-formed package with an empty certificate
  // list all end in the same code and kind.
  const std::pair<std::string, std::string> cases[] = {
      {"", "ConfigPkg"},
      {"no package here", "ConfigPkg"},
      {hostedtest::vendorPackage({}, hostedtest::unsignedDocument(BootstrapSpec())), "ConfigPkg"},
  };
  for (const auto& [bytes, code] : cases) {
    try {
      // The result is dropped because only the throw matters. If nothing is thrown, the next line
      // records the failure and the loop goes on to the other cases.
      record(bytes);
      ADD_FAILURE() << "built";
    } catch (const hosted::HostedException& e) {
      EXPECT_STREQ(e.getErrorCode(), code.c_str());
      EXPECT_EQ(e.getKind(), hosted::HostedException::Configuration);
    }
  }
}

}  // namespace
