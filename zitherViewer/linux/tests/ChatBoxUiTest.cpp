// The chat box of the session window: qtmconnect connects to a scripted
// server that offers "Chat". The toolbar's chat button opens the box; text
// typed into it with the keyboard reaches the server as a kind-1 body and
// none of its keys as a key event; a message from the server opens the box
// again after it was closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtensionServer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ChatExtension.h"

namespace {

using rfbext::ChatBody;
using uitesthelp::ExtensionSession;

constexpr const char* kChat = "Chat";

std::vector<ChatBody> bodies(ExtensionSession& s) {
  std::vector<ChatBody> out;
  for (const std::vector<uint8_t>& bytes : s.seen.extensionBodies(kChat)) {
    rdr::MemInStream in(bytes.data(), int32_t(bytes.size()));
    ChatBody body;
    if (ChatBody::read(in, body)) out.push_back(body);
  }
  return out;
}

std::vector<uint8_t> serverMessage(const std::string& name, const std::string& text) {
  ChatBody body;
  body.kind = ChatBody::kMessage;
  body.local = true;
  body.name = name;
  body.text = text;
  rdr::MemOutStream out;
  body.write(out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

TEST(ChatBox, TypedTextReachesTheServerAndNoKeyOfIt) {
  for (const uitesthelp::Theme& theme : uitesthelp::themes()) {
    SCOPED_TRACE(theme.suffix);
    ExtensionSession s({kChat}, theme.env);
    ASSERT_TRUE(s.x.ok());
    ASSERT_TRUE(s.started()) << "the server's picture was never asked for";
    ASSERT_TRUE(s.control("toolbarChatButton")) << "no chat button: " << s.app->log();

    ASSERT_TRUE(s.press("toolbarChatButton"));
    ASSERT_TRUE(s.control("chatDialog")) << "no chat box";
    ASSERT_TRUE(uitest::waitForFocus(*s.app, "chatInputTextField"));
    EXPECT_TRUE(s.reads("chatTitle", "label Chat with scripted")) << s.state("chatTitle");
    const size_t keysBefore = s.seen.keyEvents();
    // The layout has no "ç": xdotool would map it to a spare key for that
    // press and take it back at once, and a program that reads the map late
    // (on a loaded machine) then finds nothing there. Kept in the map, the
    // key stays what it was typed as.
    ASSERT_EQ(uitest::runProgram({"xmodmap", "-e", "keycode 93 = ccedilla Ccedilla"},
                                 {"DISPLAY=" + s.x.display()}),
              0);
    ASSERT_TRUE(uitest::xdotool(s.x, "type --delay 30 'Hello there, ça va?'"));
    ASSERT_TRUE(s.reads("chatInputTextField", "text Hello there, ça va?"))
        << s.state("chatInputTextField");
    s.shot("chat-box-" + theme.suffix);
    ASSERT_TRUE(uitest::xdotool(s.x, "key Return"));
    ASSERT_TRUE(uitesthelp::waitUntil([&] { return !bodies(s).empty(); }))
        << "no chat text reached the server";
    std::vector<ChatBody> got = bodies(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, ChatBody::kText);
    EXPECT_EQ(got[0].text, "Hello there, ça va?");
    EXPECT_TRUE(s.reads("chatInputTextField", "text "));
    EXPECT_EQ(s.seen.keyEvents(), keysBefore) << "keys of the chat box reached the server";

    // A press on the desktop closes the box and gives it the keys back.
    int cx = 0, cy = 0;
    ASSERT_TRUE(uitest::pressPoint(*s.app, "desktopKeyboard", cx, cy));
    ASSERT_TRUE(uitest::xdotool(s.x, "mousemove --window " + std::to_string(s.window) + " " +
                                         std::to_string(cx) + " " + std::to_string(cy) +
                                         " click 1"));
    ASSERT_TRUE(s.gone("chatDialog")) << "the box stayed open";

    // The server's message asks for the box.
    s.seen.post([](auto& p) { p.extensionMsg(kChat, serverMessage("Ann", "Are you there?")); });
    ASSERT_TRUE(s.control("chatDialog")) << "a server message did not open the box";
  }
}

}  // namespace
