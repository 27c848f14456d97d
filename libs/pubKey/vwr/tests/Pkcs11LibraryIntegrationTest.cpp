// The PKCS #11 binding against SoftHSM2 with tokens of the test's own
// (SOFTHSM2_CONF and its token folder in a scratch folder), and against a
// small fake module built in the tests for what SoftHSM cannot show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "SoftHsmFixture.h"
#include "plat/Exception.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"

namespace {

using pkcs11test::kSoftHsm;
using pkcs11test::run;
using pkcs11test::SoftHsm;

// Sets environment variables for the scope and loads nothing yet.
struct Env {
  // setenv overwrites a value already there. The reset comes last, so the next get() has to load a
  // module, and does it with these variables in place.
  explicit Env(std::vector<std::pair<std::string, std::string>> vars) : vars_(std::move(vars)) {
    for (const auto& [k, v] : vars_) ::setenv(k.c_str(), v.c_str(), 1);
    pubKey::Pkcs11Library::reset();
  }
  // The order mirrors the constructor: the library is let go while the variables still stand. They
  // are then removed, not put back to an earlier value, so scopes that set the same name must not
  // be nested.
  ~Env() {
    pubKey::Pkcs11Library::reset();
    for (const auto& [k, v] : vars_) ::unsetenv(k.c_str());
  }
  std::vector<std::pair<std::string, std::string>> vars_;
};

TEST(Pkcs11Library, ReturnValuesAreNamed) {
  EXPECT_STREQ(pubKey::pkcs11ReturnName(CKR_DEVICE_REMOVED), "DEVICE_REMOVED");
  EXPECT_STREQ(pubKey::pkcs11ReturnName(CKR_VENDOR_DEFINED), "VENDOR_DEFINED");
  // One above CKR_VENDOR_DEFINED (0x80000000): only the exact value has that name, not the range
  // that starts there.
  EXPECT_STREQ(pubKey::pkcs11ReturnName(2147483649UL), "unknown");
  // The number in brackets is the return value in decimal: CKR_DEVICE_REMOVED is 0x32, so 50.
  EXPECT_STREQ(pubKey::Pkcs11Exception("C_OpenSession", CKR_DEVICE_REMOVED).msg(),
               "C_OpenSession: DEVICE_REMOVED (50)");
  EXPECT_STREQ(pubKey::Pkcs11Exception("C_OpenSession", CKR_TOKEN_NOT_PRESENT).msg(),
               "C_OpenSession: TOKEN_NOT_PRESENT (224)");
  EXPECT_STREQ(pubKey::tokenFlagNames(0).c_str(), "<none>");
  // Names follow the order of the bits, not of the expression, and what has no name comes last in
  // hex.
  EXPECT_STREQ(pubKey::tokenFlagNames(CKF_RNG | CKF_LOGIN_REQUIRED | 0x1000000).c_str(),
               "RNG LOGIN_REQUIRED 0x1000000");
}

TEST(Pkcs11Library, LoadingChecksTheModuleAndFailsCleanly) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    const char* path;
    const char* error;  // "" when the load succeeds
  };
  // Kept in a named string because the table below stores only its c_str(), which must stay valid
  // through the loop.
  const std::string missing = std::string(QTM_FAKE_CRYPTOKI) + ".missing";
  const Case cases[] = {
      {"no path", {}, "", "PKCS11 path not given"},
      {"version 3.0",
       {{"FAKE_CK_VERSION", "3.0"}},
       QTM_FAKE_CRYPTOKI,
       "Unsupported PKCS #11 version: 3. 0"},
      {"version 2.40", {{"FAKE_CK_VERSION", "2.40"}}, QTM_FAKE_CRYPTOKI, ""},
      {"already initialised", {{"FAKE_CK_ALREADY", "1"}}, QTM_FAKE_CRYPTOKI, ""},
      {"no C_GetInfo",
       {{"FAKE_CK_NO_GETINFO", "1"}},
       QTM_FAKE_CRYPTOKI,
       "The PKCS #11 library's function list is incomplete"},
      {"a missing file", {}, missing.c_str(), "C_GetFunctionList"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so no case finds the module that the one before it loaded.
    Env env(c.env);
    try {
      pubKey::Pkcs11Library& lib = pubKey::Pkcs11Library::get(c.path);
      // Reached only when get() returned; a case that names an error fails here.
      EXPECT_STREQ(c.error, "");
      EXPECT_NE(lib.fn(), nullptr);
    } catch (const plat::Exception& e) {
      EXPECT_NE(std::string(e.msg()).find(c.error), std::string::npos) << e.msg();
      // Searching for an empty text succeeds at position 0, so the check above would let a throw
      // pass in a case that should load. This one catches it.
      EXPECT_NE(*c.error, 0) << e.msg();
    }
  }
  // Nothing loaded: the next call without a path fails the same way, and a
  // later one with the path loads; a second path changes nothing.
  Env env({});
  EXPECT_THROW(pubKey::Pkcs11Library::get(), plat::Exception);
  pubKey::Pkcs11Library& first = pubKey::Pkcs11Library::get(QTM_FAKE_CRYPTOKI);
  // Comparing addresses shows that the second path gave the same object; file() below shows that
  // it still stands for the first module.
  EXPECT_EQ(&pubKey::Pkcs11Library::get(kSoftHsm), &first);
  EXPECT_STREQ(first.file(), QTM_FAKE_CRYPTOKI);
}

TEST(Pkcs11Library, TheFakeTokensFieldsAreTrimmedCappedAndKeptApart) {
  plattest::ScratchDir dir;
  const std::string key = dir.path() + "/k.pem", der = dir.path() + "/c.der";
  run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + key + " -outform DER -out " +
      der + " -subj /CN=Fake -addext extendedKeyUsage=clientAuth");
  for (bool realCert : {false, true}) {
    SCOPED_TRACE(realCert ? "a client certificate" : "garbage for a certificate");
    // The file "none" is not created here, so that round gives the module no certificate to read.
    // CLOSE_FAIL serves the end of the loop body.
    Env env({{"FAKE_CK_CLOSE_FAIL", "1"}, {"FAKE_CK_CERT", realCert ? der : dir.path() + "/none"}});
    pubKey::Pkcs11Library::get(QTM_FAKE_CRYPTOKI);
    pubKey::Pkcs11SlotIterator slots;
    ASSERT_TRUE(slots.next());
    EXPECT_EQ(slots.slot, 7u);
    EXPECT_STREQ(slots.slotDescription.c_str(), "Fake reader");
    EXPECT_STREQ(slots.tokenLabel.c_str(), "Fake token");
    // The serial is text: its leading zeros must survive the trimming.
    EXPECT_STREQ(slots.tokenSerial.c_str(), "0042");
    EXPECT_EQ(slots.maxPinLength, 256) << "capped";
    EXPECT_EQ(slots.minPinLength, 4);
    EXPECT_TRUE(slots.loginRequired);
    EXPECT_TRUE(slots.removable);
    EXPECT_STREQ(slots.flagsText.c_str(),
                 "LOGIN_REQUIRED USER_PIN_INITIALIZED TOKEN_INITIALIZED 0x1000000");
    EXPECT_FALSE(slots.next());

    pubKey::Pkcs11Session session(slots.slot);
    // The query holds a pointer to cls, not its value, so cls has to outlive the search.
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}};
    pubKey::Pkcs11ObjectSearch search(session.handle(), query, 1);
    ASSERT_TRUE(search.next());
    // The module does not know CKA_CERTIFICATE_CATEGORY: the others come.
    pubKey::Pkcs11Certificate cert(session.handle(), search.current());
    EXPECT_STREQ(cert.label.c_str(), "Fake cert");
    EXPECT_EQ(cert.id.size(), 2);
    EXPECT_EQ(cert.category, 0u);
    // Usable, certificate and key go together: without a certificate that parses, label and id
    // above are still read, but the object must not be offered for signing.
    EXPECT_EQ(cert.usable, realCert);
    EXPECT_EQ(cert.certificate.get() != nullptr, realCert);
    EXPECT_EQ(cert.rsa.get() != nullptr, realCert);
    EXPECT_FALSE(search.next());
    // A failing C_CloseSession is logged; the session is forgotten.
    session.close();
    EXPECT_EQ(session.handle(), 0u);
  }
}

TEST_F(SoftHsm, ThirteenTokensGrowTheSlotListOnce) {
  // Thirteen tokens plus the uninitialised one make 14 slots, and each must come out of the
  // iterator once.
  for (int i = 0; i < 13; i++) initToken("tok" + std::to_string(i));
  pubKey::Pkcs11Library::get(kSoftHsm);
  pubKey::Pkcs11SlotIterator slots;
  std::vector<std::string> labels;
  while (slots.next()) labels.push_back(slots.tokenLabel.c_str());
  // SoftHSM adds one uninitialised token after the others.
  ASSERT_EQ(labels.size(), 14u);
  int initialised = 0;
  // rfind with position 0 looks only at the start of the label, so this counts those beginning
  // with "tok"; the bool adds 0 or 1.
  for (const std::string& l : labels) initialised += l.rfind("tok", 0) == 0;
  EXPECT_EQ(initialised, 13);
}

TEST_F(SoftHsm, CertificatesAndKeysAreReadWithTheirFlags) {
  initToken("cards");
  // Three cases of extended key usage: clientAuth allows the certificate, serverAuth alone rules
  // it out, and a certificate without the extension is not restricted.
  addIdentity("cards", "01", "client", "extendedKeyUsage=clientAuth");
  addIdentity("cards", "02", "serveronly", "extendedKeyUsage=serverAuth");
  addIdentity("cards", "03", "noeku", "");
  pubKey::Pkcs11Library::get(kSoftHsm);
  pubKey::Pkcs11SlotIterator slots;
  ASSERT_TRUE(slots.next());
  ASSERT_STREQ(slots.tokenLabel.c_str(), "cards");
  EXPECT_TRUE(slots.loginRequired);
  EXPECT_TRUE(slots.tokenInitialized);
  pubKey::Pkcs11Session session(slots.slot);
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}};
  std::vector<std::pair<std::string, bool>> seen;
  {
    // The inner block ends this search before the one for keys begins: PKCS #11 allows one active
    // search in a session, and both use the same one.
    pubKey::Pkcs11ObjectSearch search(session.handle(), query, 1);
    while (search.next()) {
      pubKey::Pkcs11Certificate c(session.handle(), search.current());
      seen.emplace_back(c.label.c_str(), c.usable);
      // Checked for the serverAuth certificate too: one that is not usable is still parsed and
      // given its fingerprint.
      EXPECT_EQ(c.fingerprint.length(), 40u);
    }
  }
  // A token promises no order for the objects it finds, so the pairs are sorted by label before
  // the comparison.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"client", true}, {"noeku", true}, {"serveronly", false}}));
  // Private keys are not visible before a login: the public session sees none.
  CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE keyQuery[] = {{CKA_CLASS, &keyClass, sizeof keyClass}};
  pubKey::Pkcs11ObjectSearch keys(session.handle(), keyQuery, 1);
  EXPECT_FALSE(keys.next());
}

}  // namespace
