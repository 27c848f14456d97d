// Signing with a token identity: the PIN asked through the registry's
// dialog, the mechanism chosen against the server's types, the kept session
// and reconnection, each signature checked with OpenSSL against the data
// the method asked for.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SoftHsmFixture.h"
#include "StoreChecks.h"
#include "TestLocales.h"
#include "plat/ConfigParameter.h"
#include "pubKey/CAuthPubkey.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"
#include "qvauth/AuthExceptions.h"

namespace {

using pkcs11test::kSoftHsm;
using pkcs11test::SoftHsm;
using storetest::Method;
using storetest::PinScript;
using storetest::verify;
using TokenPair = storetest::StorePair<pubKey::AuthkeyStorePkcs11>;

// A token "sign" with seven identities, each with its own limit on mechanism, curve or login. The
// certificate's common name is the identity's name, which is how identity() and the user name
// checks find it again. PIN dialogs go to pins_, which answers from a list and records what
// happened.
class Signing : public SoftHsm, public storetest::StoreLoop {
 public:
  void SetUp() override {
    SoftHsm::SetUp();
    // A skip in the base SetUp returns only from that function; without this check the tokens
    // would be made although the test is skipped.
    if (IsSkipped()) return;
    initToken("sign");
    addIdentity("sign", "01", "rsa", "");
    // The key itself carries the list of allowed mechanisms, so the choice has to look at the key
    // and not just at what the token offers.
    addIdentity("sign", "02", "sha1only", "", true, "rsa:2048",
                "--allowed-mechanisms SHA1-RSA-PKCS");
    addIdentity("sign", "03", "psswithoutsha", "", true, "rsa:2048",
                "--allowed-mechanisms RSA-PKCS-PSS,SHA256-RSA-PKCS");
    addIdentity("sign", "04", "p256", "", true, "ec -pkeyopt ec_paramgen_curve:P-256");
    addIdentity("sign", "05", "p384", "", true, "ec -pkeyopt ec_paramgen_curve:P-384");
    addIdentity("sign", "06", "p521", "", true, "ec -pkeyopt ec_paramgen_curve:P-521");
    addIdentity("sign", "07", "alwaysauth", "", true, "rsa:2048", "--always-auth");
    // Takes the user name from the common name, so a test can compare method.user with the
    // identity's name.
    pubKey::certificateUsernameParam().setParam("cn", 100);
    // The factory is held outside the fixture and points at its member pins_, so TearDown must
    // take it back before the fixture goes.
    pubKey::setAuthkeyPinDlgFactory(&pins_);
  }
  void TearDown() override {
    pubKey::setAuthkeyPinDlgFactory(nullptr);
    // This parameter also outlives the fixture; tests that follow expect this value, not "cn".
    // TearDown runs after a skipped SetUp too, so nothing here may rely on the identities.
    pubKey::certificateUsernameParam().setParam("upn,email,uid", 100);
    SoftHsm::TearDown();
  }
  // The store's identity for the certificate of that name.
  pubKey::AuthkeyIdentityPtr identity(pubKey::AuthkeyStorePkcs11& store, const std::string& name) {
    // Plays the server's part as well: every key hash the store offers is handed back as known, so
    // findIdentities returns all that could sign. The choice by name is made on the result.
    pubKey::KeyHashList offered;
    store.discoverKeys("dflt", offered);
    pubKey::AuthkeyIdentityList found;
    store.findIdentities(offered, found);
    for (const auto& id : found)
      if (std::string(id->certificate->subjectText()) == "CN=" + name) return id;
    // Records the failure without ending the test, and the caller gets an empty pointer.
    ADD_FAILURE() << "no identity " << name;
    return {};
  }
  // Counts dialogs put on screen, not PINs tried: a second try in the same dialog adds an "error"
  // event but no "show". Events pile up over a test, so the count is a running total.
  int pinDialogs() const {
    return int(std::count_if(pins_.events.begin(), pins_.events.end(),
                             [](const std::string& e) { return e.rfind("show ", 0) == 0; }));
  }

  // Fixes the language, since the tests compare whole dialog and error texts.
  loctest::LocaleParamScope english_{"en"};
  PinScript pins_;
};

TEST_F(Signing, EveryKeyWithTheBestMechanismBothSidesAccept) {
  struct Case {
    const char* name;
    // The signature types the server accepts.
    std::set<int32_t> server;
    // The type the method must be given: 1 is RSA-PSS with SHA-256, 2 and 3 are PKCS #1 v1.5 with
    // SHA-256 and SHA-1, 4 to 6 are ECDSA on P-256, P-384 and P-521.
    int32_t type;
  } cases[] = {
      {"rsa", {1, 2, 3}, 1},
      // CKM_RSA_PKCS with a DigestInfo built here comes before
      // CKM_SHA256_RSA_PKCS.
      {"rsa", {2}, 2},
      {"rsa", {3}, 3},
      // The key allows SHA-1 only: type 3 even though the server refuses
      // it; the method then declines to send it.
      {"sha1only", {1, 2}, 3},
      // PSS without CKM_SHA256 listed is skipped.
      {"psswithoutsha", {1, 2}, 2},
      // The curve gives the type, whatever the server says.
      {"p256", {1}, 4},
      {"p384", {5}, 5},
      {"p521", {6}, 6},
      {"alwaysauth", {1, 2, 3}, 1},
  };
  pkcs11test::LibScope lib(kSoftHsm);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" with server types ") + std::to_string(c.server.size()));
    pins_.pins = {"1234"};
    // A new store for each case has no kept session, so each case logs in again with the PIN set
    // above.
    pubKey::AuthkeyStorePkcs11 store;
    Method method(c.server);
    try {
      use(store, identity(store, c.name), &method);
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << e.msg();
      // Goes on with the next key, so one failing mechanism does not hide the others.
      continue;
    }
    ASSERT_EQ(method.reports, 1);
    EXPECT_TRUE(method.gotKey);
    EXPECT_EQ(method.type, c.type);
    EXPECT_EQ(method.user, c.name);
    // Verified with the certificate's own file and the type that was reported, so a signature made
    // with another mechanism than the one named fails here.
    EXPECT_TRUE(verify(certPath(c.name), method.type, method.data(), method.signature))
        << "signature of " << method.signature.size() << " bytes";
  }
  // The first three events belong to the first case, where the dialog is created, told the PIN
  // lengths and then shown.
  EXPECT_EQ(pins_.events[0], "create 1");
  EXPECT_EQ(pins_.events[1], "length 4-255");
  // The slot ID differs from run to run, so its digits are copied from the actual text and only
  // the part before them is really compared.
  EXPECT_EQ(pins_.events[2], "show sign - rsa | <none> | SoftHSM slot ID 0x" +
                                 pins_.events[2].substr(pins_.events[2].rfind("0x") + 2));
}

TEST_F(Signing, WrongPinThenRightCancelAndTheKeptSession) {
  pkcs11test::LibScope lib(kSoftHsm);
  {
    pubKey::AuthkeyStorePkcs11 store;
    bool reconnecting = false;
    store.setReconnection([&] { return reconnecting; });

    // The first PIN is wrong and the second right. Both go into one dialog, which is why the count
    // below is 1.
    pins_.pins = {"0000", "1234"};
    Method first({1, 2, 3});
    use(store, identity(store, "rsa"), &first);
    EXPECT_EQ(first.type, 1);
    EXPECT_NE(std::find(pins_.events.begin(), pins_.events.end(), "error The PIN was incorrect."),
              pins_.events.end());
    EXPECT_EQ(pinDialogs(), 1);

    // The slot is still logged in: no dialog, also on a reconnection.
    reconnecting = true;
    // Another server type than before: the login is kept, but the mechanism is chosen afresh, so
    // the kept session now gives type 2 instead of 1.
    Method again({2});
    use(store, identity(store, "rsa"), &again);
    EXPECT_EQ(again.type, 2);
    EXPECT_TRUE(verify(certPath("rsa"), 2, again.data(), again.signature));
    EXPECT_EQ(pinDialogs(), 1);
  }

  // Its sessions closed, the token logged out: a reconnection that needs
  // the PIN cannot ask it.
  {
    pubKey::AuthkeyStorePkcs11 fresh;
    // The answer is fixed at true, so this store is reconnecting from its first use and has no
    // earlier login of its own to fall back on.
    fresh.setReconnection([] { return true; });
    Method m({1});
    try {
      use(fresh, identity(fresh, "rsa"), &m);
      FAIL() << "signed on a reconnection that needed a PIN";
    } catch (const qvauth::AuthFailure& e) {
      EXPECT_STREQ(e.msg(), "The authentication key is no longer accessible.");
    }
    // The failure reaches the caller as an exception alone; the method hears nothing, and no
    // dialog was opened on the way.
    EXPECT_EQ(m.reports, 0);
    EXPECT_EQ(pinDialogs(), 1);
  }

  // A cancelled dialog: type -1, no key, nothing kept.
  {
    pubKey::AuthkeyStorePkcs11 fresh;
    pins_.pins = {"<cancel>"};
    Method m({1});
    use(fresh, identity(fresh, "rsa"), &m);
    // Cancelling is still an answer: the method gets one report, with type -1, unlike the failed
    // reconnection above, which gave none.
    EXPECT_EQ(m.reports, 1);
    EXPECT_EQ(m.type, -1);
    EXPECT_FALSE(m.gotKey);
    EXPECT_TRUE(m.signature.empty());
    pins_.pins = {"1234"};
    Method next({1});
    use(fresh, identity(fresh, "rsa"), &next);
    EXPECT_EQ(next.type, 1);
    // One dialog from the first block, the cancelled one and this one make 3. Had the store held
    // on to the cancelled session, it would be 2.
    EXPECT_EQ(pinDialogs(), 3) << "the cancelled session was kept";
  }
}

TEST_F(Signing, AnAlwaysAuthenticateKeyLogsInForEachSignature) {
  const std::string spyLog = dir_.path() + "/spy.log";
  // Runs in the child that inSpyChild starts, so it tells its result by return value: 0 for
  // success, 12 and 13 for the steps named in the message below.
  auto sign = [&] {
    pubKey::AuthkeyStorePkcs11 store;
    bool reconnecting = false;
    store.setReconnection([&] { return reconnecting; });
    pins_.pins = {"1234"};
    Method m({2});
    use(store, identity(store, "alwaysauth"), &m);
    // 12 also stands for a signature of the wrong type, not only for one that does not verify.
    if (m.type != 2 || !verify(certPath("alwaysauth"), 2, m.data(), m.signature)) return 12;
    // Logged out after signing: a reconnection cannot use the key.
    reconnecting = true;
    Method again({2});
    try {
      use(store, identity(store, "alwaysauth"), &again);
      return 13;
    } catch (const qvauth::AuthFailure&) {
    }
    return 0;
  };
  EXPECT_EQ(pkcs11test::inSpyChild(spyLog, sign), 0)
      << "1 a sanitizer's report above, 12 bad signature, 13 reconnection signed, 14 error";
  std::ifstream in(spyLog);
  std::vector<std::string> calls;
  for (std::string l; std::getline(in, l);) {
    // An empty result means the line starts no call, and it is then looked at as a possible
    // argument of the last one.
    const std::string call = pkcs11test::spyCall(l);
    if (!call.empty()) {
      if (call == "C_Login" || call == "C_SignInit" || call == "C_Sign" || call == "C_Logout")
        calls.push_back(call);
    } else if (l.find("userType = ") != std::string::npos && !calls.empty() &&
               calls.back() == "C_Login") {
      // Adds the kind of user to the login just recorded: "C_Login" followed by a line with
      // CKU_CONTEXT_SPECIFIC becomes "C_Login context". The entry then no longer equals "C_Login",
      // so a further userType line leaves it alone.
      calls.back() += l.find("CKU_CONTEXT_SPECIFIC") != std::string::npos ? " context" : " user";
    }
  }
  // PKCS #11 wants the context login between C_SignInit and C_Sign for such a key. The list ends
  // at C_Logout, so the refused reconnection tried neither a login nor a signature.
  EXPECT_EQ(calls, (std::vector<std::string>{"C_Login user", "C_SignInit", "C_Login context",
                                             "C_Sign", "C_Logout"}));
}

TEST_F(Signing, TheMethodSignsWithATokenIdentityOverAVersion5Handshake) {
  pkcs11test::LibScope lib(kSoftHsm);
  for (const char* name : {"rsa", "p521", "alwaysauth"}) {
    SCOPED_TRACE(name);
    pubkeytest::KeyEntry known;
    {
      // This store only serves to learn the key's hash; the block ends it before the pair below
      // opens the token with its own.
      pubKey::AuthkeyStorePkcs11 store;
      pubKey::KeyHashList offered;
      store.discoverKeys("dflt", offered);
      // The user name in the hash entry comes from the common name, so it picks the wanted key. If
      // none matches, known.hash stays empty and the size check after the block stops the test.
      for (const auto& h : offered)
        if (h->form() == 1 && std::string(h->username.c_str()) == name)
          known = {1, pubkeytest::Bytes(h->pubkeySha256.data(), h->pubkeySha256.data() + 32),
                   "jdoe"};
    }
    ASSERT_EQ(known.hash.size(), 32u);
    pins_.pins = {"1234"};
    TokenPair p;
    // The server knows this one key, under the account "jdoe". The session must end up with that
    // name and not with the certificate's.
    p.serverKeys.known = {known};
    p.go();
    // The login runs beside the loop, so the handshake pauses here until it has returned; run()
    // then takes it to the end.
    ASSERT_TRUE(settle(p.prompt.store)) << "waited for the token's login to return";
    p.run();
    ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
    ASSERT_EQ(p.serverKeys.got.size(), 2u);
    // Only the second message is checked for its type: 6 for the P-521 key, and 1 for both RSA
    // keys.
    EXPECT_EQ(p.serverKeys.got[1].type, std::string(name) == "p521" ? 6 : 1);
    EXPECT_EQ(p.serverKeys.verdicts, std::vector<bool>{true});
    EXPECT_EQ(p.prompt.results, std::vector<bool>{true});
    ASSERT_NE(p.session(), nullptr);
    EXPECT_STREQ(p.session()->userName(), "jdoe");
  }
}

// The fake module for what SoftHSM cannot show: a PIN counter that runs
// out, and a token that needs no login.
class FakeToken : public ::testing::Test, public storetest::StoreLoop {
 public:
  // The variables are set before the reset, and a test that needs more of them sets those before
  // its LibScope, so the module is loaded with all of them in place.
  void SetUp() override {
    const std::string key = dir_.path() + "/k.pem";
    cert_ = dir_.path() + "/c.der";
    pkcs11test::run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + key +
                    " -outform DER -out " + cert_ + " -subj /CN=fake");
    ::setenv("FAKE_CK_CERT", cert_.c_str(), 1);
    ::setenv("FAKE_CK_PIN", "4321", 1);
    pubKey::certificateUsernameParam().setParam("cn", 100);
    pubKey::setAuthkeyPinDlgFactory(&pins_);
    pubKey::Pkcs11Library::reset();
  }
  void TearDown() override {
    pubKey::Pkcs11Library::reset();
    pubKey::setAuthkeyPinDlgFactory(nullptr);
    pubKey::certificateUsernameParam().setParam("upn,email,uid", 100);
    // Includes the variables that single tests set. A new one has to be added here, or it leaks
    // into the tests that follow.
    for (const char* v : {"FAKE_CK_CERT", "FAKE_CK_PIN", "FAKE_CK_NO_LOGIN", "FAKE_CK_BLOCK",
                          "FAKE_CK_PAD", "FAKE_CK_PAD_WRONG"})
      ::unsetenv(v);
  }
  // The fake holds one certificate, so no name is needed. The count is checked without ending the
  // test, and an empty result gives an empty pointer.
  pubKey::AuthkeyIdentityPtr identity(pubKey::AuthkeyStorePkcs11& store) {
    pubKey::KeyHashList offered;
    store.discoverKeys("dflt", offered);
    pubKey::AuthkeyIdentityList found;
    store.findIdentities(offered, found);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? pubKey::AuthkeyIdentityPtr() : found[0];
  }

  plattest::ScratchDir dir_;
  std::string cert_;
  PinScript pins_;
  loctest::LocaleParamScope english_{"en"};
};

TEST_F(FakeToken, WrongPinsUntilTheFinalTryAndTheLock) {
  struct Case {
    std::vector<std::string> pins;
    std::vector<std::string> errors;  // what the dialog was told, in order
    int32_t type;                     // -2: no report
  };
  const std::string kFinal =
      "error The PIN was incorrect. This is the final PIN attempt.  If you enter the the PIN "
      "incorrectly, the token will be locked.";
  // In the second case "1111" gets the plain error, "2222" leaves one try and gets the final
  // warning, and "3333" locks the token, which ends the dialog without a report.
  const Case cases[] = {
      {{"1111", "4321"}, {"error The PIN was incorrect."}, 2},
      {{"1111", "2222", "3333"},
       {"error The PIN was incorrect.", kFinal,
        "fatal The PIN was incorrect and the token has been locked."},
       -2},
  };
  pkcs11test::LibScope lib(QTM_FAKE_CRYPTOKI);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pins.size());
    // The second case needs all three tries, so each case starts with the module let go.
    pubKey::Pkcs11Library::reset();
    pins_.events.clear();
    pins_.pins = c.pins;
    pubKey::AuthkeyStorePkcs11 store;
    Method m({2});
    use(store, identity(store), &m);
    std::vector<std::string> errors;
    // Drops the events about creating and showing the dialog and keeps the order of the rest.
    for (const std::string& e : pins_.events)
      if (e.rfind("error ", 0) == 0 || e.rfind("fatal ", 0) == 0) errors.push_back(e);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(m.type, c.type);
    // -2 is what type holds when the method was never called, so the locked token must show no
    // report at all, not a -1 as after a cancel.
    EXPECT_EQ(m.reports, c.type == -2 ? 0 : 1);
  }
}

TEST_F(FakeToken, BeforeTheLastTryTheDialogWarnsOfIt) {
  pkcs11test::LibScope lib(QTM_FAKE_CRYPTOKI);
  // Two wrong PINs and no third: the script runs out just as one try is left, so the dialog stays
  // open.
  pins_.pins = {"1111", "2222"};
  pubKey::AuthkeyStorePkcs11 store;
  Method m({2});
  use(store, identity(store), &m);
  ASSERT_FALSE(pins_.events.empty());
  EXPECT_EQ(pins_.events.back(),
            "error The PIN was incorrect. This is the final PIN attempt.  If you enter the the PIN "
            "incorrectly, the token will be locked.");
  EXPECT_EQ(m.reports, 0) << "the dialog stays for the last try";
  // A new dialog opened now starts with the final-attempt warning.
  pins_.events.clear();
  // A second store has seen none of the wrong PINs, so its warning can only come from what the
  // token says of itself.
  pubKey::AuthkeyStorePkcs11 other;
  Method n({2});
  use(other, identity(other), &n);
  // Index 1 because the events were cleared: the new dialog is created first and told of the final
  // try next, before any PIN is entered.
  EXPECT_EQ(pins_.events.at(1), "final");
}

TEST_F(FakeToken, AutoLoginWithoutLoginRequiredAsksNothing) {
  ::setenv("FAKE_CK_NO_LOGIN", "1", 1);
  pkcs11test::LibScope lib(QTM_FAKE_CRYPTOKI);
  pubKey::AuthkeyStorePkcs11 store;
  Method m({2});
  use(store, identity(store), &m);
  // Not even a "create" event: the dialog must not be built when the token needs no login.
  EXPECT_TRUE(pins_.events.empty());
  EXPECT_EQ(m.type, 2);
  // The fake's fixed signature, as long as one from a 2048-bit RSA key. It shows that the token's
  // bytes arrive unchanged; it is not a real signature.
  EXPECT_EQ(m.signature, std::vector<uint8_t>(256, 0x5a));
}

// The fake module's hooks for a C_Login that waits; the binding opens the
// same module.
struct FakeGate {
  // dlopen of a path already loaded gives the same module and counts one more user, so the hooks
  // see the state the binding's calls change. The handle also keeps the module in memory across
  // Pkcs11Library::reset(), which keeps the pointers valid.
  FakeGate() : handle(::dlopen(QTM_FAKE_CRYPTOKI, RTLD_NOW)) {
    if (!handle) return;
    waiting = reinterpret_cast<int (*)()>(::dlsym(handle, "fake_ck_waiting"));
    release = reinterpret_cast<void (*)()>(::dlsym(handle, "fake_ck_release"));
    closed = reinterpret_cast<int (*)()>(::dlsym(handle, "fake_ck_closed"));
  }
  ~FakeGate() {
    if (handle) ::dlclose(handle);
  }
  // False when the module or one of its hooks was not found; the pointers start as null, so this
  // also holds after the early return.
  bool ok() const { return waiting && release && closed; }
  void* handle;
  int (*waiting)() = nullptr;
  void (*release)() = nullptr;
  int (*closed)() = nullptr;
};

TEST_F(FakeToken, ALoginThatWaitsLeavesTheLoopTurningAndCancelDropsIt) {
  ::setenv("FAKE_CK_BLOCK", "1", 1);
  pkcs11test::LibScope lib(QTM_FAKE_CRYPTOKI);
  FakeGate gate;
  ASSERT_TRUE(gate.ok()) << "the fake module's hooks";
  {
    pubKey::AuthkeyStorePkcs11 store;
    pins_.pins = {"4321"};
    Method m({2});
    // Called directly because the test needs control back while the login is still pending.
    store.useIdentity(identity(store), &m);
    ASSERT_TRUE(turnUntil([&] { return gate.waiting() == 1; })) << "waited for C_Login to block";
    // One more turn of the loop while C_Login is blocked: the loop must come back, and the method
    // must not have been told anything.
    loop.runOnce(50);
    EXPECT_TRUE(store.loginRunning());
    EXPECT_EQ(m.reports, 0);
    gate.release();
    ASSERT_TRUE(settle(store)) << "waited for the released login to return";
    EXPECT_EQ(m.type, 2);
    EXPECT_EQ(m.signature, std::vector<uint8_t>(256, 0x5a));
  }
  // Cancelled, or the store gone, while C_Login waits: the session is
  // closed at once and the login's late result reaches nobody.
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "store destroyed" : "cancelled");
    pubKey::Pkcs11Library::reset();
    pins_.events.clear();
    pins_.pins = {"4321"};
    Method m({2});
    // On the heap, so the store can be destroyed in the middle of a login.
    auto store = std::make_unique<pubKey::AuthkeyStorePkcs11>();
    store->useIdentity(identity(*store), &m);
    ASSERT_TRUE(turnUntil([&] { return gate.waiting() == 1; })) << "waited for C_Login to block";
    // The count runs on over both rounds, since the gate keeps the module loaded, so the check
    // compares with the value just before.
    const int closed = gate.closed();
    if (destroy) {
      store.reset();
    } else {
      store->cancel();
      EXPECT_FALSE(store->loginRunning());
    }
    // Checked before the release: the close must not wait for C_Login to return.
    EXPECT_EQ(gate.closed(), closed + 1) << "the pending session was not closed";
    // Needed although the result is unwanted: the blocked call returns only after this.
    gate.release();
    ASSERT_TRUE(turnUntil([&] { return gate.waiting() == 0; })) << "waited for C_Login to go on";
    // The condition is never true, so the loop turns for the whole time given, and a late result
    // has its chance to show up.
    turnUntil([] { return false; }, 200);
    EXPECT_EQ(m.reports, 0);
    for (const std::string& e : pins_.events)
      EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
  }
}

// A reader with its own keypad: the notice is up before C_Login, which
// takes no PIN; the notice goes with the login's result, and its Cancel
// closes the session of a login still waiting.
TEST_F(FakeToken, APinPadLogsInOnceItsNoticeIsShown) {
  ::setenv("FAKE_CK_PAD", "1", 1);
  ::setenv("FAKE_CK_BLOCK", "1", 1);
  pkcs11test::LibScope lib(QTM_FAKE_CRYPTOKI);
  FakeGate gate;
  ASSERT_TRUE(gate.ok()) << "the fake module's hooks";
  const std::string kNotice = "pad Fake token - Fake cert | Fake reader";
  struct Case {
    const char* name;
    bool wrong;    // the pad's PIN is wrong
    bool cancel;   // the notice's Cancel while C_Login waits
    int32_t type;  // -2: no report
    const char* error;
  };
  const Case cases[] = {
      {"right", false, false, 2, ""},
      {"wrong", true, false, -2, "The PIN was incorrect."},
      {"cancelled", false, true, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pubKey::Pkcs11Library::reset();
    if (c.wrong) ::setenv("FAKE_CK_PAD_WRONG", "1", 1);
    pins_.events.clear();
    Method m({2});
    std::string error;
    auto store = std::make_unique<pubKey::AuthkeyStorePkcs11>();
    // With no PIN dialog to show it, the login's error comes here; the "wrong" case compares its
    // text.
    store->setErrorHandler([&](const plat::Exception& e) {
      error = e.msg();
      return true;
    });
    store->useIdentity(identity(*store), &m);
    ASSERT_EQ(pins_.events, std::vector<std::string>{kNotice}) << "no PIN dialog, only the notice";
    ASSERT_NE(pins_.pad, nullptr);
    // Turns the loop for a while without telling the store that the notice is up, so a login
    // started too early would be seen.
    turnUntil([] { return false; }, 100);
    EXPECT_EQ(gate.waiting(), 0) << "C_Login before the notice was on screen";
    // Takes the part of the window reporting that it is on screen; this is what lets C_Login
    // start.
    pins_.pad->padShown();
    ASSERT_TRUE(turnUntil([&] { return gate.waiting() == 1; })) << "waited for C_Login to block";
    if (c.cancel) {
      const int closed = gate.closed();
      pins_.pad->padCancelled();
      EXPECT_EQ(gate.closed(), closed + 1) << "the session was not closed";
      EXPECT_FALSE(store->loginRunning());
    }
    // Also after a cancel: the session is closed, but the call itself still waits.
    gate.release();
    ASSERT_TRUE(turnUntil([&] { return gate.waiting() == 0; })) << "waited for C_Login to go on";
    ASSERT_TRUE(settle(*store)) << "waited for the pad's login to return";
    // After a cancel the loop turns on for a while, so a late result could still change the type
    // or add a second report.
    turnUntil([] { return false; }, c.cancel ? 200 : 0);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.reports, c.type == -2 ? 0 : 1);
    EXPECT_EQ(error, c.error);
    store.reset();
    // Looked at after the store is gone, so the notice must have been removed by then, exactly
    // once and with no PIN dialog before it.
    EXPECT_EQ(pins_.events, (std::vector<std::string>{kNotice, "pad gone"}));
    ::unsetenv("FAKE_CK_PAD_WRONG");
  }
}

TEST(Pkcs11Mechanism, TheChoiceByServerTypesAndTokenMechanisms) {
  // CKM_RSA_PKCS stands first, yet the first case expects PSS: the preference is the chooser's own
  // and does not follow the token's order.
  const unsigned long all[] = {CKM_RSA_PKCS,     CKM_SHA1_RSA_PKCS,       CKM_SHA256_RSA_PKCS,
                               CKM_RSA_PKCS_PSS, CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256,
                               CKM_ECDSA};
  struct Case {
    bool rsa;
    std::vector<unsigned long> listed;
    std::set<int32_t> server;
    std::set<unsigned long> unusable;  // listed, yet C_GetMechanismInfo says no signing
    unsigned long mechanism;           // 0: none found
    // 0 for ECDSA as well: the chooser is not told the curve, so it cannot name the type.
    int32_t type;
    // What the token is to be given: the data itself when the mechanism hashes, a SHA-256 digest
    // when it does not, or a DigestInfo for plain CKM_RSA_PKCS. That last form is why one
    // mechanism serves both type 2 and type 3.
    pubKey::Pkcs11Input input;
  } cases[] = {
      {true,
       {std::begin(all), std::end(all)},
       {1, 2, 3},
       {},
       CKM_RSA_PKCS_PSS,
       1,
       pubKey::Pkcs11Input::kSha256},
      {true,
       {std::begin(all), std::end(all)},
       {1},
       {CKM_RSA_PKCS_PSS},
       CKM_SHA256_RSA_PKCS_PSS,
       1,
       pubKey::Pkcs11Input::kData},
      // PSS listed without CKM_SHA256.
      {true,
       {CKM_RSA_PKCS_PSS, CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256_RSA_PKCS},
       {1, 2},
       {},
       CKM_SHA256_RSA_PKCS,
       2,
       pubKey::Pkcs11Input::kData},
      // Only type 2 on the server, both PKCS #1 mechanisms on the token.
      {true,
       {CKM_RSA_PKCS, CKM_SHA256_RSA_PKCS},
       {2},
       {},
       CKM_RSA_PKCS,
       2,
       pubKey::Pkcs11Input::kDigestInfoSha256},
      {true,
       {CKM_RSA_PKCS, CKM_SHA256_RSA_PKCS},
       {3},
       {},
       CKM_RSA_PKCS,
       3,
       pubKey::Pkcs11Input::kDigestInfoSha1},
      {true,
       {CKM_RSA_PKCS, CKM_SHA256_RSA_PKCS},
       {2},
       {CKM_RSA_PKCS},
       CKM_SHA256_RSA_PKCS,
       2,
       pubKey::Pkcs11Input::kData},
      // SHA-1 alone is used even when the server does not take type 3.
      {true, {CKM_SHA1_RSA_PKCS}, {1, 2}, {}, CKM_SHA1_RSA_PKCS, 3, pubKey::Pkcs11Input::kData},
      {true, {CKM_SHA256_RSA_PKCS}, {3}, {}, 0, 0, pubKey::Pkcs11Input::kData},
      {true, {CKM_ECDSA}, {1, 2, 3}, {}, 0, 0, pubKey::Pkcs11Input::kData},
      // ECDSA without asking the server.
      {false, {CKM_ECDSA}, {}, {}, CKM_ECDSA, 0, pubKey::Pkcs11Input::kSha256},
      {false, {CKM_ECDSA}, {4}, {CKM_ECDSA}, 0, 0, pubKey::Pkcs11Input::kData},
      {false, {CKM_RSA_PKCS, CKM_SHA256}, {4}, {}, 0, 0, pubKey::Pkcs11Input::kData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    auto supports = [&](int32_t t) { return c.server.count(t) != 0; };
    // Says no for the mechanisms the case marks unusable, and gives the same hw answer for all, so
    // that cannot sway the choice.
    auto usable = [&](unsigned long m, bool* hw) {
      *hw = false;
      return c.unusable.count(m) == 0;
    };
    // Mechanism 0 marks the cases where nothing fits; there the chooser has to throw and not
    // return an empty choice.
    if (!c.mechanism) {
      try {
        pubKey::choosePkcs11Mechanism(c.rsa, c.listed, supports, usable, "Token");
        FAIL() << "a mechanism was chosen";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.msg(), "No supported PKCS #11 signature mechanism was found");
      }
      continue;
    }
    const pubKey::Pkcs11MechanismChoice got =
        pubKey::choosePkcs11Mechanism(c.rsa, c.listed, supports, usable, "Token");
    // Compared by name, so that a failure prints something readable.
    EXPECT_STREQ(pubKey::pkcs11MechanismName(got.mechanism),
                 pubKey::pkcs11MechanismName(c.mechanism));
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(int(got.input), int(c.input));
    // Both PSS mechanisms need a parameter block passed along with them, so the flag must be set
    // for either and stay off for the rest.
    EXPECT_EQ(got.pss, c.mechanism == CKM_RSA_PKCS_PSS || c.mechanism == CKM_SHA256_RSA_PKCS_PSS);
  }
}

}  // namespace
