// A server that asks by interactive text, end to end: qtmconnect shows its
// forms in the session window, the answers are typed with xdotool, and the
// scripted version-5 server checks what arrives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IntTextFixtures.h"
#include "ScriptedRfbServer.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using inttexttest::IntTextServer;
using qvauthtest::Answer;
using qvauthtest::Answers;
using qvauthtest::Prompt;
using qvauthtest::PromptElement;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

using uitest::waitUntil;
using uitest::xdotool;

Prompt credentials() {
  return {{PromptElement::message("hello", "Sign in to the office"),
           PromptElement::edit("username", "User name:", true, "you@office"),
           PromptElement::edit("pw", "Password:", false),
           PromptElement::check("remember", "Remember this computer", false)},
          "!(username='')&!(pw='')",
          0};
}

Prompt oneTimeCode() {
  return {
      {PromptElement::message("sent", "We sent you a code."),
       PromptElement::edit("code", "One-time code:", true, "6 digits"),
       PromptElement::choice("via", "Send the next code by", {"text message", "e-mail"}, false, 0)},
      "!(code='')",
      1};
}

// qtmconnect against the scripted version-5 server, up to the first form.
struct PromptRun {
  uitest::XServer x{true};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
  IntTextServer intText;
  std::unique_ptr<uitest::AppRun> app;

  // check: the server's decision on the answers; none accepts any.
  PromptRun(std::vector<Prompt> prompts, std::vector<std::string> env = {},
            std::function<bool(const std::vector<Answers>&)> check = {}) {
    if (!x.ok()) return;
    intText.prompts = std::move(prompts);
    intText.check = std::move(check);
    server.run([this](Peer& peer) {
      try {
        intText.serve(peer);
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
    // A small viewer key keeps its first-run generation short.
    app = std::make_unique<uitest::AppRun>(
        x,
        uitest::AppOptions{true,
                           {"127.0.0.1::" + std::to_string(server.port()), "RsaModulusBits=1024"},
                           std::move(env)});
  }
  ~PromptRun() {
    if (app) app->stop();
    server.wait();
  }

  std::string state(const std::string& key) { return app->linkCommand("state " + key, 5000); }
  bool shown(const std::string& key, bool wanted = true) {
    return waitUntil([&] { return state(key).rfind(wanted ? "shown 1" : "shown 0", 0) == 0; },
                     60000);
  }
  bool click(const std::string& key) {
    return waitUntil([&] { return app->linkCommand("click " + key) == "1\n\n"; }, 30000);
  }
  // The server's new identity is accepted, then its form shows.
  void awaitForm(const char* firstKey) {
    // A command sent before the page listens gets no answer, and the link
    // would take every later answer for that one's: the first goes once the
    // page has drawn its window.
    const unsigned long window = app->waitForWindow();
    ASSERT_NE(window, 0u) << app->log();
    ASSERT_TRUE(waitUntil([&] { return uitest::differentPixels(x.display(), window) > 0; }));
    ASSERT_TRUE(shown("identityDialog")) << app->log();
    ASSERT_TRUE(click("authScreenContinueButton"));
    ASSERT_TRUE(shown("interactiveTextWindow")) << app->log();
    ASSERT_TRUE(shown(firstKey)) << app->log();
  }
  // A real click in the middle of a keyed field, then the text typed.
  bool type(const std::string& key, const std::string& text) {
    return uitest::clickThenType(*app, x, key, "type --delay 40 '" + text + "'");
  }
  void screenshot(const char* name) {
    const unsigned long window = app->waitForWindow();
    ASSERT_NE(window, 0u);
    // The dialog's opening transition ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                      std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
  }
  // The field shows the whole text (never a secret's: the link withholds it).
  bool hasText(const std::string& key, const std::string& text) {
    return waitUntil([&] { return state(key).find("text " + text + "\n") != std::string::npos; },
                     30000);
  }
  bool enabled(const std::string& key, bool wanted) {
    return waitUntil(
        [&] { return state(key).find(wanted ? "enabled 1" : "enabled 0") != std::string::npos; });
  }
};

// What the server received, for a failure's message.
std::string answerText(PromptRun& run) {
  run.server.wait(1000);
  std::string out;
  for (const Answers& form : run.intText.answers) {
    for (const auto& [name, a] : form)
      out += name + "=" + (a.type == 3 ? a.s : std::to_string(a.type == 1 ? a.b : a.n)) + " ";
    out += "\n";
  }
  return out;
}

TEST(InteractiveTextPrompt, UserNameAndPasswordThenACodeLetTheUserIn) {
  PromptRun run({credentials(), oneTimeCode()}, {}, [](const std::vector<Answers>& answers) {
    return answers.size() == 2 && answers[0].at("username") == Answer::string("alice") &&
           answers[0].at("pw") == Answer::string("Sesame-9Q") &&
           answers[1].at("code") == Answer::string("424242") &&
           answers[1].at("via") == Answer::number(1);
  });
  ASSERT_TRUE(run.x.ok());
  run.awaitForm("interactiveEdit_username");
  if (::testing::Test::HasFatalFailure()) return;
  // Sign in waits for the server's rule: both texts given.
  EXPECT_TRUE(run.enabled("interactiveTextSignInButton", false));
  // The password first, then back to the user name by keyboard: keys keep
  // their order, where a click may overtake keys still on their way, so a
  // whole user name means a whole password too.
  ASSERT_TRUE(run.type("interactiveEdit_pw", "Sesame-9Q"));
  ASSERT_TRUE(xdotool(run.x, "key shift+Tab shift+Tab type --delay 40 alice"));
  ASSERT_TRUE(run.hasText("interactiveEdit_username", "alice"))
      << run.state("interactiveEdit_username");
  // The password never reaches the test link.
  EXPECT_EQ(run.state("interactiveEdit_pw").find("Sesame"), std::string::npos);
  ASSERT_TRUE(run.enabled("interactiveTextSignInButton", true)) << run.app->log();
  run.screenshot("interactive-text-light");
  ASSERT_TRUE(run.click("interactiveTextSignInButton"));

  // The second form: a code, and a choice changed from its preselection.
  ASSERT_TRUE(run.shown("interactiveEdit_code"))
      << run.intText.endedEarly << " / " << run.server.error() << "\n"
      << run.app->log();
  ASSERT_TRUE(run.type("interactiveEdit_code", "424242"));
  ASSERT_TRUE(run.hasText("interactiveEdit_code", "424242")) << run.state("interactiveEdit_code");
  ASSERT_TRUE(run.click("interactiveChoice_via"));
  ASSERT_TRUE(run.shown("interactiveChoice_via_1"));
  run.screenshot("interactive-text-choice-light");
  ASSERT_TRUE(run.click("interactiveChoice_via_1"));
  EXPECT_TRUE(waitUntil([&] {
    return run.state("interactiveChoiceText_via").find("label e-mail\n") != std::string::npos;
  })) << run.state("interactiveChoiceText_via");
  ASSERT_TRUE(run.enabled("interactiveTextSignInButton", true));
  ASSERT_TRUE(run.click("interactiveTextSignInButton"));
  ASSERT_TRUE(waitUntil([&] { return run.intText.opened.load(); }))
      << answerText(run) << run.app->log();
  EXPECT_TRUE(run.shown("interactiveTextWindow", false));
  const std::string log = run.app->log();
  EXPECT_EQ(log.find("Sesame-9Q"), std::string::npos) << "the password reached the log";
  EXPECT_EQ(log.find("424242"), std::string::npos) << "the code reached the log";
}

TEST(InteractiveTextPrompt, CancelEndsTheConnection) {
  PromptRun run({credentials()}, {"GTK_THEME=Adwaita:dark"});
  ASSERT_TRUE(run.x.ok());
  run.awaitForm("interactiveEdit_username");
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run.type("interactiveEdit_username", "bob"));
  EXPECT_TRUE(run.hasText("interactiveEdit_username", "bob"));
  run.screenshot("interactive-text-dark");
  // The process may end before it answers the click.
  run.app->linkCommand("click interactiveTextCancelButton");
  ASSERT_TRUE(run.app->waitForLog("[AuthCancelled] Authentication cancelled", 30000))
      << run.app->log();
  // The user's own refusal needs no explanation: the process ends.
  const int status = run.app->waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.app->log();
  EXPECT_TRUE(run.server.wait());
  EXPECT_FALSE(run.intText.opened);
  EXPECT_TRUE(run.intText.answers.empty());
}

// The keyboard alone: the form opens with the empty user name focused, Tab
// goes on past its eye to the password, Return is Sign in.
TEST(InteractiveTextPrompt, TheKeyboardAloneSignsIn) {
  PromptRun run({credentials()}, {}, [](const std::vector<Answers>& answers) {
    return answers.size() == 1 && answers[0].at("username") == Answer::string("alice") &&
           answers[0].at("pw") == Answer::string("Sesame-9Q");
  });
  ASSERT_TRUE(run.x.ok());
  run.awaitForm("interactiveEdit_username");
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(xdotool(run.x, "type --delay 40 alice"));
  ASSERT_TRUE(run.hasText("interactiveEdit_username", "alice"))
      << run.state("interactiveEdit_username");
  ASSERT_TRUE(xdotool(run.x, "key Tab Tab type --delay 40 Sesame-9Q"));
  ASSERT_TRUE(run.enabled("interactiveTextSignInButton", true)) << run.app->log();
  ASSERT_TRUE(xdotool(run.x, "key Return"));
  ASSERT_TRUE(waitUntil([&] { return run.intText.opened.load(); }))
      << answerText(run) << run.app->log();
  EXPECT_TRUE(run.shown("interactiveTextWindow", false));
}

// Escape is Cancel: the process ends quietly, nothing answered.
TEST(InteractiveTextPrompt, EscapeCancels) {
  PromptRun run({credentials()});
  ASSERT_TRUE(run.x.ok());
  run.awaitForm("interactiveEdit_username");
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(xdotool(run.x, "key Escape"));
  ASSERT_TRUE(run.app->waitForLog("[AuthCancelled] Authentication cancelled", 30000))
      << run.app->log();
  const int status = run.app->waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.app->log();
  EXPECT_TRUE(run.intText.answers.empty());
}

// A notice to confirm: its text shows as the server wrote it, markup
// characters and all, and confirming it lets the user in.
TEST(InteractiveTextPrompt, AConfirmedNoticeGoesOnAndShowsItsTextAsWritten) {
  PromptRun run({{{PromptElement::message("notice", "<b>x</b>")}, "", 0}});
  ASSERT_TRUE(run.x.ok());
  run.awaitForm("interactiveMessage_notice");
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_NE(run.state("interactiveMessage_notice").find("label <b>x</b>\n"), std::string::npos)
      << run.state("interactiveMessage_notice");
  ASSERT_TRUE(run.click("interactiveTextSignInButton"));
  ASSERT_TRUE(waitUntil([&] { return run.intText.opened.load(); })) << run.app->log();
  ASSERT_EQ(run.intText.answers.size(), 1u);
  EXPECT_TRUE(run.intText.answers[0].empty());
}

}  // namespace
