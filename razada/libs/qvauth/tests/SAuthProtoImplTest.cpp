#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "plat/Exception.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/SAuthProtoImpl.h"
#include "qvauth/SAuthUserPasswd.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ConnClose.h"

namespace {

using qvauth::SAuthFlows;
using qvauth::SSessionWithPerms;
using Bytes = std::vector<uint8_t>;

// The protocol object's face: message bodies in, what goes out recorded.
class FakeProto : public qvauth::SAuthProtoCallback {
 public:
  rdr::InStream& authInStream() override { return *in_; }
  rdr::OutStream& startAuthMsg(int type) override {
    type_ = type;
    out_ = std::make_unique<rdr::MemOutStream>();
    return *out_;
  }
  void endAuthMsg(bool) override {
    sent.push_back(type_);
    bodies.emplace_back(out_->data(), out_->data() + out_->length());
  }
  const plat::MBuf& authBinding() override { return binding_; }
  void authenticated(std::unique_ptr<rfb::SSession> s) override { session = std::move(s); }
  const plat::StringSet& authIoProperties() override { return properties; }
  void authClose(const rfb::ConnClose& reason) override { closes.push_back(reason.type()); }

  void body(Bytes bytes) {
    bytes_ = std::move(bytes);
    in_ = std::make_unique<rdr::MemInStream>(bytes_.data(), int32_t(bytes_.size()));
  }

  std::vector<int> sent;
  std::vector<Bytes> bodies;
  std::unique_ptr<rfb::SSession> session;
  plat::StringSet properties;
  std::vector<std::string> closes;

 private:
  Bytes bytes_;
  std::unique_ptr<rdr::MemInStream> in_ = std::make_unique<rdr::MemInStream>(nullptr, 0);
  std::unique_ptr<rdr::MemOutStream> out_;
  int type_ = -1;
  plat::MBuf binding_;
};

class Table : public qvauth::UserPasswdVerifier {
 public:
  explicit Table(const char* name, bool wantUser = true) : name_(name), wantUser_(wantUser) {}
  const char* name() const override { return name_; }
  bool needsUserName(const qvauth::SConn&) override { return wantUser_; }
  bool needsPassword(const qvauth::SConn&) override { return wantPassword; }
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn&, const char* user,
                                           const char* password) override {
    seen.push_back(user);
    if (fail) throw plat::Exception("back end down");
    if (std::string(password) != "pw") return nullptr;
    return std::make_unique<SSessionWithPerms>(user, name_, qvauth::Permissions("d"));
  }
  bool wantPassword = true;
  bool fail = false;
  std::vector<std::string> seen;

 private:
  const char* name_;
  bool wantUser_;
};

// A method that reports its session later, from outside message handling.
class Deferred : public qvauth::SAuth {
 public:
  Deferred(qvauth::SAuthConn& conn, const char* source) : SAuth(4, conn), source_(source) {}
  bool processMsg(int) override {
    in().readU8();
    return true;
  }
  void finish() {
    setDone(true);
    conn_.authenticated(
        std::make_unique<SSessionWithPerms>("bob", source_, qvauth::Permissions("v")));
  }

 private:
  const char* source_;
};

class DeferredFactory : public qvauth::SAuthFactory {
 public:
  explicit DeferredFactory(qvauth::SAuthFactoryMgr* mgr) : SAuthFactory(mgr, 4) {}
  std::unique_ptr<qvauth::SAuth> create(uint32_t, qvauth::SAuthConn& conn,
                                        const std::vector<uint8_t>&) override {
    auto m = std::make_unique<Deferred>(conn, source);
    last = m.get();
    return m;
  }
  const char* source = "SingleSignOn";
  Deferred* last = nullptr;
};

Bytes choice(uint16_t method) { return {uint8_t(method >> 8), uint8_t(method)}; }

// Message 24 of method 1 from raw fields.
Bytes fields(const std::string& user, const std::string& password, bool terminate = true) {
  Bytes b(512, 0);
  std::memcpy(b.data(), user.data(), std::min<size_t>(user.size(), 256));
  std::memcpy(b.data() + 256, password.data(), std::min<size_t>(password.size(), 256));
  if (!terminate) std::memset(b.data(), 'x', 256);
  return b;
}

SAuthFlows::Flow step(uint32_t method, const char* name) { return {{method, plat::String(name)}}; }

struct Negotiation {
  loctest::LocaleParamScope english{"en"};
  FakeProto proto;
  Table system{"SystemAuth"};
  qvauth::UserPasswdVerifierMgr verifiers;
  qvauth::SAuthFactoryMgr mgr;
  qvauth::SAuthUserPasswdFactory up{&mgr, verifiers};
  DeferredFactory deferred{&mgr};
  std::unique_ptr<qvauth::SAuthProtoImpl> auth;

  Negotiation() {
    verifiers.registerVerifier(&system, true);
    mgr.flows.append(step(1, "SystemAuth"));
  }
  void start() {
    auth = std::make_unique<qvauth::SAuthProtoImpl>(proto, mgr);
    auth->start();
  }
  // Runs one message; answers the close it raised, or "".
  std::string msg(int type, Bytes body) {
    proto.body(std::move(body));
    try {
      auth->processMsg(type);
      return "";
    } catch (const rfb::ConnClose& e) {
      return std::string(e.type()) + " " + std::to_string(e.reason()) + ": " + e.msg();
    } catch (const plat::Exception& e) {
      return e.msg();
    }
  }
};

TEST(SAuthProtoImpl, UserPasswdFieldsAndVerifierAnswers) {
  const std::string name255(255, 'n');
  struct Case {
    const char* what;
    Bytes body;
    bool wantUser;
    bool backEndFails;
    std::string result;    // "" when in
    std::string seenUser;  // what the verifier got, "-" for nothing
  };
  const Case cases[] = {
      {"right", fields("alice", "pw"), true, false, "", "alice"},
      {"255-byte name", fields(name255, "pw"), true, false, "", name255},
      {"wrong password", fields("alice", "no"), true, false,
       "AuthFailure 13: Either the username was not recognised, or the password was incorrect",
       "alice"},
      {"empty fields", fields("", ""), true, false,
       "AuthFailure 13: Either the username was not recognised, or the password was incorrect", ""},
      {"name field without its NUL", fields("alice", "pw", false), true, false,
       "Protocol error: secure string not terminated", "-"},
      {"invalid UTF-8 repaired", fields("al\xff", "pw"), true, false, "", "al\xEF\xBF\xBD"},
      {"a name nobody asked for", fields("alice", "pw"), false, false,
       "UnexpectedUser 3: Unexpected username provided", "-"},
      {"back end error", fields("alice", "pw"), true, true,
       "AuthError 13: An authentication error occurred.  See the Tolmar Server error log for "
       "details.",
       "alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Negotiation n;
    Table other("SystemAuth", c.wantUser);
    other.fail = c.backEndFails;
    n.verifiers.registerVerifier(&n.system, false);
    n.verifiers.registerVerifier(&other, true);
    n.start();
    ASSERT_EQ(n.proto.sent, std::vector<int>{6});
    // Flag 1, one offer of method 1 with its two bytes.
    EXPECT_EQ(n.proto.bodies[0], (Bytes{1, 0, 1, 0, 1, 0, 2, c.wantUser, 1}));
    EXPECT_EQ(n.msg(7, choice(1)), "");
    EXPECT_EQ(n.msg(24, c.body), c.result);
    if (c.seenUser == "-")
      EXPECT_TRUE(other.seen.empty());
    else
      EXPECT_EQ(other.seen, std::vector<std::string>{c.seenUser});
    EXPECT_EQ(n.proto.session != nullptr, c.result.empty());
  }
}

TEST(SAuthProtoImpl, MessagesOutOfPlace) {
  Negotiation n;
  n.start();
  EXPECT_EQ(n.msg(24, fields("alice", "pw")), "Protocol error: invalid auth msg type 24");
  EXPECT_EQ(n.msg(7, choice(2)), "Protocol error: selected method was not offered");
  EXPECT_EQ(n.msg(7, choice(1)), "");
  EXPECT_EQ(n.msg(7, choice(1)), "Protocol error: invalid auth msg type 7");
}

TEST(SAuthProtoImpl, NothingToOfferClosesWithTheConfigurationText) {
  Negotiation n;
  n.mgr.flows.clear();
  n.mgr.flows.append(step(2, "InteractiveSystemAuth"));  // no factory for 2
  try {
    n.start();
    FAIL();
  } catch (const rfb::ConnClose& e) {
    EXPECT_STREQ(e.type(), "NoAuthMethods");
    EXPECT_EQ(e.reason(), rfb::ConnClose::kAuth);
    EXPECT_STREQ(e.msg(),
                 "Tolmar Server has no authentication schemes configured.  Please check Tolmar "
                 "Server configuration and try again.");
  }
}

TEST(SAuthProtoImpl, EveryFlowStartingWithAMethodOffersIt) {
  Negotiation n;
  n.mgr.flows.append({{1, plat::String("SystemAuth")}, {4, plat::String("SingleSignOn")}});
  n.start();
  // Two offers of method 1, one per flow.
  EXPECT_EQ(n.proto.bodies[0], (Bytes{1, 0, 2, 0, 1, 0, 2, 1, 1, 0, 1, 0, 2, 1, 1}));
  EXPECT_EQ(n.msg(7, choice(1)), "");
  EXPECT_EQ(n.msg(24, fields("alice", "pw")), "");
  // The first flow is complete; nothing more is taken.
  ASSERT_NE(n.proto.session, nullptr);
  EXPECT_EQ(n.proto.sent.size(), 1u);
  EXPECT_EQ(n.msg(24, fields("alice", "pw")), "Protocol error: invalid auth msg type 24");
}

// A method that authenticates from outside message handling ends its step
// then; a session whose source no step names ends only that connection.
TEST(SAuthProtoImpl, LateSessionsAdvanceOrFailTheFlows) {
  for (const char* source : {"SingleSignOn", "InteractiveSystemAuth"}) {
    SCOPED_TRACE(source);
    Negotiation n;
    n.mgr.flows.clear();
    n.mgr.flows.append(step(4, "SingleSignOn"));
    n.deferred.source = source;
    n.start();
    EXPECT_EQ(n.msg(7, choice(4)), "");
    EXPECT_EQ(n.msg(24, {0}), "");
    n.deferred.last->finish();
    bool matches = std::string(source) == "SingleSignOn";
    EXPECT_EQ(n.proto.session != nullptr, matches);
    EXPECT_EQ(n.proto.closes,
              matches ? std::vector<std::string>{} : std::vector<std::string>{"AuthFailure"});
  }
}

TEST(SAuthProtoImpl, VerifierManagerSelectsByTheStepsNames) {
  loctest::LocaleParamScope english{"en"};
  struct Conn : qvauth::SConn {
    const std::vector<plat::String>& verifierNames() const override { return names; }
    const plat::StringSet& ioProperties() const override { return props; }
    std::vector<plat::String> names;
    plat::StringSet props;
  } conn;
  Table system("SystemAuth"), radius("Radius");
  radius.wantPassword = false;
  qvauth::UserPasswdVerifierMgr mgr;
  mgr.registerVerifier(&system, true);
  mgr.registerVerifier(&radius, true);
  mgr.registerVerifier(&system, true);  // once only

  conn.names = {plat::String("Nowhere"), plat::String("Gone")};
  EXPECT_FALSE(mgr.needsUserName(conn));
  try {
    mgr.verify(conn, "alice", "pw");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unknown verifier(s): Nowhere, Gone");
  }

  conn.names = {plat::String("Radius"), plat::String("SystemAuth")};
  EXPECT_TRUE(mgr.needsPassword(conn));
  auto s = mgr.verify(conn, "alice", "pw");
  EXPECT_EQ(radius.seen.size(), 1u);
  ASSERT_NE(s, nullptr);
  // A verifier without a password is skipped when authentication is required.
  conn.props.insert(plat::String("requiresAuth"));
  s = mgr.verify(conn, "alice", "pw");
  EXPECT_EQ(radius.seen.size(), 1u);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->lastSource(), "SystemAuth");

  // The fallback's session takes the step's first name, so that its flow goes on.
  Table fallback("Fallback");
  mgr.setFallback(&fallback);
  conn.names = {plat::String("Nowhere")};
  s = mgr.verify(conn, "alice", "pw");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->sources().size(), 2u);
  EXPECT_STREQ(s->lastSource(), "Nowhere");
}

TEST(SSessionWithPerms, FixedFormRoundTripAndLimits) {
  SSessionWithPerms a("alice", "SystemAuth", qvauth::Permissions("v"));
  a.addSource("TestSource");
  a.setFlag(true);
  rdr::MemOutStream out;
  a.write(out);
  Bytes bytes(out.data(), out.data() + out.length());
  // u32 5 "alice", short string of the permissions, flag, two sources.
  std::string perms = qvauth::Permissions("v").toString();
  Bytes want = {0, 0, 0, 5, 'a', 'l', 'i', 'c', 'e', uint8_t(perms.size())};
  want.insert(want.end(), perms.begin(), perms.end());
  for (uint8_t b : {1, 2, 10}) want.push_back(b);
  for (char c : std::string("SystemAuth")) want.push_back(uint8_t(c));
  want.push_back(10);
  for (char c : std::string("TestSource")) want.push_back(uint8_t(c));
  EXPECT_EQ(bytes, want);

  SSessionWithPerms b;
  rdr::MemInStream in(bytes.data(), int32_t(bytes.size()));
  b.read(in);
  EXPECT_STREQ(b.userName(), "alice");
  EXPECT_EQ(b.permissions(), a.permissions());
  EXPECT_TRUE(b.flag());
  EXPECT_EQ(b.sources().size(), 2u);

  // Names beyond 1024 bytes are cut when written and refused when read.
  SSessionWithPerms longName(std::string(1500, 'u').c_str(), "SystemAuth",
                             qvauth::Permissions("d"));
  rdr::MemOutStream cut;
  longName.write(cut);
  EXPECT_EQ(Bytes(cut.data(), cut.data() + 4), (Bytes{0, 0, 4, 0}));
  Bytes tooLong = {0, 0, 4, 1};
  tooLong.resize(4 + 1025 + 4, 0);
  rdr::MemInStream bad(tooLong.data(), int32_t(tooLong.size()));
  try {
    b.read(bad);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "String exceeds maximum length");
  }
}

TEST(SSessionWithPerms, MergeAndDisplayName) {
  loctest::LocaleParamScope english{"en"};
  SSessionWithPerms first("alice", "SystemAuth", qvauth::Permissions("v"));
  SSessionWithPerms second(nullptr, "Token", qvauth::Permissions("f"));
  second.setFlag(true);
  first.merge(second);
  EXPECT_STREQ(first.userName(), "alice");
  ASSERT_EQ(first.sources().size(), 2u);
  EXPECT_STREQ(first.lastSource(), "Token");
  EXPECT_TRUE(first.flag());
  EXPECT_TRUE(second.merged());
  qvauth::Permissions both("v");
  both.merge(qvauth::Permissions("f"));
  EXPECT_EQ(first.permissions(), both);

  SSessionWithPerms anonymous(nullptr, "None", qvauth::Permissions("v"));
  EXPECT_STREQ(anonymous.displayName().get(), "(anonymous)");
  anonymous.merge(first);
  EXPECT_STREQ(anonymous.displayName().get(), "alice");

  std::string old;
  first.onPermissionsChanged(
      [&old](SSessionWithPerms&, const qvauth::Permissions& was) { old = was.toString(); });
  first.setPermissions(qvauth::Permissions("d"));
  EXPECT_EQ(old, both.toString());
  EXPECT_EQ(first.permissions(), qvauth::Permissions("d"));
}

}  // namespace
