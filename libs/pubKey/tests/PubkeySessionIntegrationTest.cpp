// Public-key authentication in a whole session: the "PubkeyAuth" feature's
// module over loopback to a scripted version-5 server (RA4, then method 3,
// each signature checked with OpenSSL's libcrypto), with identities in a
// SoftHSM token and in the profile's key folder, and choices and PINs
// answered by recording dialogs through the registry. And "-cert list" run
// as a real qtmconnect.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AppRun.h"
#include "AuthServerRole.h"
#include "LogCapture.h"
#include "PubkeyServerRole.h"
#include "PubkeyV5Server.h"
#include "Ra4SessionFixture.h"
#include "os/Folders.h"
#include "plat/Base64.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/KeyHash.h"
#include "pubKey/session/CFeaturePubkeyAuth.h"
#include "pubKey/session/CModulePubkeyAuth.h"
#include "pubKey/vwr/tests/SoftHsmFixture.h"
#include "pubKey/vwr/tests/StoreChecks.h"
#include "ssl/SslCertificate.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

namespace {

using pkcs11test::run;
using pubkeytest::Bytes;
using pubkeytest::kNoMethods;
using pubkeytest::PubkeyServer;
using qvauthtest::KeyEntry;
using qvauthtest::KeyMessage;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// The identity-choice dialog: records the names it is shown; the test
// answers later, outside the toolkit's call, as the real one does.
struct ChoiceScript : pubKey::AuthkeyChoiceDlgFactory {
  struct Dlg : pubKey::AuthkeyChoiceDlg {
    Dlg(ChoiceScript* s, pubKey::AuthkeyChoiceDlgCallback* cb) : script(s), callback(cb) {}
    ~Dlg() override {
      if (script->open == this) script->open = nullptr;
    }
    void show(const pubKey::AuthkeyIdentityList& ids) override {
      identities = ids;
      std::string names;
      for (const auto& id : ids)
        names += (names.empty() ? "" : " | ") + std::string(id->name.c_str());
      script->shown.push_back(names);
      script->open = this;
    }
    ChoiceScript* script;
    pubKey::AuthkeyChoiceDlgCallback* callback;
    pubKey::AuthkeyIdentityList identities;
  };
  std::unique_ptr<pubKey::AuthkeyChoiceDlg> create(vwr::CSession*,
                                                   pubKey::AuthkeyChoiceDlgCallback* cb) override {
    auto d = std::make_unique<Dlg>(this, cb);
    return d;
  }
  // -1 cancels.
  void answer(int index) {
    Dlg* d = open;
    open = nullptr;
    if (index < 0)
      d->callback->identityChosen(false, pubKey::AuthkeyIdentityPtr());
    else
      d->callback->identityChosen(true, d->identities.at(size_t(index)));
  }
  Dlg* open = nullptr;
  std::vector<std::string> shown;
};

// A viewer session with the features a version-5 connection needs and
// "PubkeyAuth", over loopback to the scripted server.
struct Session : cmisctest::Ra4Session {
  Session()
      : Ra4Session([](vwr::CFeatureMgr& mgr, cmisc::CFeatureUserPasswd* userPasswd) {
          return std::vector<vwr::CFeature*>{
              std::make_unique<pubKey::CFeaturePubkeyAuth>(&mgr, userPasswd).release()};
        }) {}
  vwr::CFeature* pubkey() const { return more.front(); }
  pubKey::CModulePubkeyAuth* pk() {
    return static_cast<pubKey::CModulePubkeyAuth*>(pubkey()->findModule(&session));
  }
  void setAuthCertificate(const std::string& value) {
    ASSERT_TRUE(session.config().set("AuthCertificate", value.c_str(), 20));
  }
  void setUserName(const char* name, int priority) {
    vwr::UserNameParam(session.config()).set(name, priority);
  }
  bool established() {
    return runUntil([&] { return module.started > 0 || session.ended(); }) && module.started > 0;
  }
};

// Identities for the sessions: "alice" in the profile's key folder, "bob"
// on a SoftHSM token whose PIN is 1234. The user names come from the
// certificates' common names.
class PubkeySession : public pkcs11test::SoftHsm {
 public:
  void SetUp() override {
    SoftHsm::SetUp();
    if (IsSkipped()) return;
    configD_ = dir_.path() + "/config.d";
    run("mkdir -p " + configD_ + "/authkeys");
    const char* before = os::getUserConfigDDir();
    savedConfigD_ = before ? before : "";
    os::setUserConfigDDir(configD_.c_str());
    pubKey::certificateUsernameParam().setParam("cn", 100);
    pubKey::setAuthkeyPinDlgFactory(&pins_);
    pubKey::setAuthkeyChoiceDlgFactory(&choices_);
  }
  void TearDown() override {
    pubKey::setAuthkeyPinDlgFactory(nullptr);
    pubKey::setAuthkeyChoiceDlgFactory(nullptr);
    pubKey::certificateUsernameParam().setParam("upn,email,uid", 100);
    os::setUserConfigDDir(savedConfigD_.empty() ? nullptr : savedConfigD_.c_str());
    SoftHsm::TearDown();
  }

  // A key file: the certificate and its PKCS #8 key in one PEM file.
  void keyFile(const std::string& name, const std::string& folder = "") {
    const std::string base = dir_.path() + "/" + name;
    run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + base + ".raw -out " + base +
        ".crt -subj /CN=" + name);
    run("openssl pkcs8 -topk8 -nocrypt -in " + base + ".raw -out " + base + ".p8");
    const std::string into = folder.empty() ? configD_ + "/authkeys" : folder;
    run("mkdir -p " + into + " && cat " + base + ".crt " + base + ".p8 > " + into + "/" + name +
        ".pem && chmod 600 " + into + "/" + name + ".pem");
    certs_[name] = base + ".crt";
  }
  // A token "tok" with one P-256 identity.
  void tokenKey(const std::string& name) {
    initToken("tok");
    addIdentity("tok", "01", name, "", true, "ec -pkeyopt ec_paramgen_curve:P-256");
    run("openssl x509 -inform DER -in " + certPath(name) + " -out " + dir_.path() + "/" + name +
        ".crt");
    certs_[name] = dir_.path() + "/" + name + ".crt";
  }
  // The form-1 identifier of the identity's key.
  Bytes keyId(const std::string& name) {
    std::ifstream in(certs_.at(name));
    std::stringstream s;
    s << in.rdbuf();
    const std::string pem = s.str();
    auto certs = ssl::SslCertificate::readPemList(pem.size(), pem.data());
    EXPECT_FALSE(certs.empty()) << name;
    pubKey::AuthPublicKey key;
    EXPECT_TRUE(key.setFromCertificateKey(*certs.front()));
    pubKey::KeyHash h(key, 1);
    return Bytes(h.pubkeySha256.data(), h.pubkeySha256.data() + h.pubkeySha256.size());
  }
  KeyEntry entry(const std::string& name, const std::string& user) {
    return KeyEntry{1, keyId(name), user};
  }
  std::string choice(const Bytes& id, const std::string& rest) {
    return std::string(plat::base64Encode(id.size(), id.data()).c_str()) + rest;
  }

  std::string configD_;
  std::string savedConfigD_;
  std::map<std::string, std::string> certs_;
  storetest::PinScript pins_;
  ChoiceScript choices_;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Each case: the key setting, the identities, UserName, what the server
// knows and says, and the user's answer to a choice or PIN; then what the
// method sent, the reason prepared, what the user sees at the end and the
// keys blacklisted.
TEST_F(PubkeySession, EdgeCasesOfTheSessionModule) {
  keyFile("alice");
  tokenKey("bob");
  const std::string notProvisioned =
      "No authentication keys were found.  Provision Tolmar Viewer with a certificate to "
      "authenticate.";
  const std::string notDiscovered =
      "Tolmar Server did not specify an authentication key.  Either Tolmar Server has found no "
      "keys enrolled for the user, or Tolmar Viewer is using the wrong username.";
  const std::string notHeld =
      "Authentication failed because the required smartcard or authentication token was not "
      "found.  Please insert your smartcard or token to authenticate to Tolmar Server.";
  const Bytes alice = keyId("alice");
  Bytes short31(alice.begin(), alice.end() - 1), long33 = alice;
  long33.push_back(7);
  Bytes stranger(32, 0x5a);

  struct Case {
    const char* name;
    std::string authCertificate;  // empty optional: the default
    bool withAlice, withBob;
    const char* userName;  // null: not set
    int userPriority;
    std::vector<KeyEntry> known;
    std::optional<std::vector<KeyEntry>> listed;
    bool verdict;
    std::string answer;  // "pin:<pin>", "pin:<cancel>", "choose:<n>"
    std::string sent;
    const char* type;  // of the session's close reason at the end ("" when established)
    std::string seen;  // its text
    size_t blacklist;
  };
  const auto A = [&](const char* user) { return entry("alice", user); };
  const auto B = [&](const char* user) { return entry("bob", user); };
  using List = std::vector<KeyEntry>;
  // clang-format off
  const std::vector<Case> cases = {
      {"disabled", "", true, false, nullptr, 0, {A("alice")}, {}, true, "",
       "cancel", "NoAuthMethods", kNoMethods, 0},
      {"nothing anywhere", "<auto>", false, false, nullptr, 0, {}, {}, true, "",
       "cancel", "KeysNotProvisioned", notProvisioned, 0},
      {"only a user name to ask about", "<auto>", false, false, "carol", 20, {},
       List{{1, stranger, "carol"}}, true, "",
       "query[0;carol] cancel", "KeysDiscoveredButNotProvisioned", notHeld, 0},
      {"a UserName below the record's priority is asked about too", "<auto>", false, false,
       "frank", 10, {}, {}, true, "", "query[0;frank] cancel", "KeysNotDiscovered",
       notDiscovered, 0},
      {"the server names none", "<auto>", true, false, nullptr, 0, {}, {}, true, "",
       "query[2;-] cancel", "KeysNotDiscovered", notDiscovered, 0},
      {"the server names one no store holds", "<auto>", true, false, nullptr, 0, {},
       List{{1, stranger, "alice"}}, true, "",
       "query[2;-] cancel", "KeysDiscoveredButNotProvisioned", notHeld, 0},
      {"one key file, signed", "<auto>", true, false, nullptr, 0, {A("alice")}, {}, true, "",
       "query[2;-] signature[alice]", "", "", 0},
      {"a token key with its PIN", "<auto>", false, true, nullptr, 0, {B("bob")}, {}, true,
       "pin:1234", "query[2;-] signature[bob]", "", "", 0},
      {"PIN cancelled", "<auto>", false, true, nullptr, 0, {B("bob")}, {}, true,
       "pin:<cancel>", "query[2;-] cancel", "AuthCancelled", "Authentication cancelled", 0},
      {"choice cancelled", "<auto>", true, true, nullptr, 0, {A("alice"), B("bob")}, {}, true,
       "choose:-1", "query[4;-] cancel", "AuthCancelled", "Authentication cancelled", 0},
      {"the token chosen", "<auto>", true, true, nullptr, 0, {A("alice"), B("bob")}, {}, true,
       "choose:1 pin:1234", "query[4;-] signature[bob]", "", "", 0},
      {"a rejected key is blacklisted", "<auto>", true, false, nullptr, 0, {A("alice")}, {},
       false, "", "query[2;-] signature[alice]", "NoAuthMethods", kNoMethods, 2},
      {"configured key", choice(alice, "$alice"), true, false, nullptr, 0, {A("alice")}, {},
       true, "", "signature[alice]", "", "", 0},
      {"configured key with an empty user", choice(alice, "$"), true, false, "dave", 20,
       {A("")}, {}, true, "", "signature[]", "", "", 0},
      {"configured key with UserName's user", choice(alice, ""), true, false, "erin", 20,
       {A("erin")}, {}, true, "", "signature[erin]", "", "", 0},
      {"configured key rejected", choice(alice, "$alice"), true, false, nullptr, 0,
       {A("alice")}, {}, false, "", "signature[alice]", "AuthFailure",
       "Certificate specified by AuthCertificate rejected by server", 0},
      {"configured key in no store", choice(stranger, "$alice"), true, false, nullptr, 0,
       {A("alice")}, {}, true, "", "", "AuthFailure", "The authentication key was not found.", 0},
      {"31 bytes", choice(short31, "$alice"), true, false, nullptr, 0, {}, {}, true, "",
       "", "", "Invalid AuthCertificate value", 0},
      {"33 bytes", choice(long33, "$alice"), true, false, nullptr, 0, {}, {}, true, "",
       "", "", "Invalid AuthCertificate value", 0},
      {"not Base64", "%%%$alice", true, false, nullptr, 0, {}, {}, true, "",
       "", "", "Invalid AuthCertificate value", 0},
  };
  // clang-format on
  const std::string authkeys = configD_ + "/authkeys";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The identities of this case only.
    run("mkdir -p " + dir_.path() + "/away");
    run(std::string("mv ") +
        (c.withAlice ? dir_.path() + "/away/alice.pem " + authkeys
                     : authkeys + "/alice.pem " + dir_.path() + "/away") +
        " 2>/dev/null");
    pkcs11test::LibScope lib(c.withBob ? pkcs11test::kSoftHsm : "");
    pubKey::Pkcs11Library::reset();
    pins_.pins.clear();
    pins_.events.clear();
    choices_.shown.clear();
    std::vector<std::string> answers;
    std::istringstream words(c.answer);
    for (std::string w; words >> w;) answers.push_back(w);

    Session s;
    PubkeyServer srv;
    srv.known = c.known;
    srv.listed = c.listed;
    srv.verdict = c.verdict;
    s.setAuthCertificate(c.authCertificate);
    if (c.userName) s.setUserName(c.userName, c.userPriority);
    // PINs are typed when asked; a choice is answered once its dialog is up.
    std::vector<int> chosen;
    for (const std::string& a : answers) {
      if (a.rfind("pin:", 0) == 0)
        pins_.pins.push_back(a.substr(4));
      else
        chosen.push_back(std::stoi(a.substr(7)));
    }
    size_t nextChoice = 0;
    auto feed = [&] {
      if (choices_.open && nextChoice < chosen.size()) choices_.answer(chosen[nextChoice++]);
    };
    s.server.run([&](Peer& peer) { srv.serve(peer); });
    s.session.connect();
    ASSERT_TRUE(s.runUntil([&] {
      feed();
      return s.module.started > 0 || s.session.ended();
    })) << "waited for the session to be established or to end";
    pubKey::CModulePubkeyAuth* m = s.pk();
    ASSERT_NE(m, nullptr);
    const size_t blacklist = m->blacklistSize();
    const bool established = s.module.started > 0;
    const std::string used = m->usedKeyChoice();
    std::string seen, type;
    if (!established) {
      seen = s.session.closeReason().msg();
      type = s.session.closeReason().type();
      // The prepared reasons are the viewer's own (code 1), a cancel is 0.
      const uint32_t code = s.session.closeReason().reason();
      if (type.rfind("Keys", 0) == 0) EXPECT_EQ(code, 1u);
      if (type == "AuthCancelled") EXPECT_EQ(code, 0u);
    }
    s.finish();
    EXPECT_EQ(joined(srv.messages), c.sent);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(blacklist, c.blacklist);
    EXPECT_EQ(nextChoice, chosen.size()) << "choices left unanswered";
    EXPECT_TRUE(pins_.pins.empty()) << "PINs left untyped";
    for (bool v : srv.verdicts) EXPECT_TRUE(v) << "a signature OpenSSL did not verify";
    // The key the server accepted, remembered for a reconnection.
    std::string expectedChoice;
    if (established) {
      const std::string& last = srv.messages.back();
      const std::string user = last.substr(10, last.size() - 11);
      for (const KeyEntry& k : c.known)
        if (k.user == user) expectedChoice = choice(k.hash, "$" + user);
    }
    EXPECT_EQ(used, expectedChoice);
  }
}

bool logged(const plat::test::LogCapture& logs, const std::string& text) {
  for (const std::string& t : logs.textsFrom("CModulePubkeyAuth"))
    if (t.find(text) != std::string::npos) return true;
  return false;
}

// Has the session try once more after an attempt that did not get in, as
// the password prompt does after a refused password.
struct RetryOnce : vwr::CModule {
  using CModule::CModule;
  bool retryAfter(const rfb::ConnClose&) override { return retries-- > 0; }
  int retries = 1;
};

// A key the server rejects is not offered again in the same session: the
// next attempt logs it "Blacklisted" and queries only the user name; named
// by the server anyway, it is logged " blacklisted" and left unused, so the
// server is told of no key.
TEST_F(PubkeySession, ARejectedKeyIsNotQueriedOnTheNextAttempt) {
  keyFile("alice");
  plat::test::LogCapture logs("CModulePubkeyAuth", 100);
  Session s;
  RetryOnce retry(&s.session);
  vwrtest::ModuleRegistration registered(s.session, retry);
  s.setUserName("alice", 20);
  PubkeyServer srv;
  srv.known = {entry("alice", "alice")};
  srv.listed = std::vector<KeyEntry>{entry("alice", "alice")};
  srv.verdict = false;
  s.server.run([&](Peer& peer) { srv.serve(peer); });
  s.session.connect();
  ASSERT_TRUE(s.runUntil([&] { return s.session.attempts() == 2 || s.session.ended(); }))
      << "waited for the second attempt";
  ASSERT_TRUE(s.server.wait()) << s.server.error();
  EXPECT_EQ(s.pk()->blacklistSize(), 2u);
  s.server.run([&](Peer& peer) { srv.serve(peer); });
  ASSERT_TRUE(s.runUntil([&] { return s.session.ended(); })) << "waited for the session's end";
  s.finish();
  EXPECT_EQ(joined(srv.messages), "query[2;alice] signature[alice] query[0;alice] cancel");
  EXPECT_TRUE(logged(logs, "  Querying key: username=\"alice\""));
  EXPECT_TRUE(logged(logs, "  Blacklisted key: username=\"alice\""));
  EXPECT_TRUE(logged(logs, "  Got blacklisted key: username=\"alice\""));
  EXPECT_TRUE(logged(logs, "Public key authentication failed: username=\"alice\""));
  EXPECT_EQ(std::string(s.session.closeReason().msg()),
            "Tolmar Server did not specify an authentication key.  Either Tolmar Server has found "
            "no keys enrolled for the user, or Tolmar Viewer is using the wrong username.");
}

// A session established with a token key signs again with it when it
// reconnects: no query, no choice, no PIN (the token session is kept). A
// rejection on a later reconnection ends the session with the server's
// change, and it does not try again.
TEST_F(PubkeySession, AReconnectionSignsWithTheRememberedKey) {
  tokenKey("bob");
  pkcs11test::LibScope lib(pkcs11test::kSoftHsm);
  pins_.pins = {"1234"};
  Session s;
  s.session.setAutoReconnectAllowed(true);
  s.session.setReconnectDelayMs(50);
  std::vector<std::string> sent;
  auto serveOnce = [&](bool accept) {
    s.server.run([&, accept](Peer& peer) {
      PubkeyServer srv;
      srv.known = {entry("bob", "bob")};
      srv.verdict = accept;
      srv.dropAfterInit = true;
      srv.serve(peer);
      sent.push_back(joined(srv.messages));
    });
  };
  serveOnce(true);
  s.session.connect();
  ASSERT_TRUE(s.runUntil([&] { return s.module.started == 1 || s.session.ended(); }))
      << "waited for the first connection";
  ASSERT_EQ(s.module.started, 1) << s.session.closeReason().msg();
  ASSERT_TRUE(s.server.wait()) << s.server.error();
  EXPECT_EQ(s.pk()->reconnectKeyChoice(), choice(keyId("bob"), "$bob"));
  EXPECT_STREQ(vwr::UserNameParam(s.session.config()).get().c_str(), "bob");
  serveOnce(true);
  ASSERT_TRUE(s.runUntil([&] { return s.module.started == 2 || s.session.ended(); }))
      << "waited for the reconnection";
  ASSERT_EQ(s.module.started, 2) << s.session.closeReason().msg();
  ASSERT_TRUE(s.server.wait()) << s.server.error();
  serveOnce(false);
  ASSERT_TRUE(s.runUntil([&] { return s.session.ended(); })) << "waited for the session's end";
  ASSERT_TRUE(s.server.wait()) << s.server.error();
  EXPECT_EQ(std::string(s.session.closeReason().msg()),
            "Tolmar Server authentication has changed.");
  EXPECT_EQ(s.session.attempts(), 3);
  EXPECT_EQ(sent, (std::vector<std::string>{"query[2;-] signature[bob]", "signature[bob]",
                                            "signature[bob]"}));
  // One PIN dialog, on the first connection only.
  EXPECT_EQ(std::count(pins_.events.begin(), pins_.events.end(), "create 1"), 1);
  EXPECT_EQ(s.pk()->blacklistSize(), 0u);
  // The key choice stays in the session's memory: the record keeps only
  // what it had.
  vwr::FieldMap fields;
  s.session.serverRec()->getFields(fields);
  for (const auto& [name, value] : fields)
    EXPECT_EQ(std::string(value.c_str()).find(choice(keyId("bob"), "")), std::string::npos)
        << name.c_str();
  s.finish();
}

// A PIN prompt kept open longer than the handshake's time-out: the server
// waits for the signature, so its silence is the user's time, and the
// session goes on once the PIN is typed.
TEST_F(PubkeySession, APinPromptOutlastsTheHandshakeTimeout) {
  tokenKey("bob");
  pkcs11test::LibScope lib(pkcs11test::kSoftHsm);
  Session s;
  s.session.config().set("HandshakeTimeout", "1", 10);
  PubkeyServer srv;
  srv.known = {entry("bob", "bob")};
  s.server.run([&](Peer& peer) { srv.serve(peer); });
  s.session.connect();
  ASSERT_TRUE(s.runUntil([&] { return pins_.held != nullptr || s.session.ended(); }))
      << "waited for the PIN prompt";
  ASSERT_NE(pins_.held, nullptr) << s.session.closeReason().msg();
  EXPECT_FALSE(s.runUntil([&] { return s.session.ended(); }, 1500))
      << "the session ended while the PIN prompt was open: " << s.session.closeReason().msg();
  pins_.answerHeld("1234");
  EXPECT_TRUE(s.established()) << s.session.closeReason().msg();
  s.finish();
  EXPECT_EQ(joined(srv.messages), "query[2;-] signature[bob]");
}

// The server names a key the viewer does not hold, then offers user name
// and password: the session goes on with those, and the reason prepared
// for a "NoAuthMethods" close goes with the connection.
TEST_F(PubkeySession, AServerThatOffersAPasswordAfterAFailedKeyLetsTheSessionGoOn) {
  keyFile("alice");
  Session s;
  PubkeyServer srv;
  srv.listed = std::vector<KeyEntry>{{1, Bytes(32, 0x5a), "alice"}};
  srv.passwordAfter = true;
  s.server.run([&](Peer& peer) { srv.serve(peer); });
  s.session.connect();
  ASSERT_TRUE(s.runUntil([&] { return s.passwdDlgs.open != nullptr || s.session.ended(); }))
      << "waited for the password prompt";
  ASSERT_NE(s.pk()->pendingCloseReason(), nullptr);
  EXPECT_STREQ(s.pk()->pendingCloseReason()->type(), "KeysDiscoveredButNotProvisioned");
  s.passwdDlgs.answer("alice", "secret");
  ASSERT_TRUE(s.established()) << s.session.closeReason().msg();
  s.session.close(false, true);
  vwrtest::settle(s.loop);
  EXPECT_EQ(s.pk()->pendingCloseReason(), nullptr);
  // Established without a key: a reconnection would not offer one.
  EXPECT_EQ(s.pk()->reconnectKeyChoice(), "");
  EXPECT_TRUE(s.server.wait()) << s.server.error();
  EXPECT_EQ(joined(srv.messages), "query[2;-] cancel");
  EXPECT_EQ(srv.credentials, "alice/secret");
}

// The feature puts method 3 into every session while it is on, also one
// without a user-name-and-password module, and takes it out when it is off.
TEST_F(PubkeySession, TheFeatureOffersTheMethodWhileEnabled) {
  Session s;
  s.userPasswd->setEnabled(false);
  EXPECT_EQ(s.userPasswd->prompt(&s.session), nullptr);
  EXPECT_NE(s.pk(), nullptr);
  EXPECT_TRUE(s.session.authFactories().isRegistered(3));
  s.pubkey()->setEnabled(false);
  EXPECT_EQ(s.pk(), nullptr);
  EXPECT_FALSE(s.session.authFactories().isRegistered(3));
  s.pubkey()->setEnabled(true);
  EXPECT_NE(s.pk(), nullptr);
  EXPECT_TRUE(s.session.authFactories().isRegistered(3));
  // A session takes AuthCertificate from the parameters it was made with
  // (the application's, a connection file's).
  plat::Configuration made("Connection");
  made.newStringParam("AuthCertificate", "d", "<auto>");
  ASSERT_TRUE(made.set("AuthCertificate", "", 20));
  vwr::CSession other(&s.owner, cmisctest::loopbackRecord(), &made);
  s.mgr.registerSession(&other, true);
  const plat::StringParameter* p = other.config().getStringParam("AuthCertificate");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getValueStr().c_str(), "");
  s.mgr.registerSession(&other, false);
  // And from its record (a connection file's line), over those.
  plat::SharedPtr<vwr::ServerRec> rec = cmisctest::loopbackRecord();
  rec->setField("AuthCertificate", "");
  vwr::CSession fromRecord(&s.owner, rec);
  s.mgr.registerSession(&fromRecord, true);
  p = fromRecord.config().getStringParam("AuthCertificate");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getValueStr().c_str(), "");
  EXPECT_EQ(p->getPriority(), vwr::CSession::kSettingsPriority);
  s.mgr.registerSession(&fromRecord, false);
}

// qtmconnect run with its own profile, as a person would on a console.
struct CertCommand {
  int status = -1;
  std::string out, err;
};

CertCommand runQtmconnect(const uitest::Profile& profile, const std::vector<std::string>& args,
                          const std::string& scratch) {
  std::string cmd = profile.env() + " " + uitest::qtmconnectPath();
  for (const std::string& a : args) cmd += " '" + a + "'";
  const std::string errPath = scratch + "/stderr";
  cmd += " 2>" + errPath + " </dev/null";
  CertCommand r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[512];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = p ? ::pclose(p) : -1;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::stringstream e;
  e << err.rdbuf();
  r.err = e.str();
  return r;
}

// The config.d folder of a run with this profile.
std::string profileConfigD(const uitest::Profile& profile) {
  const passwd* pw = ::getpwuid(::geteuid());
  return std::string(pw ? pw->pw_dir : "") + "/.tolmar/profiles/" + profile.name() + "/config.d";
}

TEST_F(PubkeySession, CertListOnTheRealProgram) {
  uitest::Profile profile;
  // Nothing to list: no output, and the program ends well.
  {
    SCOPED_TRACE("nothing to list");
    const CertCommand r = runQtmconnect(profile, {"-cert", "list"}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  keyFile("alice", profileConfigD(profile) + "/authkeys");
  tokenKey("bob");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string listing = choice(keyId("alice"), " alice@" + std::string(host)) + "\n" +
                              choice(keyId("bob"), " bob@" + std::string(host)) + "\n";
  const std::string lib = std::string("Pkcs11Lib=") + pkcs11test::kSoftHsm;
  const std::string names = "CertificateUsername=cn";
  struct Form {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::vector<Form> forms = {
      {{lib, names, "-cert", "list"}, 0, listing, ""},
      {{lib, names, "-CERTIFICATE", "LIST"}, 0, listing, ""},
      // Parameters after the command count; what is no parameter is refused.
      {{"-cert", "list", lib, names}, 0, listing, ""},
      {{"-cert", "list", "-Pkcs11Lib", pkcs11test::kSoftHsm, names}, 0, listing, ""},
      {{lib, names, "-cert", "list", "server.example"},
       1,
       "",
       "qtmconnect: Bad argument 'server.example'.  Run with -help for usage.\n"},
      {{lib, names, "-cert"},
       1,
       "",
       "qtmconnect: Missing argument to '-cert'.  Run with -help for usage.\n"},
      {{lib, names, "-certificate", ""},
       1,
       "",
       "qtmconnect: Missing argument to '-certificate'.  Run with -help for usage.\n"},
      {{lib, names, "-cert", "lists"},
       1,
       "",
       "qtmconnect: Bad argument 'lists'.  Run with -help for usage.\n"},
      // A library that is not there, and one that is no PKCS #11 module.
      {{"Pkcs11Lib=/nonexistent/libqtm-absent.so", "-cert", "list"},
       1,
       "",
       "qtmconnect: The Pkcs11Lib parameter names '/nonexistent/libqtm-absent.so', which is "
       "not a valid PKCS#11 library.\n"},
      {{"Pkcs11Lib=libz.so.1", "-cert", "list"},
       1,
       "",
       "qtmconnect: The Pkcs11Lib parameter names 'libz.so.1', which is not a valid PKCS#11 "
       "library.\n"},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(joined(f.args));
    const CertCommand r = runQtmconnect(profile, f.args, dir_.path());
    EXPECT_EQ(r.status, f.status);
    EXPECT_EQ(r.out, f.out);
    EXPECT_EQ(r.err, f.err);
  }
}

}  // namespace
