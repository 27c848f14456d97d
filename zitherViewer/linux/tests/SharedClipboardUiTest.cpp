// A session's clipboard and another watcher of the clipboard in one
// process: each hears the copies of other programs (xclip here), never what
// the other one wrote.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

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

}  // namespace
