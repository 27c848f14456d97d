// The PKCS #11 key store over SoftHSM2 tokens of the test's own: what it
// offers, which identities a server's list finds, and the "-cert list"
// lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "SoftHsmFixture.h"
#include "TestLocales.h"
#include "plat/ConfigParameter.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"
#include "ssl/MbedTlsCertificate.h"

namespace {

using pkcs11test::kSoftHsm;
using pkcs11test::LibScope;
using pkcs11test::SoftHsm;

// Exercises the PKCS #11 store against real SoftHSM tokens filled by command-line tools. This
// fixture gives a test the token "cards" with three certificates, and the tests then pass what
// discoverKeys offers to findIdentities as if a server had asked for it. The module path and the
// username source are process-wide parameters, so tests set them for their own duration and put
// them back. A test picks the module with LibScope before it calls the store.
class Store : public SoftHsm {
 public:
  void SetUp() override {
    SoftHsm::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function, so without this check the
    // token tools would still run.
    if (IsSkipped()) return;
    initToken("cards");
    addIdentity("cards", "01", "client", "extendedKeyUsage=clientAuth");
    addIdentity("cards", "02", "serveronly", "extendedKeyUsage=serverAuth");
    addIdentity("cards", "03", "nopublic", "", false);
    pubKey::certificateUsernameParam().setParam("cn", 100);
  }
  void TearDown() override {
    // The parameter outlives the test, so leaving "cn" here would change the usernames seen by
    // later tests in the same process.
    pubKey::certificateUsernameParam().setParam("upn,email,uid", 100);
    SoftHsm::TearDown();
  }
  // A member, so the scope covers the whole test; the expected texts below are English.
  loctest::LocaleParamScope english_{"en"};
};

TEST_F(Store, OffersUsableCertificatesAndFindsOnlyPairsWithAPublicHalf) {
  // Declared before the store, so it is destroyed after it and the module path stays set for the
  // store's whole life.
  LibScope lib(kSoftHsm);
  pubKey::AuthkeyStorePkcs11 store;
  pubKey::KeyHashList offered;
  store.discoverKeys("dflt", offered);
  std::vector<std::string> users;
  // Each usable certificate is offered twice, as form 1 and form 2, so two certificates give four
  // entries.
  for (const auto& h : offered)
    users.push_back(std::string(h->username.c_str()) + "/" + std::to_string(h->form()));
  std::sort(users.begin(), users.end());
  // The server-only certificate is not offered; the one without a public
  // key object is.
  EXPECT_EQ(users, (std::vector<std::string>{"client/1", "client/2", "nopublic/1", "nopublic/2"}));
  for (const auto& h : offered) EXPECT_EQ(std::strlen(h->certFingerprint.c_str()), 40u);

  // The server names both keys, the client one under two names.
  pubKey::KeyHashList requested;
  // Carries over the two key hashes and a new username, but not the form or the fingerprint, so a
  // match has to come from the hashes.
  auto copy = [](const pubKey::KeyHash& h, const std::string& user) {
    auto* r = new pubKey::KeyHash();
    r->pubkeySha256.assign(h.pubkeySha256);
    r->spkiSha1.assign(h.spkiSha1);
    r->username = plat::String(user.c_str());
    return pubKey::KeyHashPtr(r);
  };
  for (const auto& h : offered)
    requested.push_back(copy(*h, std::string("srv-") + h->username.c_str()));
  // Makes five requests for two keys. If offered[0] is the client's, "later" follows "srv-client"
  // for the same key, and the name checked below shows that the first one is kept.
  requested.push_back(copy(*offered[0], "later"));
  pubKey::AuthkeyIdentityList found;
  store.findIdentities(requested, found);
  ASSERT_EQ(found.size(), 1u) << "no identity without the key's public half";
  // rfind with position 0 can only match at the start, so this is a prefix test that leaves the
  // token's name open.
  EXPECT_EQ(
      std::string(found[0]->name.c_str()).rfind("client (username \"srv-client\", on token \"", 0),
      0u)
      << found[0]->name.c_str();
  EXPECT_STREQ(found[0]->certificate->subjectText(), "CN=client");
}

// Runs on the plain SoftHsm fixture, so none of the "cards" identities are present and the
// username parameter is set and restored in the body.
TEST_F(SoftHsm, EveryNistCurveAndTheOddTemplates) {
  initToken("mixed");
  addIdentity("mixed", "11", "p256", "", true, "ec -pkeyopt ec_paramgen_curve:P-256");
  addIdentity("mixed", "12", "p384", "", true, "ec -pkeyopt ec_paramgen_curve:P-384");
  addIdentity("mixed", "13", "p521", "", true, "ec -pkeyopt ec_paramgen_curve:P-521");
  // No CKA_ID and an empty label: offered, yet no key object can be its pair.
  addCertObject("mixed", "anonymous", "(CKA_LABEL, '')");
  // An authority's certificate (category 2) is not the user's.
  addCertObject("mixed", "authority",
                "(CKA_LABEL, 'authority'), (CKA_ID, (9,)), "
                "(CKA_CERTIFICATE_CATEGORY, 2)");
  pubKey::certificateUsernameParam().setParam("cn", 100);
  LibScope lib(kSoftHsm);
  pubKey::AuthkeyStorePkcs11 store;
  pubKey::KeyHashList offered;
  store.discoverKeys("dflt", offered);
  std::vector<std::string> users;
  // Counting form 1 alone gives each certificate once.
  for (const auto& h : offered)
    if (h->form() == 1) users.push_back(h->username.c_str());
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{"anonymous", "p256", "p384", "p521"}));
  pubKey::AuthkeyIdentityList found;
  // The whole offer serves as the server's list, so "anonymous" is requested too and drops out
  // only for want of a key pair.
  store.findIdentities(offered, found);
  std::vector<std::string> names;
  for (const auto& id : found) names.push_back(id->certificate->subjectText());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CN=p256", "CN=p384", "CN=p521"}));
  pubKey::certificateUsernameParam().setParam("upn,email,uid", 100);
}

TEST_F(Store, ListsOneLinePerUsableCertificate) {
  LibScope lib(kSoftHsm);
  pubKey::AuthkeyStorePkcs11 store;
  std::vector<pubKey::AuthkeyListEntry> entries;
  store.listKeys(entries);
  std::vector<std::string> lines;
  for (const auto& e : entries) lines.push_back(e.toText().c_str());
  ASSERT_EQ(lines.size(), 2u);
  // Compares from the first blank on, because the text before it depends on a key newly made for
  // each run.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find(' ')) < b.substr(b.find(' '));
  });
  EXPECT_EQ(lines[0].substr(44), " client@" + pkcs11test::run("hostname | tr -d '\\n'"));
  EXPECT_EQ(lines[1].substr(44), " nopublic@" + pkcs11test::run("hostname | tr -d '\\n'"));
}

// An empty path means no keys and no error. For a path that cannot be loaded, discoverKeys and
// listKeys throw while findIdentities returns an empty list.
TEST_F(Store, AnEmptyOrMissingModule) {
  {
    LibScope lib("");
    pubKey::AuthkeyStorePkcs11 store;
    pubKey::KeyHashList offered;
    store.discoverKeys("dflt", offered);
    pubKey::AuthkeyIdentityList found;
    store.findIdentities(offered, found);
    std::vector<pubKey::AuthkeyListEntry> entries;
    store.listKeys(entries);
    EXPECT_TRUE(offered.empty() && found.empty() && entries.empty());
  }
  LibScope lib("/nonexistent/libpkcs11.so");
  pubKey::AuthkeyStorePkcs11 store;
  pubKey::KeyHashList offered;
  try {
    store.discoverKeys("dflt", offered);
    // Reached only if nothing was thrown; FAIL also leaves the test.
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "The Pkcs11Lib parameter does not specify a valid PKCS#11 library");
  }
  pubKey::AuthkeyIdentityList found;
  store.findIdentities(offered, found);
  EXPECT_TRUE(found.empty());
  std::vector<pubKey::AuthkeyListEntry> entries;
  EXPECT_THROW(store.listKeys(entries), plat::DynamicFnLoadFailed);
}

TEST_F(Store, DiscoversThroughAWrappingModule) {
  // pkcs11-spy loads SoftHSM itself, whose calls to its own entry points
  // must not land in the spy.
  const std::string spyLog = dir_.path() + "/spy.log";
  // Runs in a forked child, where a failed expectation would not reach the parent's results, so
  // the outcome travels as an exit status.
  auto discover = [] {
    pubKey::AuthkeyStorePkcs11 store;
    pubKey::KeyHashList offered;
    store.discoverKeys("dflt", offered);
    pubKey::AuthkeyIdentityList found;
    store.findIdentities(offered, found);
    return offered.size() != 4 ? 12 : found.size() != 1 ? 13 : 0;
  };
  EXPECT_EQ(pkcs11test::inSpyChild(spyLog, discover), 0)
      << "1 a sanitizer's report above, 12 offers not 4, 13 identities not 1, 14 error";
  std::ifstream in(spyLog);
  std::vector<std::string> calls;
  int reads = 0;
  for (std::string l; std::getline(in, l);) {
    const std::string call = pkcs11test::spyCall(l);
    // Counts every read before the next line folds repeats: three reads in a row add 3 here but
    // leave one entry in calls.
    reads += call == "C_GetAttributeValue";
    if (!call.empty() && (calls.empty() || calls.back() != call)) calls.push_back(call);
  }
  // Each of the three certificates read by the discovery and again by the
  // finding, and the two public keys once for both identities found by key.
  EXPECT_EQ(reads, 3 + 3 + 2);
  // Guards the begin() + 3 below against a short log.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"C_GetFunctionList", "C_Initialize", "C_GetInfo"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Initialize"), 1);
  EXPECT_EQ(calls.back(), "C_Finalize");
}

}  // namespace
