// The single-sign-on security types of versions 3.8 and 4.1 end to end,
// in one thread over in-memory pipes: the landed viewer with its SSO types
// against the project's server connection, whose security step is the
// landed RA2 base (rfbsec::SSecTypeRA2Base) with the SSO part scripted here
// from the wire format. With a ticket the server judges the viewer's
// Kerberos tokens with an acceptor of its own on MIT's library.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ServerAuthPair.h"
#include "SsoFixtures.h"
#include "TestKdc.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/SConnection.h"
#include "rfb/SecTypes.h"
#include "rfbsec/SSecTypeRA2.h"
#include "sso/CSecTypeSSO.h"
#include "sso/GssInitiator.h"

namespace {

using rfbsectest::AuthPair;
using Bytes = std::vector<uint8_t>;

const uint32_t kSsoTypes[] = {11, 12, 14, 131, 132, 134};
const rfb::Version kVersions[] = {rfb::Version(3, 8), rfb::Version(4, 1)};

// What the scripted server does after the RA2 exchange, and what it saw.
struct SsoScript {
  uint8_t version = 1;
  struct Choice {
    std::string package;
    std::optional<std::string> principal;
  };
  // Offered in turn after each retry marker; then an empty name.
  std::vector<Choice> choices = {{"Kerberos", ssotest::TestKdc::kService}};
  // Tokens judged by MIT's acceptor; otherwise the token is answered with
  // `reply` and the final 0.
  bool kerberos = true;
  Bytes reply = {0x6f, 0x03};
  // A byte sent right after the empty name, while the viewer asks.
  bool byteDuringPrompt = false;

  uint8_t clientVersion = 0;
  std::vector<std::string> packages;
  int retries = 0;
  std::vector<Bytes> tokens;
  std::string client;
  bool fellBack = false;
  std::string user, password;
  std::string acceptError;
};

class ScriptedSsoType : public rfbsec::SSecTypeRA2Base {
 public:
  ScriptedSsoType(uint32_t number, rfb::SProtoV4Down& proto, const crypto::RsaPrivateKey* key,
                  SsoScript& script)
      : SSecTypeRA2Base(number, proto, key), s_(script) {}

 protected:
  bool afterKeyExchange() override {
    rdr::InStream& in = *conn().inStream();
    rdr::OutStream& out = *conn().outStream();
    for (;;) {
      switch (step_) {
        case kVersion:
          out.writeU8(s_.version);
          out.flush();
          step_ = kPackages;
          break;
        case kPackages: {
          const uint8_t v = in.readU8();
          const uint32_t n = in.readU32();
          if (n > 16) throw plat::Exception("too many packages");
          std::vector<std::string> names;
          for (uint32_t i = 0; i < n; i++) names.push_back(conn().readString(in).get());
          in.setCheckpoint();
          s_.clientVersion = v;
          s_.packages = names;
          step_ = kChoose;
          break;
        }
        case kChoose:
          if (next_ < s_.choices.size()) {
            const SsoScript::Choice& c = s_.choices[next_++];
            conn().writeString(out, c.package.c_str());
            out.writeU8(c.principal ? 0 : 1);
            if (c.principal) conn().writeString(out, c.principal->c_str());
            step_ = kToken;
          } else {
            conn().writeString(out, "");
            if (s_.byteDuringPrompt) out.writeU8(0x42);
            s_.fellBack = true;
            step_ = kCredentials;
          }
          out.flush();
          break;
        case kToken: {
          const uint16_t n = in.readU16();
          if (n == 0xFFFF) {
            in.setCheckpoint();
            s_.retries++;
            step_ = kChoose;
            break;
          }
          Bytes token(n);
          if (n) in.copyBytes(token.data(), n);
          in.setCheckpoint();
          s_.tokens.push_back(token);
          Bytes reply;
          bool complete = true;
          if (s_.kerberos) {
            if (!acceptor_.accept(token, reply)) {
              s_.acceptError = acceptor_.error();
              throw rfb::ConnClose("Kerberos refused the token", "AuthFailure", 13);
            }
            complete = acceptor_.complete();
            s_.client = acceptor_.client();
          } else {
            // The viewer's step answers nothing: the final 0 follows at once.
            reply = s_.reply;
          }
          if (!reply.empty()) {
            out.writeU16(uint16_t(reply.size()));
            out.writeBytes(reply.data(), int32_t(reply.size()));
          }
          if (complete) out.writeU16(0);
          out.flush();
          if (complete) step_ = kDone;
          break;
        }
        case kCredentials:
          s_.user = conn().readString(in).get();
          s_.password = conn().readString(in).get();
          in.setCheckpoint();
          step_ = kDone;
          break;
        case kDone:
          setSession(std::make_unique<rfbtest::TestSession>(true));
          setStateFn(&ScriptedSsoType::finalStep);
          return true;
      }
    }
  }

 private:
  enum Step { kVersion, kPackages, kChoose, kToken, kCredentials, kDone };
  SsoScript& s_;
  Step step_ = kVersion;
  size_t next_ = 0;
  ssotest::KrbAcceptor acceptor_;
};

class ScriptedSsoFactory : public rfbsec::SSecTypeFactory {
 public:
  ScriptedSsoFactory(rfbsec::SSecTypeFactoryMgr* mgr, const crypto::RsaPrivateKey* key,
                     SsoScript& script)
      : SSecTypeFactory(mgr), key_(key), script_(script) {
    for (uint32_t n : kSsoTypes) mgr->registerFactory(n, this);
  }
  std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) override {
    return std::make_unique<ScriptedSsoType>(number, proto, key_, script_);
  }

 private:
  const crypto::RsaPrivateKey* key_;
  SsoScript& script_;
};

// The viewer's initiators for the cases that need no realm: the first
// token is fixed, each later step answers nothing.
struct FixedInitiators : sso::InitiatorFactory {
  struct Initiator : sso::Initiator {
    void start(const char*, plat::MBuf& out) override {
      const uint8_t t[] = {0x60, 0x0b};
      out.assign(sizeof t, t);
    }
    void step(int32_t, const uint8_t*, plat::MBuf& out) override { out.clear(); }
  };
  std::vector<plat::String> packages() override {
    std::vector<plat::String> names;
    names.emplace_back("Kerberos");
    return names;
  }
  std::unique_ptr<sso::Initiator> create(const char* package) override {
    if (std::string(package) != "Kerberos")
      return sso::GssInitiatorFactory::instance().create(package);
    return std::make_unique<Initiator>();
  }
};

// The session's prompt: answers at once or when the test says.
class RecordingPrompt : public qvauth::UserPasswdPrompt {
 public:
  void ask(qvauth::UserPasswdPromptCallback* cb, bool wantUser, bool wantPasswd) override {
    asked++;
    if (later)
      pending = cb;
    else
      cb->userPasswd(user.c_str(), password.c_str());
  }
  void abandon(qvauth::UserPasswdPromptCallback* cb) override {
    if (cb == pending) pending = nullptr;
  }
  void answer() {
    qvauth::UserPasswdPromptCallback* cb = pending;
    pending = nullptr;
    cb->userPasswd(user.c_str(), password.c_str());
  }
  bool later = false;
  int asked = 0;
  std::string user = "alice";
  std::string password = "Sesame-9Q";
  qvauth::UserPasswdPromptCallback* pending = nullptr;
};

// The server and viewer connections with the SSO types at both ends, the
// viewer's initiators the process's Kerberos ones unless given.
struct SsoPair : AuthPair {
  SsoScript script;
  ScriptedSsoFactory sso{&secMgr, &sKey, script};
  RecordingPrompt ssoPrompt;
  std::unique_ptr<sso::CSecTypeSSOFactory> viewerSso;

  explicit SsoPair(uint32_t type, sso::InitiatorFactory* initiators = nullptr) {
    secMgr.protectedOnly = false;
    viewerSso = std::make_unique<sso::CSecTypeSSOFactory>(
        initiators ? initiators : &sso::GssInitiatorFactory::instance(), &ssoPrompt, &verifier,
        &viewerKeys);
    for (uint32_t n : sso::CSecTypeSSOFactory::numbers())
      cSecMgr.registerFactory(n, viewerSso.get());
    secType(type);
  }
};

std::string trace(uint32_t type, const rfb::Version& v, bool trickle = false) {
  return rfb::secTypeName(type).c_str() + std::string(" at ") + std::to_string(v.major) + "." +
         std::to_string(v.minor) + (trickle ? ", a byte at a time" : "");
}

bool logged(const plat::test::LogCapture& log, const std::string& prefix) {
  const auto lines = log.textsFrom("CSecTypeSSO");
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

using SecTypeSsoRealm = ssotest::RealmTest;

// Each of the six types at both versions: with a ticket the server accepts
// the viewer's Kerberos tokens and nothing is asked; the encrypted types
// keep their session streams, the others go back to plain ones, and the
// connection reaches normal messages either way.
TEST_F(SecTypeSsoRealm, EveryTypeWithATicketAuthenticatesWithoutAsking) {
  for (const rfb::Version& v : kVersions) {
    for (uint32_t type : kSsoTypes) {
      SCOPED_TRACE(trace(type, v));
      SsoPair p(type);
      p.start(v);
      p.run();
      ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg()
                              << " / " << p.script.acceptError;
      EXPECT_EQ(p.chosen(), type);
      EXPECT_EQ(p.script.clientVersion, 1);
      EXPECT_EQ(p.script.packages, std::vector<std::string>{"Kerberos"});
      EXPECT_EQ(p.script.client, ssotest::TestKdc::kUser);
      EXPECT_EQ(p.script.retries, 0);
      EXPECT_EQ(p.ssoPrompt.asked, 0);
      rfb::Security* sec = p.client->getSecurity();
      ASSERT_NE(sec, nullptr);
      EXPECT_EQ(sec->isEncrypted(), type != 12 && type != 132);
      p.exchangeMessages("after SSO");
    }
  }
}

// Without a ticket Kerberos cannot start: the viewer answers the retry
// marker, the server names no further package, and the user name and
// password typed into the prompt reach the server as two wire strings.
TEST_F(SecTypeSsoRealm, WithoutATicketTheUserIsAskedInstead) {
  kdc_->dropTicket();
  for (const rfb::Version& v : kVersions) {
    for (uint32_t type : kSsoTypes) {
      SCOPED_TRACE(trace(type, v));
      plat::test::LogCapture log("CSecTypeSSO");
      SsoPair p(type);
      p.start(v);
      p.run();
      ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
      EXPECT_EQ(p.script.retries, 1);
      EXPECT_TRUE(p.script.fellBack);
      EXPECT_EQ(p.ssoPrompt.asked, 1);
      EXPECT_EQ(p.script.user, "alice");
      EXPECT_EQ(p.script.password, "Sesame-9Q");
      EXPECT_TRUE(logged(log, "SSO retrying: init_sec_context: "));
      for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Sesame-9Q"), std::string::npos) << line;
    }
  }
}

// The whole exchange a byte at a time both ways, then the server's
// initialisation and messages under the types' streams.
TEST_F(SecTypeSsoRealm, ExchangeArrivingAByteAtATimeIsReadOnce) {
  for (const rfb::Version& v : kVersions) {
    for (uint32_t type : kSsoTypes) {
      SCOPED_TRACE(trace(type, v, true));
      SsoPair p(type);
      p.trickle = true;
      p.start(v);
      p.run();
      ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg()
                              << " / " << p.script.acceptError;
      EXPECT_EQ(p.script.tokens.size(), 1u);
      EXPECT_EQ(p.script.client, ssotest::TestKdc::kUser);
      p.exchangeMessages("trickled");
    }
  }
}

// The edge cases of the types, without a realm: each runs whole and a
// byte at a time.
TEST(SecTypeSso, EdgeCases) {
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t version;
    std::vector<SsoScript::Choice> choices;
    bool byteDuringPrompt;
    // The viewer's close reason, or empty for a connection that opens.
    const char* closed;
    int asked;
    int retries;
    const char* log;  // a line the type logs, by its start
  } cases[] = {
      {"version 0 is refused",
       11,
       0,
       {{"Kerberos", "host/a"}},
       false,
       "Unsupported SSO version 0",
       0,
       0,
       "SSO server version 0, my version 1, using 0"},
      {"version 1",
       11,
       1,
       {{"Kerberos", "host/a"}},
       false,
       "",
       0,
       0,
       "SSO server version 1, my version 1, using 1"},
      {"version 2 is answered with 1",
       131,
       2,
       {{"Kerberos", "host/a"}},
       false,
       "",
       0,
       0,
       "SSO server version 2, my version 1, using 1"},
      {"version 255 is answered with 1",
       14,
       255,
       {{"Kerberos", std::nullopt}},
       false,
       "",
       0,
       0,
       "SSO wrote 1 packages"},
      {"an empty package name goes straight to the prompt",
       12,
       1,
       {},
       false,
       "",
       1,
       0,
       "fetching username & password"},
      {"a byte while the prompt is open",
       134,
       1,
       {},
       true,
       "unexpected data during auth",
       1,
       0,
       "fetching username & password"},
      {"a package that cannot start",
       132,
       1,
       {{"NTLM", "host/a"}, {"Kerberos", "host/b"}},
       false,
       "",
       0,
       1,
       "SSO retrying: Unknown package \"NTLM\""},
      {"a final length 0 without a prompt",
       14,
       1,
       {{"Kerberos", "host/a"}},
       false,
       "",
       0,
       0,
       "SSO send 2-byte token"},
  };
  for (const Case& c : cases) {
    for (const rfb::Version& v : kVersions) {
      for (bool trickle : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + trace(c.type, v, trickle));
        plat::test::LogCapture log("CSecTypeSSO");
        FixedInitiators initiators;
        SsoPair p(c.type, &initiators);
        p.script.version = c.version;
        p.script.choices = c.choices;
        p.script.kerberos = false;
        p.script.byteDuringPrompt = c.byteDuringPrompt;
        p.ssoPrompt.later = c.byteDuringPrompt;
        p.trickle = trickle;
        p.start(v);
        p.run();
        if (p.ssoPrompt.pending) {
          p.ssoPrompt.answer();
          p.run();
        }
        if (*c.closed) {
          EXPECT_FALSE(p.normal());
          EXPECT_NE(std::string(p.viewerReason().msg()).find(c.closed), std::string::npos)
              << p.viewerReason().msg();
          EXPECT_TRUE(p.script.user.empty()) << "no credentials after the stray byte";
        } else {
          ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / "
                                  << p.viewerReason().msg();
        }
        EXPECT_EQ(p.ssoPrompt.asked, c.asked);
        EXPECT_EQ(p.script.retries, c.retries);
        EXPECT_TRUE(logged(log, c.log)) << c.log;
        if (c.asked && !*c.closed) {
          EXPECT_EQ(p.script.user, "alice");
          EXPECT_EQ(p.script.password, "Sesame-9Q");
        }
        if (HasFailure()) return;
      }
    }
  }
}

// The fallback's user name and password go out as the connection's wire
// strings: at most 255 bytes, cut before a character that would not fit.
TEST(SecTypeSso, FallbackCredentialsAreCutOnACharacter) {
  FixedInitiators initiators;
  SsoPair p(134, &initiators);
  p.script.choices = {};
  p.script.kerberos = false;
  p.ssoPrompt.user = std::string(254, 'u') + "\xc3\xa9" + std::string(40, 'v');
  p.ssoPrompt.password = std::string(253, 'p') + "\xe2\x82\xac" + "!";
  p.start(rfb::Version(4, 1));
  p.run();
  ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
  EXPECT_EQ(p.script.user, std::string(254, 'u'));
  EXPECT_EQ(p.script.password, std::string(253, 'p'));
}

// Names, key bits and descriptions of the types, by number.
TEST(SecTypeSso, NamesKeyBitsAndDescriptions) {
  struct Case {
    uint32_t number;
    const char* name;
    int bits;
    const char* level;
  } cases[] = {
      {11, "SSO_128", 128, "128-bit AES encryption"},
      {12, "SSOne_128", 0, "no encryption"},
      {14, "SSOr_128", 128, "128-bit AES encryption"},
      {131, "SSO_256", 256, "256-bit AES encryption"},
      {132, "SSOne_256", 0, "no encryption"},
      {134, "SSOr_256", 256, "256-bit AES encryption"},
      {200, "[unknown secType 200]", 0, "no encryption"},
  };
  FixedInitiators initiators;
  SsoPair p(11, &initiators);
  p.start(rfb::Version(3, 8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::unique_ptr<rfb::CSecType> t = p.viewerSso->create(c.number, *p.client);
    EXPECT_EQ(t->getNumber(), c.number);
    EXPECT_STREQ(t->getName().get(), c.name);
    EXPECT_EQ(t->encryptionBits(), c.bits);
    EXPECT_EQ(t->isEncrypted(), c.bits != 0);
    EXPECT_STREQ(t->getLevelText().get(), c.level);
  }
  EXPECT_EQ(sso::CSecTypeSSOFactory::numbers(), (std::vector<uint32_t>{14, 134, 11, 131, 12, 132}));
}

}  // namespace
