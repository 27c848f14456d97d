// A session's clipboard and another watcher of the clipboard in one
// process: each hears the copies of other programs (xclip here), never what
// the other one wrote.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SessionClipboard.h"
#include "UiSession.h"
#include "Xclip.h"
#include "ui/gtk/ClipboardManager.h"

namespace {

using Texts = std::vector<std::string>;

struct Watcher : ui::ClipboardManager::Callback {
  void clipboardChanged(int length, const char* text) override {
    got.push_back(text ? std::string(text, static_cast<size_t>(length)) : "<none>");
  }
  Texts got;
};

TEST(SharedClipboard, TheSessionAndAnotherWatcherEachSeeOnlyOtherProgramsCopies) {
  ASSERT_TRUE(uitest::inProcessServer().ok()) << "no X server for the test";
  Texts sent;
  host::SessionClipboard session(
      [&sent](int32_t length, const char* text) { sent.emplace_back(text, length); });
  Watcher watcher;
  ui::ClipboardManager dialog(&watcher, true);
  dialog.setWatching(true);

  // Each step ends with a copy by xclip that both must hear: what they were
  // going to hear before it has arrived by then.
  auto copyAndAwait = [&](const std::string& text) {
    ASSERT_TRUE(uitest::xclipCopy(text)) << "xclip could not copy";
    ASSERT_TRUE(uitest::iterateUntil([&] {
      return !sent.empty() && sent.back() == text && !watcher.got.empty() &&
             watcher.got.back() == text;
    })) << "the copy of \""
        << text << "\" did not reach both";
  };
  copyAndAwait("copied elsewhere");

  // The server's text becomes the local clipboard: not a copy for anyone.
  session.setText("from the server");
  EXPECT_EQ(uitest::xclipPaste(), "from the server");
  EXPECT_EQ(session.text(), "from the server");
  copyAndAwait("second copy");

  // The other watcher writes: the session does not send it.
  dialog.setText("from a dialog");
  EXPECT_EQ(uitest::xclipPaste(), "from a dialog");
  copyAndAwait("third copy");

  EXPECT_EQ(sent, (Texts{"copied elsewhere", "second copy", "third copy"}));
  EXPECT_EQ(watcher.got, (Texts{"copied elsewhere", "second copy", "third copy"}));
}

// Text the clipboard held before a connection goes to its server once when
// the connection is up, as a copy would; again to the next connection. A
// start while the owner's answer is still on its way sends the text once it
// arrives, and a write of the server's text before then sends nothing.
TEST(SharedClipboard, EachNewConnectionGetsTheTextOnceAtItsStart) {
  ASSERT_TRUE(uitest::inProcessServer().ok()) << "no X server for the test";
  ASSERT_TRUE(uitest::xclipCopy("held before")) << "xclip could not copy";
  ui::ClipboardManager probe(nullptr, false);
  ASSERT_TRUE(uitest::iterateUntil([&] { return probe.getText() == "held before"; }))
      << "the clipboard's text did not arrive";
  Texts sent;
  host::SessionClipboard session(
      [&sent](int32_t length, const char* text) { sent.emplace_back(text, length); });
  EXPECT_EQ(sent, Texts{});
  session.sessionStarted();
  EXPECT_EQ(sent, Texts{"held before"});
  session.sessionStarted();
  EXPECT_EQ(sent, (Texts{"held before", "held before"}));

  // A copy by xclip with this loop still, then turned until the owner
  // change is seen: its text has been asked for and is not here yet.
  auto copyUnseen = [&](const std::string& text) {
    const uint64_t before = ui::ClipboardManager::changeCount();
    ASSERT_EQ(
        std::system(
            ("printf %s '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1").c_str()),
        0)
        << "xclip could not copy";
    ASSERT_TRUE(uitest::iterateUntil([&] { return ui::ClipboardManager::changeCount() > before; }))
        << "the copy of \"" << text << "\" was not seen";
  };
  auto markAndAwait = [&](const std::string& text) {
    ASSERT_TRUE(uitest::xclipCopy(text)) << "xclip could not copy";
    ASSERT_TRUE(uitest::iterateUntil([&] { return !sent.empty() && sent.back() == text; }))
        << "the copy of \"" << text << "\" was not sent";
  };
  copyUnseen("copied at the start");
  session.sessionStarted();
  EXPECT_EQ(sent.size(), 2u);
  // Waited for before the next copy: a newer copy while xclip is still to
  // answer (a busy machine) rightly sends the newer text instead.
  ASSERT_TRUE(uitest::iterateUntil([&] { return sent.size() > 2; }))
      << "the text copied at the start was not sent once it arrived";
  markAndAwait("marker");
  EXPECT_EQ(sent, (Texts{"held before", "held before", "copied at the start", "marker"}));

  copyUnseen("replaced");
  session.sessionStarted();
  session.setText("from the server");
  markAndAwait("second marker");
  EXPECT_EQ(sent, (Texts{"held before", "held before", "copied at the start", "marker",
                         "second marker"}));
}

// The server's own text is not sent back when a connection starts again
// (a reconnection): the server may have copied something newer meanwhile,
// which it would lose. A copy made here since goes to every new connection.
TEST(SharedClipboard, TheServersOwnTextIsNotSentBackToANewConnection) {
  ASSERT_TRUE(uitest::inProcessServer().ok()) << "no X server for the test";
  Texts sent;
  host::SessionClipboard session(
      [&sent](int32_t length, const char* text) { sent.emplace_back(text, length); });
  session.setText("the server's text");
  ASSERT_EQ(uitest::xclipPaste(), "the server's text");
  session.sessionStarted();
  EXPECT_EQ(sent, Texts{});

  ASSERT_TRUE(uitest::xclipCopy("copied here")) << "xclip could not copy";
  ASSERT_TRUE(uitest::iterateUntil([&] { return !sent.empty(); }))
      << "the copy of \"copied here\" was not sent";
  session.sessionStarted();
  EXPECT_EQ(sent, (Texts{"copied here", "copied here"}));
}

}  // namespace
