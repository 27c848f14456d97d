#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "plat/Exception.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/CAuthProto.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using qvauth::AuthOffers;

struct SentMsg {
  int type;
  std::vector<uint8_t> body;
};

// The protocol object's face, recording what the exchange sends.
class FakeProto : public qvauth::CAuthProtoCallback {
 public:
  rdr::InStream& getInStream() override { return *in_; }
  rdr::OutStream& startMsg(int type) override {
    type_ = type;
    out_ = std::make_unique<rdr::MemOutStream>();
    return *out_;
  }
  void endMsg(bool flush) override {
    sent.push_back({type_, std::vector<uint8_t>(out_->data(), out_->data() + out_->length())});
  }
  const plat::MBuf& getSessionId() override { return sessionId_; }
  void flush() override {}
  void fail(const plat::Exception& e) override {
    failures.push_back(std::string(e.type()) + ": " + e.msg());
  }
  void authDone() override { done++; }

  // Sets the body of the next message.
  void body(std::vector<uint8_t> bytes) {
    bytes_ = std::move(bytes);
    in_ = std::make_unique<rdr::MemInStream>(bytes_.data(), static_cast<int32_t>(bytes_.size()));
  }

  std::vector<SentMsg> sent;
  std::vector<std::string> failures;
  int done = 0;

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<rdr::MemInStream> in_;
  std::unique_ptr<rdr::MemOutStream> out_;
  int type_ = -1;
  plat::MBuf sessionId_;
};

// A prompt that answers at once or keeps the question for later.
class FakePrompt : public qvauth::UserPasswdPrompt {
 public:
  void ask(qvauth::UserPasswdPromptCallback* cb, bool wantUser, bool wantPasswd) override {
    asked++;
    lastWantUser = wantUser;
    lastWantPasswd = wantPasswd;
    if (answerAtOnce)
      cb->userPasswd(user.c_str(), password.c_str());
    else
      pending = cb;
  }
  void abandon(qvauth::UserPasswdPromptCallback* cb) override {
    if (pending == cb) pending = nullptr;
  }

  bool answerAtOnce = true;
  std::string user = "alice";
  std::string password = "s3cret";
  int asked = 0;
  bool lastWantUser = false;
  bool lastWantPasswd = false;
  qvauth::UserPasswdPromptCallback* pending = nullptr;
};

std::vector<uint8_t> request(const AuthOffers& offers) {
  rdr::MemOutStream out;
  qvauthtest::writeAuthRequest(out, offers);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

std::vector<uint8_t> complete() {
  rdr::MemOutStream out;
  qvauthtest::writeAuthComplete(out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

qvauthtest::UserPasswd parseCredentials(const SentMsg& m) {
  rdr::MemInStream in(m.body.data(), static_cast<int32_t>(m.body.size()));
  return qvauthtest::readUserPasswd(in);
}

struct Fixture {
  FakeProto proto;
  FakePrompt prompt;
  qvauth::CAuthFactoryMgr mgr;
  qvauth::CAuthUserPasswdFactory upFactory{&mgr, &prompt};
  qvauth::CAuthProtoImpl impl{proto, &mgr};

  Fixture() { impl.setAuthMethods({1}); }
};

TEST(CAuthProtoImpl, CompletionWithoutAnyMethodSendsNothing) {
  Fixture f;
  f.proto.body(complete());
  EXPECT_TRUE(f.impl.processMsg(6));
  EXPECT_EQ(f.proto.done, 1);
  EXPECT_TRUE(f.proto.sent.empty());
}

TEST(CAuthProtoImpl, UserPasswdRunsToCompletion) {
  Fixture f;
  AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  f.proto.body(request(offers));
  ASSERT_TRUE(f.impl.processMsg(6));

  ASSERT_EQ(f.proto.sent.size(), 2u);
  EXPECT_EQ(f.proto.sent[0].type, 7);
  EXPECT_EQ(f.proto.sent[0].body, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(f.proto.sent[1].type, 24);
  ASSERT_EQ(f.proto.sent[1].body.size(), 512u);
  auto creds = parseCredentials(f.proto.sent[1]);
  EXPECT_EQ(creds.user, "alice");
  EXPECT_EQ(creds.password, "s3cret");
  EXPECT_TRUE(f.prompt.lastWantUser);
  EXPECT_EQ(f.impl.expectedMsgType(), 6);
  EXPECT_EQ(f.proto.done, 0);

  f.proto.body(complete());
  EXPECT_TRUE(f.impl.processMsg(6));
  EXPECT_EQ(f.proto.done, 1);
}

TEST(CAuthProtoImpl, FieldsTheServerDidNotAskForAreSentBlank) {
  struct Case {
    bool wantUser, wantPasswd;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {true, true, "alice", "s3cret"},
      {false, true, "", "s3cret"},
      {true, false, "alice", ""},
      {false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wantUser) + std::to_string(c.wantPasswd));
    Fixture f;
    AuthOffers offers;
    offers.add(1, qvauthtest::userPasswdOfferData(c.wantUser, c.wantPasswd));
    f.proto.body(request(offers));
    ASSERT_TRUE(f.impl.processMsg(6));
    ASSERT_EQ(f.proto.sent.size(), 2u);
    EXPECT_EQ(f.prompt.lastWantPasswd, c.wantPasswd);
    auto creds = parseCredentials(f.proto.sent[1]);
    EXPECT_EQ(creds.user, c.user);
    EXPECT_EQ(creds.password, c.password);
  }
}

TEST(CAuthProtoImpl, LaterAnswerFinishesTheMethodOutsideMessageProcessing) {
  Fixture f;
  f.prompt.answerAtOnce = false;
  AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  f.proto.body(request(offers));
  ASSERT_TRUE(f.impl.processMsg(6));
  ASSERT_EQ(f.proto.sent.size(), 1u);
  ASSERT_TRUE(f.prompt.pending);
  EXPECT_EQ(f.impl.expectedMsgType(), 24);

  f.prompt.pending->userPasswd("bob", "pw");
  ASSERT_EQ(f.proto.sent.size(), 2u);
  EXPECT_EQ(parseCredentials(f.proto.sent[1]).user, "bob");
  EXPECT_EQ(f.impl.expectedMsgType(), 6);
  // The finished method is released by the next message, not under its own call.
  f.proto.body(complete());
  EXPECT_TRUE(f.impl.processMsg(6));
  EXPECT_EQ(f.proto.done, 1);
}

TEST(CAuthProtoImpl, CancelledPromptFailsWithAuthCancelled) {
  Fixture f;
  f.prompt.answerAtOnce = false;
  AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  f.proto.body(request(offers));
  ASSERT_TRUE(f.impl.processMsg(6));
  ASSERT_TRUE(f.prompt.pending);
  static_cast<qvauth::UserPasswdPromptCallback*>(f.prompt.pending)->cancelled();
  ASSERT_EQ(f.proto.failures.size(), 1u);
  EXPECT_EQ(f.proto.failures[0], "AuthCancelled: Authentication cancelled");
}

TEST(CAuthProtoImpl, DestroyedWhileAskingAbandonsThePrompt) {
  FakeProto proto;
  FakePrompt prompt;
  prompt.answerAtOnce = false;
  qvauth::CAuthFactoryMgr mgr;
  qvauth::CAuthUserPasswdFactory factory(&mgr, &prompt);
  {
    qvauth::CAuthProtoImpl impl(proto, &mgr);
    impl.setAuthMethods({1});
    AuthOffers offers;
    offers.add(1, qvauthtest::userPasswdOfferData(true, true));
    proto.body(request(offers));
    ASSERT_TRUE(impl.processMsg(6));
    ASSERT_TRUE(prompt.pending);
  }
  EXPECT_EQ(prompt.pending, nullptr);
}

// A method that only records, to check the choice rule.
class StubAuth : public qvauth::CAuth {
 public:
  StubAuth(uint32_t n, qvauth::CConn& c) : CAuth(n, c) {}
  bool processMsg() override { return true; }
};

class StubFactory : public qvauth::CAuthFactory {
 public:
  StubFactory(qvauth::CAuthFactoryMgr* m, uint32_t n) : CAuthFactory(m, n) {}
  std::unique_ptr<qvauth::CAuth> create(uint32_t n, qvauth::CConn& c) override {
    return std::make_unique<StubAuth>(n, c);
  }
};

TEST(CAuthProtoImpl, ChoosesFirstServerOfferTheClientCanUse) {
  struct Case {
    std::vector<uint32_t> serverOffers;
    qvutil::SecNums clientMethods;
    uint32_t expected;  // 0: no match
  };
  const Case cases[] = {
      {{2, 1}, {1, 2}, 2},                       // the server's order decides
      {{1, 2}, {2, 1}, 1}, {{3, 2}, {2, 3}, 2},  // 3 has no factory here
      {{1, 1, 2}, {2}, 2},                       // duplicates per flow
      {{5}, {1, 2}, 0},    {{2}, {}, 0},
  };
  for (const Case& c : cases) {
    FakeProto proto;
    qvauth::CAuthFactoryMgr mgr;
    StubFactory f1(&mgr, 1), f2(&mgr, 2);
    qvauth::CAuthProtoImpl impl(proto, &mgr);
    impl.setAuthMethods(c.clientMethods);
    AuthOffers offers;
    for (uint32_t m : c.serverOffers) offers.add(m, {});
    proto.body(request(offers));
    if (c.expected == 0) {
      try {
        impl.processMsg(6);
        ADD_FAILURE() << "no exception";
      } catch (const qvauth::NoMatchingAuthMethods& e) {
        EXPECT_STREQ(e.type(), "NoMatchingAuthMethods");
        EXPECT_EQ(e.reason(), 1u);
      }
      EXPECT_TRUE(proto.sent.empty());
    } else {
      ASSERT_TRUE(impl.processMsg(6));
      EXPECT_EQ(impl.chosenMethod(), c.expected);
      ASSERT_EQ(proto.sent.size(), 1u);
      EXPECT_EQ(proto.sent[0].body, (std::vector<uint8_t>{0, static_cast<uint8_t>(c.expected)}));
    }
  }
}

TEST(CAuthProtoImpl, MethodThatMayNotBeKeptIsNotChosenAgain) {
  Fixture f;
  AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  f.proto.body(request(offers));
  ASSERT_TRUE(f.impl.processMsg(6));
  f.proto.body(request(offers));
  EXPECT_THROW(f.impl.processMsg(6), qvauth::NoMatchingAuthMethods);
}

TEST(CAuthProtoImpl, RefusesMalformedAndOutOfOrderMessages) {
  {
    Fixture f;
    f.proto.body({});
    try {
      f.impl.processMsg(24);
      ADD_FAILURE();
    } catch (const plat::ProtocolError& e) {
      EXPECT_STREQ(e.msg(), "Protocol error: invalid auth msg type 24");
    }
  }
  {
    Fixture f;
    AuthOffers offers;
    offers.add(1, {1});  // method 1 needs two bytes
    f.proto.body(request(offers));
    try {
      f.impl.processMsg(6);
      ADD_FAILURE();
    } catch (const plat::ProtocolError& e) {
      EXPECT_STREQ(e.msg(), "Protocol error: AuthRequest method data too short");
    }
  }
  {
    Fixture f;
    f.prompt.answerAtOnce = false;
    AuthOffers offers;
    offers.add(1, qvauthtest::userPasswdOfferData(true, true));
    f.proto.body(request(offers));
    ASSERT_TRUE(f.impl.processMsg(6));
    f.proto.body({1, 2, 3});
    EXPECT_THROW(f.impl.processMsg(24), plat::ProtocolError);  // method 1 gets no messages
    f.proto.body(complete());
    EXPECT_THROW(f.impl.processMsg(6), plat::ProtocolError);  // completion while a method runs
  }
  {
    Fixture f;
    f.proto.body({2, 0, 0});
    EXPECT_THROW(f.impl.processMsg(6), plat::ProtocolError);  // flag neither 0 nor 1
  }
}

TEST(AuthOffers, OversizedListIsRefusedBeforeItsDataIsRead) {
  std::vector<uint8_t> body{0xff, 0xff};
  for (int i = 0; i < 8; i++) {
    body.insert(body.end(), {0, 1, 0xff, 0xff});
    body.insert(body.end(), 65535, 0);
    if (body.size() > qvauth::AuthOffers::kMaxDataTotal + 1000) break;
  }
  rdr::MemInStream in(body.data(), static_cast<int32_t>(body.size()));
  qvauth::AuthOffers offers;
  EXPECT_THROW(offers.read(in), plat::ProtocolError);
  EXPECT_TRUE(offers.empty());
}

TEST(CAuthUserPasswd, FieldsAreCutOnCharacterBoundaries) {
  uint8_t field[qvauth::CAuthUserPasswd::kFieldSize];
  struct Case {
    std::string text;
    size_t expectedLength;
  };
  const Case cases[] = {
      {"", 0},
      {std::string(255, 'a'), 255},
      {std::string(256, 'a'), 255},
      // 254 ASCII bytes then a two-byte character: only the ASCII fits.
      {std::string(254, 'a') + "\xc3\xa9", 254},
      {std::string(253, 'a') + "\xc3\xa9", 255},
      // A four-byte character straddling the limit is dropped whole.
      {std::string(252, 'a') + "\xf0\x9f\x98\x80", 252},
  };
  for (const Case& c : cases) {
    qvauth::CAuthUserPasswd::fillField(field, c.text.c_str());
    size_t len = std::strlen(reinterpret_cast<char*>(field));
    EXPECT_EQ(len, c.expectedLength) << c.text.size();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), len), c.text.substr(0, len));
    for (size_t i = len; i < sizeof field; i++) ASSERT_EQ(field[i], 0);
  }
}

TEST(CAuthFactoryMgr, FactoriesUnregisterThemselves) {
  qvauth::CAuthFactoryMgr mgr;
  {
    StubFactory f(&mgr, 2);
    EXPECT_TRUE(mgr.isRegistered(2));
  }
  EXPECT_FALSE(mgr.isRegistered(2));
  FakeProto proto;
  qvauth::CAuthProtoImpl impl(proto, &mgr);
  (void)impl;
}

}  // namespace
