// The accept-connection process's core on headless dialogs: its prompts and
// countdown sentence, and the "start", "cancel" and "result" exchange with a
// server played here on raw frames; and the disconnect actions' commands.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "BridgePeer.h"
#include "IoTestLoop.h"
#include "loc/Localize.h"
#include "mui/MuDialog.h"
#include "mui/Mui.h"
#include "os/NamedPipe.h"
#include "smisc/QueryConnectApp.h"
#include "smisc/SuiDisconnectAction.h"

namespace {

using smisc::QueryConnectDialog;
using suibridgetest::Peer;

class QueryConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mui::installHeadlessFactories();
    loc::Localize::instance().reload();
  }
};

std::string u16(uint16_t v) { return std::string{char(v >> 8), char(v & 0xff)}; }
std::string u32(uint32_t v) {
  return std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}
std::string str8(const std::string& s) { return std::string(1, char(s.size())) + s; }
std::string start(const std::string& name, const std::string& kind, uint16_t timeout,
                  const std::string& message, const std::string& permissions, bool view) {
  return str8(name) + str8(kind) + u16(timeout) + u32(uint32_t(message.size())) + message +
         str8(permissions) + std::string(1, char(view ? 1 : 0));
}
std::string result(uint32_t number, const std::string& permissions, bool byUser) {
  return u32(number) + str8(permissions) + std::string(1, char(byUser ? 1 : 0));
}

TEST_F(QueryConnectTest, ThePromptNamesTheKindOrTheUserAsText) {
  const struct {
    const char* name;
    const char* kind;
    const char* text;
  } cases[] = {
      {"root", "Admin", "An administrator is requesting remote access to your computer."},
      {"x", "ViewOnly", "A view-only user is requesting remote access to your computer."},
      {"x", "InputOnly", "An input-only user is requesting remote access to your computer."},
      {"Gus", "Guest", "A guest user is requesting remote access to your computer."},
      {"x", "Anonymous", "An anonymous user is requesting remote access to your computer."},
      {"", "Standard", "An anonymous user is requesting remote access to your computer."},
      // Kinds count case.
      {"al", "guest", "User &quot;al&quot; is requesting remote access to your computer."},
      {"<i>x</i>&", "",
       "User &quot;&lt;i&gt;x&lt;/i&gt;&amp;&quot; is requesting remote access to your computer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(QueryConnectDialog::promptMarkup(c.name, c.kind),
              std::string("<b>") + c.text + "</b>");
  }
}

TEST_F(QueryConnectTest, TheCountdownSentenceSaysWhatTheTimeOutGives) {
  EXPECT_EQ(QueryConnectDialog::consequence(30, ""),
            "If you do nothing within the next 30 seconds then the request will be rejected.");
  EXPECT_EQ(QueryConnectDialog::consequence(5, "f"),
            "If you do nothing within the next 5 seconds then the request will be accepted.");
  const struct {
    int64_t left;
    int32_t seconds;
  } rounding[] = {{30000, 30}, {1499, 1}, {1500, 2}, {499, 0}, {0, 0}, {-700, -1}};
  for (const auto& r : rounding)
    EXPECT_EQ(QueryConnectDialog::remainingSeconds(100000 + r.left, 100000), r.seconds) << r.left;
}

class QueryConnectAppTest : public QueryConnectTest {
 protected:
  void SetUp() override {
    QueryConnectTest::SetUp();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    server_ = std::make_unique<Peer>(fds[0]);
    app_ = std::make_unique<smisc::QueryConnectApp>(os::ioFromFd(fds[1]), false,
                                                    [this](int code) { stopped_ = code; });
  }
  void TearDown() override {
    app_.reset();
    server_.reset();
  }
  bool press(const char* button) {
    mui::MuElement* e =
        app_->dialog().dialog()->findElement((std::string("dlglay.btnLyt.") + button).c_str());
    return e && e->runCommand("click", nullptr);
  }
  bool waitFor(const std::function<bool()>& done, const char* what) {
    const bool ok = io::test::runUntil(loop_, done);
    EXPECT_TRUE(ok) << "waited for " << what;
    return ok;
  }

  io::FdSelectManager loop_{true};
  std::unique_ptr<Peer> server_;
  std::unique_ptr<smisc::QueryConnectApp> app_;
  int stopped_ = -1;
};

TEST_F(QueryConnectAppTest, AStartSplitAtEveryByteShowsTheRequestAndTheAnswersFollow) {
  // Each request cut into one-byte frames written one byte at a time, with
  // further messages after it that must all arrive.
  const std::string first = start("alice", "Standard", 600, "<i>hi</i> & bye", "d", true);
  server_->send("start", first, 1, 1, &loop_);
  ASSERT_TRUE(waitFor([&] { return app_->dialog().isShown(); }, "the first request"));
  EXPECT_TRUE(app_->dialog().dialog()->findElement("dlglay.btnLyt.view")->isShown());
  EXPECT_NE(std::string(app_->dialog()
                            .dialog()
                            ->findElement("dlglay.iconlay.vlay.scroll.textcustom")
                            ->describe()
                            .c_str())
                .find("label &lt;i&gt;hi&lt;/i&gt; &amp; bye\n"),
            std::string::npos);
  ASSERT_TRUE(press("accept"));
  ASSERT_TRUE(waitFor([&] { return server_->count("result") == 1; }, "the first result"));
  EXPECT_EQ(server_->got.back().second, result(0, "f", true));
  EXPECT_FALSE(app_->dialog().isShown());

  // Cancelled, and a cancel with nothing shown: the next answer is number 2.
  server_->send("start", start("bob", "Guest", 600, "", "", false), 3, 2, &loop_);
  server_->send("cancel", "");
  server_->send("cancel", "");
  server_->send("start", start("carol", "Admin", 600, "", "f", false));
  ASSERT_TRUE(waitFor(
      [&] {
        return app_->dialog().isShown() &&
               std::string(app_->dialog()
                               .dialog()
                               ->findElement("dlglay.iconlay.vlay.text1")
                               ->describe()
                               .c_str())
                       .find("administrator") != std::string::npos;
      },
      "the third request"));
  EXPECT_FALSE(app_->dialog().dialog()->findElement("dlglay.btnLyt.view")->isShown());
  ASSERT_TRUE(app_->dialog().dialog()->close());
  ASSERT_TRUE(waitFor([&] { return server_->count("result") == 2; }, "the close's result"));
  EXPECT_EQ(server_->got.back().second, result(2, "f", false));

  // A message above 4096 bytes is skipped whole; the channel goes on.
  server_->send("start", start("dave", "", 600, std::string(4097, 'x'), "", true), 1000);
  server_->send("start", start("erin", "", 600, std::string(4096, 'y'), "", true), 1000, 700,
                &loop_);
  ASSERT_TRUE(waitFor([&] { return app_->dialog().isShown(); }, "the request after it"));
  ASSERT_TRUE(press("view"));
  ASSERT_TRUE(waitFor([&] { return server_->count("result") == 3; }, "the view-only result"));
  EXPECT_EQ(server_->got.back().second, result(3, "v", true));
  ASSERT_TRUE(waitFor([&] { return app_->dialog().isShown() == false; }, "the dialog hidden"));
  EXPECT_FALSE(server_->closed);
  EXPECT_EQ(stopped_, -1) << "a request from the server does not end the process";

  // The server's channel ending ends the loop with 0.
  server_->close();
  ASSERT_TRUE(waitFor([&] { return stopped_ == 0; }, "the loop to stop"));
}

// A message that arrives whole is read in place from the stream's window.
TEST_F(QueryConnectAppTest, ALaterRequestShowsItsOwnMessage) {
  const auto message = [&] {
    return std::string(app_->dialog()
                           .dialog()
                           ->findElement("dlglay.iconlay.vlay.scroll.textcustom")
                           ->describe()
                           .c_str());
  };
  server_->send("start", start("alice", "Standard", 600, "", "", true));
  server_->send("start", start("bob", "Standard", 600, "second", "", true));
  ASSERT_TRUE(waitFor([&] { return message().find("label second\n") != std::string::npos; },
                      "the second message"))
      << message();
}

TEST_F(QueryConnectAppTest, RejectGrantsNothing) {
  server_->send("start", start("alice", "Standard", 600, "", "f", true));
  ASSERT_TRUE(waitFor([&] { return app_->dialog().isShown(); }, "the request"));
  ASSERT_TRUE(press("reject"));
  ASSERT_TRUE(waitFor([&] { return server_->count("result") == 1; }, "the result"));
  EXPECT_EQ(server_->got.back().second, result(0, "", true));
}

TEST(SuiDisconnectAction, EachActionHasItsCommandsAndOthersNone) {
  using C = std::vector<smisc::SuiDisconnectAction::Command>;
  EXPECT_EQ(smisc::SuiDisconnectAction::commandsFor("Lock"),
            (C{{"loginctl", "lock-session"}, {"xdg-screensaver", "lock"}}));
  EXPECT_EQ(smisc::SuiDisconnectAction::commandsFor("lOcK"),
            smisc::SuiDisconnectAction::commandsFor("Lock"));
  EXPECT_EQ(smisc::SuiDisconnectAction::commandsFor("startscreensaver"),
            (C{{"xdg-screensaver", "activate"}, {"xset", "s", "activate"}}));
  for (const char* other : {"", "Logout", "Lock ", "StartScreensaverNow"})
    EXPECT_TRUE(smisc::SuiDisconnectAction::commandsFor(other).empty()) << other;
}

}  // namespace
