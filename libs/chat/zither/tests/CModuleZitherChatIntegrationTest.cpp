/*
 * Runs the chat module between a scripted server and a headless window and checks both ends. Each
 * test builds the chain with ChatSession. Page calls go in through call() and come back as a
 * success or error reply, while what the module tells the window is recorded and read with last().
 * Texts that got out are read at the server's end with bodies(). Whatever depends on the server is
 * awaited with waitFor or drain before it is judged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "ScriptedSession.h"
#include "chat/zither/CModuleZitherChat.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ChatExtension.h"

namespace {

using chat::CModuleZitherChat;
using rfbext::ChatBody;
using ztw::test::DecodedReply;
using Peer = rfbtest::ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;
using Calls = std::vector<std::pair<std::string, V>>;

constexpr const char* kChat = rfbext::CChatExtension::kName;

std::vector<uint8_t> bodyBytes(const ChatBody& body) {
  rdr::MemOutStream out;
  body.write(out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// A session whose window is a headless engine, with the chat module; the
// server offers "Chat" or not and reads the viewer's bodies with the
// extension's own reader.
struct ChatSession {
  // The parameter is set before the module exists, so there is nobody to tell yet. The module is
  // registered before connect(), so that it hears of the connection coming up.
  ChatSession(bool offered, bool enableChat)
      : s(offered ? std::vector<std::string>{kChat} : std::vector<std::string>{}) {
    rfbtest::useEnglishTexts();
    setEnableChat(enableChat, false);
    module = std::make_unique<CModuleZitherChat>(&s.session);
    registration = std::make_unique<vwrtest::ModuleRegistration>(s.session, *module);
    s.connect();
  }
  ~ChatSession() {
    // The session ends first, then the registration goes while the module it refers to still
    // exists. The module goes before the session, which its destructor still uses.
    s.finish();
    registration.reset();
    module.reset();
  }
  void setEnableChat(bool on, bool tell) {
    plat::BoolParameter* p = s.session.config().getBoolParam(CModuleZitherChat::kParam);
    // ASSERT_TRUE leaves only this function, so the calling test runs on after a failure here.
    ASSERT_TRUE(p);
    p->setParam(on ? "1" : "0", 10);
    if (tell) s.session.settingsChanged();
  }
  Calls received() { return windows.received(0, CModuleZitherChat::kEnableChannel); }
  // The last value the window was told for the method, null when none.
  V last(const std::string& method) {
    // Later calls overwrite earlier ones. A null result means the method was never called, which
    // keeps "never told" apart from a value of false.
    V out;
    for (const auto& [name, value] : received())
      if (name == method) out = value;
    return out;
  }
  DecodedReply call(const char* method, const V& args = V()) {
    return ztw::test::decodeReply(
        windows.engine(0)->call(CModuleZitherChat::kChatChannel, method, args).reply);
  }
  // The viewer's bodies as the server's extension reads them.
  std::vector<ChatBody> bodies() {
    // Lets what is under way arrive first, so that an empty result means nothing was sent.
    s.drain();
    std::vector<ChatBody> out;
    for (const std::vector<uint8_t>& bytes : s.extensionBodies(kChat)) {
      rdr::MemInStream in(bytes.data(), int32_t(bytes.size()));
      ChatBody body;
      // A body that cannot be read fails the test but is still added, so the count matches what
      // arrived.
      EXPECT_TRUE(ChatBody::read(in, body));
      out.push_back(body);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the windows outlive the session.
  ztw::test::HeadlessWindows windows;
  vwrtest::ScriptedSession s;
  std::unique_ptr<CModuleZitherChat> module;
  std::unique_ptr<vwrtest::ModuleRegistration> registration;
};

TEST(CModuleZitherChat, ChatIsEnabledOnlyWhenTheServerOffersItAndEnableChatIsOn) {
  struct Case {
    bool offered, enableChat, enabled;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                        Case{false, false, false}}) {
    SCOPED_TRACE(std::string("offered ") + std::to_string(c.offered) + ", EnableChat " +
                 std::to_string(c.enableChat));
    ChatSession f(c.offered, c.enableChat);
    // Waits for a value of either kind, because false is the right answer in three of the four
    // cases.
    ASSERT_TRUE(f.s.waitFor([&] { return !f.last("enableChat").isNull(); }))
        << "the window never heard whether chat is enabled";
    EXPECT_EQ(f.last("enableChat"), V(c.enabled));
    EXPECT_EQ(f.module->isEnabled(), c.enabled);
    // One generation only.
    EXPECT_EQ(f.last("enableChat2"), V(false));
    EXPECT_EQ(f.call("start").kind, c.enabled ? DecodedReply::kSuccess : DecodedReply::kError);
  }
}

TEST(CModuleZitherChat, SwitchingEnableChatFollowsInTheSession) {
  ChatSession f(true, true);
  ASSERT_TRUE(f.s.waitFor([&] { return f.last("enableChat") == V(true); }));
  f.setEnableChat(false, true);
  EXPECT_EQ(f.last("enableChat"), V(false));
  // The text itself is valid, so the refusal comes from isEnabled() and not from the check of the
  // body.
  EXPECT_EQ(f.call("send", V("not now")).kind, DecodedReply::kError);
  f.setEnableChat(true, true);
  EXPECT_EQ(f.last("enableChat"), V(true));
  EXPECT_EQ(f.call("send", V("now")).kind, DecodedReply::kSuccess);
  // Only "now" got out; the refused "not now" left no body behind.
  ASSERT_EQ(f.bodies().size(), 1u);
}

TEST(CModuleZitherChat, ASentTextArrivesAsAKindOneBody) {
  ChatSession f(true, true);
  ASSERT_TRUE(f.s.waitFor([&] { return f.last("enableChat") == V(true); }));
  EXPECT_EQ(f.last("setDesktopName"), V("scripted"));
  // Exactly at the cap, one byte per character: the longest text that must still pass. One more is
  // refused in the next test.
  const std::string longest(ChatBody::kMaxText, 'x');
  EXPECT_EQ(f.call("send", V("Grüße, ça va?")).kind, DecodedReply::kSuccess);
  EXPECT_EQ(f.call("send", V(longest.c_str())).kind, DecodedReply::kSuccess);
  std::vector<ChatBody> got = f.bodies();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, ChatBody::kText);
  EXPECT_EQ(got[0].text, "Grüße, ça va?");
  EXPECT_EQ(got[1].kind, ChatBody::kText);
  EXPECT_EQ(got[1].text, longest);
}

// Refused before a byte is written; the session goes on.
TEST(CModuleZitherChat, AnOverLongOrInvalidTextIsRefused) {
  ChatSession f(true, true);
  ASSERT_TRUE(f.s.waitFor([&] { return f.last("enableChat") == V(true); }));
  const std::string tooLong(ChatBody::kMaxText + 1, 'x');
  struct Case {
    const char* what;
    V arg;
  };
  // The first three fail in the body's check: one character too many, a lone lead byte 0xE9, and
  // two bytes of a three-byte sequence. The number never gets that far, since the "send" handler
  // turns away whatever is not a string.
  const Case cases[] = {
      {"over the cap", V(tooLong.c_str())},
      {"not UTF-8", V("caf\xe9")},
      {"a cut sequence", V("\xe2\x82")},
      {"no text", V(int32_t(3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.call("send", c.arg).kind, DecodedReply::kError);
  }
  // Checked before the valid text goes out, so that a refused one cannot hide behind it.
  EXPECT_TRUE(f.bodies().empty());
  EXPECT_EQ(f.call("send", V("still here")).kind, DecodedReply::kSuccess);
  EXPECT_EQ(f.bodies().size(), 1u);
}

// A message from the server asks for the box; joins and leaves do not.
TEST(CModuleZitherChat, AServerMessageAsksForTheBox) {
  ChatSession f(true, true);
  ASSERT_TRUE(f.s.waitFor([&] { return f.last("enableChat") == V(true); }));
  ChatBody joined;
  joined.kind = ChatBody::kParticipant;
  joined.joined = true;
  joined.name = "Ben";
  // The closure holds its own copy of the bytes, so it does not depend on the local body.
  f.s.post([b = bodyBytes(joined)](Peer& p) { p.extensionMsg(kChat, b); });
  // Without the drain, a missing "show" could just mean that the join had not been handled yet.
  f.s.drain();
  EXPECT_TRUE(f.last("show").isNull());
  ChatBody message;
  message.kind = ChatBody::kMessage;
  message.local = true;
  message.name = "Ann";
  message.text = "Can you see my screen?";
  f.s.post([b = bodyBytes(message)](Peer& p) { p.extensionMsg(kChat, b); });
  ASSERT_TRUE(f.s.waitFor([&] { return !f.last("show").isNull(); })) << "no \"show\" came";
  EXPECT_EQ(f.last("show"), V(true));
}

}  // namespace
