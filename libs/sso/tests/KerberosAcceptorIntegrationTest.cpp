// The server's side of single sign-on against the test realm: a forked root
// co-process serving the server double's relayed viewers, whose method 4 is
// the viewer's own (sso::CAuthSSO on its GSS-API binding), and the "gss"
// service asked by the double directly. Accounts are the fixture's in
// tests/data, through libnss_wrapper (CTest preloads it).
#include <gssapi/gssapi.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "PamStack.h"
#include "SecIpcRig.h"
#include "SsoFixtures.h"
#include "TestDaemon.h"
#include "TestKdc.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "plat/Exception.h"
#include "sso/Acceptor.h"
#include "sso/CAuthSSO.h"
#include "sso/CSecTypeSSO.h"
#include "sso/GaiIpc.h"
#include "sso/GssInitiator.h"
#include "svr/RootCoprocess.h"
#include "svr/RootCoprocessSec.h"

namespace {

// The co-process forked on a socket pair, with the scripted PAM stack and a
// key file of its own; the server double's end of the channel.
class Coprocess {
 public:
  Coprocess() {
    keyFile_ = dir_.path() + "/server.privatekey";
    crypto::RsaPrivateKeyStoreFile store(keyFile_.c_str(), nullptr, false, true);
    store.storeKey(rfbsectest::serverKey());
    svr::rsaPrivateKeyFileParam().setParam(keyFile_.c_str(), 10);
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      _exit(svr::runRootCoprocess(fds[1], 5301));
    }
    close(fds[1]);
    root = std::make_unique<svrtest::RootEnd>(fds[0]);
  }
  ~Coprocess() {
    root->channel.reset(false);
    int status = 0;
    waitpid(pid_, &status, 0);
    svr::rsaPrivateKeyFileParam().unset(10);
  }
  std::unique_ptr<svrtest::RootEnd> root;

 private:
  svrtest::PamStack pam_;
  plattest::ScratchDir dir_;
  std::string keyFile_;
  pid_t pid_ = -1;
};

class KerberosAcceptor : public ssotest::RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::strstr(preload, "nss_wrapper"))
        << "run through CTest, which preloads libnss_wrapper with the fixture accounts";
    sso::kerberosServicePrincipalNameParam().setParam(ssotest::TestKdc::kService, 10);
  }
  void TearDown() override { sso::kerberosServicePrincipalNameParam().unset(10); }
};

// The offer of method 4 alone at 5.0 (RA4) or of one security type at 3.8.
qtmserverdouble::SecOffer ssoOffer() {
  qtmserverdouble::SecOffer o;
  o.suites = {rfb::cipherSuite::kRA4_128};
  o.flows = {{{qvauth::authMethodSingleSignOn, "SingleSignOn"}}};
  return o;
}

void useSso(svrtest::Viewer& v, std::unique_ptr<sso::CAuthSSOFactory>& factory) {
  factory =
      std::make_unique<sso::CAuthSSOFactory>(&v.authMgr, &sso::GssInitiatorFactory::instance());
  v.cb.authMethods = {qvauth::authMethodSingleSignOn};
  v.cb.cipherSuites = {rfb::cipherSuite::kRA4_128};
}

TEST_F(KerberosAcceptor, ViewerWithTicketLogsInAsTheMappedUserAtFive) {
  // alice maps to herself, carol by the realm's rule to alice; bob's
  // principal has no account behind it and is refused.
  struct Case {
    const char* principal;
    bool accepted;
  };
  for (const Case& c : {Case{"alice", true}, Case{"carol", true}, Case{"bob", false}}) {
    SCOPED_TRACE(c.principal);
    ASSERT_EQ(kdc_->getTicket(c.principal), "");
    Coprocess co;
    svrtest::RelayLoop loop(co.root->channel);
    std::unique_ptr<sso::CAuthSSOFactory> factory;
    svrtest::Viewer& viewer = loop.connect("v1", ssoOffer(), rfb::Version(5, 0),
                                           [&](svrtest::Viewer& v) { useSso(v, factory); });
    ASSERT_TRUE(loop.runUntil([&] { return viewer.normal() || viewer.closed(); }))
        << "the viewer neither reached normal messages nor closed: " << loop.joined();
    if (c.accepted) {
      ASSERT_TRUE(viewer.normal()) << viewer.conn->closeReason().msg() << " / " << loop.joined();
      EXPECT_TRUE(loop.has("v1 outcome 2 alice")) << loop.joined();
      EXPECT_EQ(viewer.prompt.asked, 0) << "no password was asked";
    } else {
      EXPECT_TRUE(viewer.closed());
      for (const std::string& e : loop.events)
        EXPECT_NE(e.rfind("v1 outcome 2", 0), 0u) << "no session without an account: " << e;
      EXPECT_EQ(std::string(viewer.conn->closeReason().type()), "NoAuthMethods")
          << viewer.conn->closeReason().msg();
    }
  }
}

// One viewer at 3.8 with one SSO type.
struct TypeCase {
  const char* name;
  uint32_t type;
  const char* principal;
  const char* password;  // the viewer's answer should it be asked
  int asked;
  bool accepted;
};

void runTypeCase(ssotest::TestKdc& kdc, const TypeCase& c) {
  ASSERT_EQ(kdc.getTicket(c.principal), "");
  Coprocess co;
  svrtest::RelayLoop loop(co.root->channel);
  qtmserverdouble::SecOffer offer;
  offer.secTypes = {c.type};
  offer.verifierNames = {"SystemAuth"};
  std::unique_ptr<sso::CSecTypeSSOFactory> factory;
  svrtest::Viewer& viewer = loop.connect("v1", offer, rfb::Version(3, 8), [&](svrtest::Viewer& v) {
    factory = std::make_unique<sso::CSecTypeSSOFactory>(&sso::GssInitiatorFactory::instance(),
                                                        &v.prompt, &v.verifier, &v.keys);
    v.secMgr.registerFactory(c.type, factory.get());
    v.cb.secTypes = {c.type};
    v.prompt.user = "alice";
    v.prompt.password = c.password;
  });
  ASSERT_TRUE(loop.runUntil([&] { return viewer.normal() || viewer.closed(); }))
      << "the viewer neither reached normal messages nor closed: " << loop.joined();
  EXPECT_EQ(viewer.prompt.asked, c.asked);
  if (c.accepted) {
    ASSERT_TRUE(viewer.normal()) << viewer.conn->closeReason().msg() << " / " << loop.joined();
    EXPECT_TRUE(loop.has("v1 outcome 2 alice")) << loop.joined();
  } else {
    EXPECT_TRUE(viewer.closed());
    for (const std::string& e : loop.events) EXPECT_NE(e.rfind("v1 outcome 2", 0), 0u) << e;
  }
}

// Where the server also offers method 1, a ticket without an account
// behind it leaves the viewer to log in with a password (the scripted PAM
// module's alice, "secret"); a ticket that maps logs in without one.
TEST_F(KerberosAcceptor, PasswordAfterSingleSignOnWhereTheServerOffersIt) {
  struct Case {
    const char* principal;
    int asked;
  };
  for (const Case& c : {Case{"alice", 0}, Case{"bob", 1}}) {
    SCOPED_TRACE(c.principal);
    ASSERT_EQ(kdc_->getTicket(c.principal), "");
    Coprocess co;
    svrtest::RelayLoop loop(co.root->channel);
    qtmserverdouble::SecOffer offer = ssoOffer();
    offer.verifierNames = {"SystemAuth"};
    offer.flows.push_back({{qvauth::authMethodUserPasswd, "SystemAuth"}});
    std::unique_ptr<sso::CAuthSSOFactory> factory;
    svrtest::Viewer& viewer =
        loop.connect("v1", offer, rfb::Version(5, 0), [&](svrtest::Viewer& v) {
          useSso(v, factory);
          v.cb.authMethods = {qvauth::authMethodSingleSignOn, qvauth::authMethodUserPasswd};
          v.prompt.user = "alice";
          v.prompt.password = "secret";
        });
    ASSERT_TRUE(loop.runUntil([&] { return viewer.normal() || viewer.closed(); }))
        << "the viewer neither reached normal messages nor closed: " << loop.joined();
    ASSERT_TRUE(viewer.normal()) << viewer.conn->closeReason().msg() << " / " << loop.joined();
    EXPECT_TRUE(loop.has("v1 outcome 2 alice")) << loop.joined();
    EXPECT_EQ(viewer.prompt.asked, c.asked);
  }
}

// The SSO types at 3.8: the viewer's own exchange after the RA2 key
// exchange. A ticket without an account behind it falls back to the
// password, which the scripted PAM module checks (alice's is "secret").
TEST_F(KerberosAcceptor, SecurityTypesLogInAsTheMappedUserOrFallBackToAPassword) {
  const TypeCase cases[] = {
      {"SSOr_128 alice", 14, "alice", "wrong", 0, true},
      {"SSOne_256 carol", 132, "carol", "wrong", 0, true},
      {"SSOne_128 alice", 12, "alice", "wrong", 0, true},
      {"SSOr_256 bob, then alice's password", 134, "bob", "secret", 1, true},
      {"SSOr_128 bob, a wrong password", 14, "bob", "wrong", 1, false},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      runTypeCase(*kdc_, c);
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << e.msg();
    }
  }
}

// One context through "gss": the viewer's initiator makes the tokens.
void acceptThroughChannel(Coprocess& co, const char* principal, const char* user) {
  sso::GaiIpc ipc(co.root->channel);
  const uint32_t first = ipc.newContext();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(ipc.newContext(), 2u) << "ids grow by one";
  ipc.deleteContext(2);
  ipc.deleteContext(77);  // never made: answered, nothing changes
  sso::GssInitiator initiator;
  plat::MBuf token;
  initiator.start(ssotest::TestKdc::kService, token);
  sso::AcceptResult r;
  ASSERT_TRUE(ipc.accept(first, token.size(), token.data(), r)) << "one round for Kerberos";
  EXPECT_EQ(r.principal, std::string(principal) + "@QTM.TEST");
  EXPECT_EQ(r.userName, user);
  EXPECT_NE(r.flags & sso::gss::C_MUTUAL_FLAG, 0u);
  ASSERT_FALSE(r.output.empty()) << "the mutual-authentication reply";
  plat::MBuf none;
  initiator.step(r.output.size(), r.output.data(), none);
  if (!*user) {
    ASSERT_FALSE(r.messages.empty());
    EXPECT_NE(r.messages.back().find("no account \"bob\""), std::string::npos) << r.messages.back();
  }
  // A second context is numbered on; a deleted one is never reused.
  EXPECT_EQ(ipc.newContext(), 3u);
}

// The "gss" service as the server program's GaiIpc asks it, with the
// viewer's initiator making the tokens.
TEST_F(KerberosAcceptor, GssServiceAcceptsAndMapsOverTheChannel) {
  struct Case {
    const char* principal;
    const char* user;  // empty: no account
  };
  for (const Case& c : {Case{"alice", "alice"}, Case{"carol", "alice"}, Case{"bob", ""}}) {
    SCOPED_TRACE(c.principal);
    ASSERT_EQ(kdc_->getTicket(c.principal), "");
    Coprocess co;
    try {
      acceptThroughChannel(co, c.principal, c.user);
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << e.msg();
    }
  }
}

TEST_F(KerberosAcceptor, ServiceAnswersErrorsAsText) {
  Coprocess co;
  {
    sso::GaiIpc ipc(co.root->channel);
    const uint32_t id = ipc.newContext();
    const uint8_t junk[] = {0x60, 0x01, 0x00};
    sso::AcceptResult r;
    EXPECT_THROW(ipc.accept(id, sizeof junk, junk, r), plat::Exception);
  }
  auto reply = co.root->ask("gss", std::string("\x07", 1));
  EXPECT_EQ(reply.first, "gssResult");
  EXPECT_NE(reply.second.find("Bad msg 7"), std::string::npos);
}

// A first token of SPNEGO (1.3.6.1.5.5.2) from MIT's library, wrapping Kerberos.
std::vector<uint8_t> spnegoToken() {
  gss_OID_desc spnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
  OM_uint32 minor = 0;
  gss_name_t target = GSS_C_NO_NAME;
  gss_buffer_desc name = {std::strlen(ssotest::TestKdc::kService),
                          const_cast<char*>(ssotest::TestKdc::kService)};
  gss_import_name(&minor, &name, GSS_C_NO_OID, &target);
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &ctx, target, &spnego, GSS_C_MUTUAL_FLAG, 0,
                       GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &out, nullptr, nullptr);
  std::vector<uint8_t> token(static_cast<uint8_t*>(out.value),
                             static_cast<uint8_t*>(out.value) + out.length);
  gss_release_buffer(&minor, &out);
  gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
  gss_release_name(&minor, &target);
  return token;
}

// Only Kerberos is accepted: SPNEGO, even around a Kerberos ticket, is not,
// nor is NTLM's raw negotiate message.
TEST_F(KerberosAcceptor, OnlyKerberosTokensAreAccepted) {
  const std::vector<uint8_t> spnego = spnegoToken();
  ASSERT_FALSE(spnego.empty()) << "MIT made a SPNEGO token";
  const std::string ntlmText("NTLMSSP\0\x01\0\0\0\x07\x82\x08\xa2", 16);
  const std::vector<uint8_t> ntlm(ntlmText.begin(), ntlmText.end());
  for (const std::vector<uint8_t>* token : {&spnego, &ntlm}) {
    sso::GaiDirect direct;
    const uint32_t id = direct.newContext();
    sso::AcceptResult r;
    try {
      direct.accept(id, token->size(), token->data(), r);
      ADD_FAILURE() << "a token of another mechanism was accepted";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "Token OID not negotiated");
    }
  }
}

// Delegated credentials go to a new cache of the mapped user's, mode 0600;
// a link planted at the cache's usual name is left as it was.
TEST_F(KerberosAcceptor, DelegatedCredentialsGoToAFreshCacheOfTheUser) {
  plattest::ScratchDir tmp;
  io::test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const std::string victim = tmp.path() + "/victim";
  std::ofstream(victim) << "untouched";
  ASSERT_EQ(::symlink(victim.c_str(), (tmp.path() + "/krb5cc_5301").c_str()), 0);
  sso::delegateCredentialsParam().setParam("1", 10);
  sso::GssInitiator initiator;
  plat::MBuf token;
  initiator.start(ssotest::TestKdc::kService, token);
  sso::delegateCredentialsParam().unset(10);
  sso::GssAcceptorContext context;
  plat::MBuf reply;
  ASSERT_TRUE(context.step(static_cast<size_t>(token.size()), token.data(), reply));
  ASSERT_NE(context.flags() & sso::gss::C_DELEG_FLAG, 0u) << "the viewer delegated its ticket";
  std::string path;
  {
    std::unique_ptr<sso::DelegatedCredentials> cache =
        sso::storeDelegatedCredentials(context, 5301);
    path = cache->path();
    EXPECT_EQ(path.rfind(tmp.path() + "/krb5cc_5301_", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 5301u);
    int status = 0;
    const std::string listed = ssotest::runCommand("klist -c FILE:" + path, &status);
    EXPECT_EQ(status, 0) << listed;
    EXPECT_NE(listed.find("alice@QTM.TEST"), std::string::npos) << listed;
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the cache goes with its holder";
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "untouched");
  struct stat link {};
  ASSERT_EQ(::lstat((tmp.path() + "/krb5cc_5301").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

}  // namespace
