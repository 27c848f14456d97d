// The server's method 2 and its verifier manager on a connection of the
// test's own: what a viewer may send when, and how verifiers are chosen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "intText/SAuthInteractiveText.h"
#include "plat/MBuf.h"
#include "qvauth/SSessionWithPerms.h"
#include "qvexpr/Variables.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// A connection whose viewer messages the test sets one at a time.
struct Conn : qvauth::SAuthConn {
  const std::vector<plat::String>& verifierNames() const override { return names; }
  const plat::StringSet& ioProperties() const override { return plat::emptyStringSet(); }
  rdr::InStream& inStream() override { return *in; }
  rdr::OutStream& startMsg() override {
    sent++;
    return out;
  }
  void endMsg(bool) override {}
  const plat::MBuf& binding() override { return none; }
  void authenticated(std::unique_ptr<qvauth::SSession> s) override { session = std::move(s); }

  // The next viewer message: a response map of texts.
  void respond(const std::vector<std::pair<const char*, const char*>>& answers) {
    qvexpr::VariableMap map;
    for (const auto& [id, text] : answers)
      map[plat::String(id)].reset(new qvexpr::ExpressionStr(plat::String(text)));
    rdr::MemOutStream body;
    qvexpr::writeVariables(map, body);
    bytes.assign(body.data(), body.data() + body.length());
    in = std::make_unique<rdr::MemInStream>(bytes.data(), int32_t(bytes.size()));
  }

  std::vector<plat::String> names;
  std::vector<uint8_t> bytes;
  std::unique_ptr<rdr::MemInStream> in = std::make_unique<rdr::MemInStream>(nullptr, 0);
  rdr::MemOutStream out;
  plat::MBuf none;
  int sent = 0;
  std::unique_ptr<qvauth::SSession> session;
};

// Prompts for "code" once and accepts "1234" as bob.
struct OneCode : intText::InteractiveTextVerifier {
  void begin(qvauth::SAuthConn&, intText::InteractiveTextVerifierCallback& cb) override {
    began++;
    callback = &cb;
    std::vector<intText::UiElementPtr> form;
    form.emplace_back(
        new intText::UiEdit("code", nullptr, nullptr, "Code:", true, nullptr, nullptr));
    cb.prompt(form, "code", 0);
  }
  void respond(qvauth::SAuthConn&, const qvexpr::VariableMap& responses) override {
    auto it = responses.find(plat::String("code"));
    const bool ok =
        std::string(static_cast<const qvexpr::ExpressionStr&>(*it->second).text()) == "1234";
    callback->complete(
        ok ? std::make_unique<qvauth::SSessionWithPerms>("bob", "Codes", qvauth::Permissions("d"))
           : nullptr,
        std::nullopt);
  }
  void end(qvauth::SAuthConn&) override { ended++; }
  intText::InteractiveTextVerifierCallback* callback = nullptr;
  int began = 0, ended = 0;
};

struct MethodTest : ::testing::Test {
  MethodTest() {
    auto v = std::make_unique<OneCode>();
    verifier = v.get();
    mgr.registerVerifier("Codes", std::move(v));
    conn.names = {plat::String("codes")};
  }
  loctest::LocaleParamScope english{"en"};
  intText::InteractiveTextVerifierMgr mgr;
  OneCode* verifier;
  Conn conn;
};

TEST_F(MethodTest, AResponseOutsideAPromptIsAProtocolError) {
  intText::SAuthInteractiveText method(conn, mgr);
  conn.respond({{"code", "1"}});
  try {
    method.processMsg(24);
    FAIL() << "a response before any prompt";
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: unexpected auth msg");
  }
  method.start();
  EXPECT_EQ(verifier->began, 1) << "verifier names are matched without regard to case";
  conn.respond({{"code", "1234"}});
  EXPECT_TRUE(method.processMsg(24));
  EXPECT_TRUE(method.succeeded());
  ASSERT_TRUE(conn.session);
  EXPECT_STREQ(conn.session->userName(), "bob");
  EXPECT_EQ(conn.sent, 2) << "the prompt and the end";
  conn.respond({{"code", "1234"}});
  EXPECT_THROW(method.processMsg(24), plat::ProtocolError) << "a second response to one prompt";
}

TEST_F(MethodTest, AWrongCodeIsTheUsualFailureAfterTheEnd) {
  intText::SAuthInteractiveText method(conn, mgr);
  method.start();
  conn.respond({{"code", "9"}});
  try {
    method.processMsg(24);
    FAIL();
  } catch (const rfb::ConnClose& e) {
    EXPECT_STREQ(e.type(), "AuthFailure");
    EXPECT_STREQ(e.msg(), "Either the username was not recognised, or the password was incorrect");
  }
  EXPECT_EQ(conn.sent, 2);
}

TEST_F(MethodTest, OnlyUnregisteredNamesFailBeforeAnyPrompt) {
  conn.names = {plat::String("Nobody"), plat::String("nor-this")};
  struct Unused : intText::InteractiveTextVerifierCallback {
    void prompt(const std::vector<intText::UiElementPtr>&, const std::string&, uint8_t) override {}
    void complete(std::unique_ptr<qvauth::SSession>,
                  const std::optional<rfb::ConnClose>&) override {}
  } unused;
  try {
    mgr.begin(conn, unused);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unknown verifier(s): Nobody, nor-this");
  }
  intText::SAuthInteractiveText method(conn, mgr);
  try {
    method.start();
    FAIL();
  } catch (const rfb::ConnClose& e) {
    EXPECT_STREQ(e.type(), "AuthError");
  }
  EXPECT_EQ(conn.sent, 0);
}

TEST_F(MethodTest, TheMethodEndsItsVerifiersSessionWhenItGoes) {
  {
    intText::SAuthInteractiveText method(conn, mgr);
    method.start();
  }
  EXPECT_EQ(verifier->ended, 1);
  // Registering again under the name (case ignored) replaces the verifier.
  auto other = std::make_unique<OneCode>();
  OneCode* second = other.get();
  mgr.registerVerifier("CODES", std::move(other));
  intText::SAuthInteractiveText method(conn, mgr);
  method.start();
  EXPECT_EQ(second->began, 1);
}

}  // namespace
