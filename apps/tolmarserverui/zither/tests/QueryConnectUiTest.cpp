// The accept-connection process ("-QueryConnectApp") as the server starts
// it, the qtmserver double sending "start" and "cancel" and recording each
// "result"; the dialog answered through the process's command link.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ServerUiRun.h"

namespace {

using namespace serveruitest;

std::string u16(uint16_t v) { return std::string{char(v >> 8), char(v & 0xff)}; }
std::string u32(uint32_t v) {
  return std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}
std::string str8(const std::string& s) { return std::string(1, char(s.size())) + s; }

std::string startPayload(const std::string& name, const std::string& kind, uint16_t timeout,
                         const std::string& message, const std::string& permissions,
                         bool offerViewOnly) {
  return str8(name) + str8(kind) + u16(timeout) + u32(uint32_t(message.size())) + message +
         str8(permissions) + std::string(1, char(offerViewOnly ? 1 : 0));
}

struct Result {
  uint32_t number = 0;
  std::string permissions;
  int byUser = -1;
};

std::vector<Result> results(const ServerRun& run) {
  std::vector<Result> out;
  for (const Fields& f : run.records()) {
    if (f.size() < 3 || f[0] != "recv" || f[1] != "result") continue;
    const std::string& h = f[2];
    Result r;
    r.number = uint32_t(std::stoul(h.substr(0, 8), nullptr, 16));
    const size_t len = std::stoul(h.substr(8, 2), nullptr, 16);
    for (size_t i = 0; i < len; i++)
      r.permissions += char(std::stoul(h.substr(10 + 2 * i, 2), nullptr, 16));
    r.byUser = int(std::stoul(h.substr(10 + 2 * len, 2), nullptr, 16));
    out.push_back(r);
  }
  return out;
}

constexpr const char* kButtons = "Query.dlglay.btnLyt.";
constexpr const char* kText = "Query.dlglay.iconlay.vlay.";
constexpr const char* kTitle = "Tessaly Server - Connection Request";

class QueryRun {
 public:
  QueryRun(uitest::XServer& x, const std::vector<std::string>& env = {}) : run_(x, true, env) {
    run_.server().set("server.query", "1");
    run_.start("user", "Log=*:stderr:100");
    // The double's control socket, which takes the test's messages.
    waitFor(
        loop_, [&] { return uitest::socketListens(run_.server().dir() + "/server.ctl"); },
        "the double's control socket");
    link_.open(run_.runDir() + "/qtmserverui-user-qc.MuiComms");
  }
  ServerRun& run() { return run_; }
  io::FdSelectManager& loop() { return loop_; }
  std::string command(const std::string& line) { return link_.command(line); }
  bool start(const std::string& name, const std::string& kind, uint16_t timeout,
             const std::string& message, const std::string& permissions, bool offerViewOnly) {
    return run_.command("raw\tstart\t" + hex(startPayload(name, kind, timeout, message, permissions,
                                                          offerViewOnly)));
  }
  bool shown() { return command("state Query").find("shown 1") != std::string::npos; }
  bool waitShown(bool shown) {
    return uitest::waitUntil([&] { return this->shown() == shown; }, 30000);
  }
  std::string label(const std::string& element) {
    const std::string state = command("state " + std::string(kText) + element);
    const size_t at = state.find("label ");
    return at == std::string::npos ? "" : state.substr(at + 6, state.find('\n', at) - at - 6);
  }
  bool waitResults(size_t n) {
    return waitFor(
        loop_, [&] { return results(run_).size() == n; }, ("result " + std::to_string(n)).c_str());
  }

 private:
  ServerRun run_;
  io::FdSelectManager loop_{true};
  uitest::MuiLink link_;
};

struct AnswerCase {
  const char* what;
  uint16_t timeout;
  const char* timeoutPermissions;
  bool offerViewOnly;
  const char* action;  // a link command, "" to let the countdown run out
  const char* granted;
  int byUser;
};

TEST(QueryConnect, EachAnswerGivesItsResult) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  QueryRun q(x);
  const std::string b = kButtons;
  const AnswerCase cases[] = {
      {"accept", 600, "", true, "click Query.dlglay.btnLyt.accept", "f", 1},
      {"view-only", 600, "", true, "click Query.dlglay.btnLyt.view", "v", 1},
      {"reject", 600, "f", true, "click Query.dlglay.btnLyt.reject", "", 1},
      // The close control gives the time-out's answer, as the sentence says.
      {"close control", 600, "f", false, "close Query", "f", 0},
      {"countdown", 2, "", false, "", "", 0},
  };
  uint32_t number = 0;
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    uitest::progress("case %s", c.what);
    ASSERT_TRUE(q.start("alice", "Standard", c.timeout, "", c.timeoutPermissions, c.offerViewOnly));
    ASSERT_TRUE(q.waitShown(true)) << "the dialog never showed";
    EXPECT_NE(q.command("state " + b + "view").find(c.offerViewOnly ? "shown 1" : "shown 0"),
              std::string::npos);
    const std::string sentence = q.label("text2");
    EXPECT_NE(
        sentence.find(std::string("within the next ") + std::to_string(c.timeout) + " seconds"),
        std::string::npos)
        << sentence;
    EXPECT_NE(sentence.find(*c.timeoutPermissions ? "will be accepted." : "will be rejected."),
              std::string::npos)
        << sentence;
    if (*c.action) {
      EXPECT_EQ(q.command(c.action), "1");
    } else {
      // It counts down once a second.
      EXPECT_TRUE(uitest::waitUntil(
          [&] { return q.label("text2").find("next 1 seconds") != std::string::npos; }, 5000))
          << q.label("text2");
    }
    ASSERT_TRUE(q.waitResults(number + 1));
    const Result r = results(q.run()).back();
    EXPECT_EQ(r.number, number);
    EXPECT_EQ(r.permissions, c.granted);
    EXPECT_EQ(r.byUser, c.byUser);
    EXPECT_TRUE(q.waitShown(false));
    number++;
  }

  // The server withdraws a request: no result, and its number is used up.
  uitest::progress("cancel");
  ASSERT_TRUE(q.start("bob", "Standard", 600, "", "", true));
  ASSERT_TRUE(q.waitShown(true));
  ASSERT_TRUE(q.run().command("raw\tcancel\t"));
  ASSERT_TRUE(q.waitShown(false));
  // A cancel with nothing shown changes nothing.
  ASSERT_TRUE(q.run().command("raw\tcancel\t"));
  ASSERT_TRUE(q.start("carol", "Standard", 600, "", "", true));
  ASSERT_TRUE(q.waitShown(true));
  EXPECT_EQ(q.command("click " + b + "accept"), "1");
  ASSERT_TRUE(q.waitResults(number + 1));
  EXPECT_EQ(results(q.run()).back().number, number + 1);

  // A message above 4096 bytes is skipped; the channel goes on.
  uitest::progress("oversize message");
  ASSERT_TRUE(q.start("dave", "Standard", 600, std::string(4097, 'm'), "", true));
  ASSERT_TRUE(q.start("erin", "Guest", 600, "", "", true));
  ASSERT_TRUE(q.waitShown(true));
  EXPECT_EQ(q.label("text1"), "<b>A guest user is requesting remote access to your computer.</b>");
  EXPECT_EQ(q.command("click " + b + "reject"), "1");
  ASSERT_TRUE(q.waitResults(number + 2));
  EXPECT_FALSE(q.run().ended());
}

struct PromptCase {
  const char* name;
  const char* kind;
  const char* prompt;
};

TEST(QueryConnect, PromptsShowTheViewerAsText) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  QueryRun q(x);
  const PromptCase cases[] = {
      {"root", "Admin", "An administrator is requesting remote access to your computer."},
      {"v", "ViewOnly", "A view-only user is requesting remote access to your computer."},
      {"i", "InputOnly", "An input-only user is requesting remote access to your computer."},
      {"Guest Name", "Guest", "A guest user is requesting remote access to your computer."},
      {"anon", "Anonymous", "An anonymous user is requesting remote access to your computer."},
      {"", "Standard", "An anonymous user is requesting remote access to your computer."},
      {"alice", "admin", "User &quot;alice&quot; is requesting remote access to your computer."},
      // Markup in the name shows as typed.
      {"<b>M&amp;</b>", "Standard",
       "User &quot;&lt;b&gt;M&amp;amp;&lt;/b&gt;&quot; is requesting remote access to your "
       "computer."},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(q.start(c.name, c.kind, 600, "", "", false));
    ASSERT_TRUE(uitest::waitUntil(
        [&] { return q.shown() && q.label("text1") == std::string("<b>") + c.prompt + "</b>"; },
        10000))
        << q.label("text1");
  }
  // The message is text too, and the scroll area shows only with one.
  EXPECT_NE(q.command("state " + std::string(kText) + "scroll").find("shown 0"), std::string::npos);
  ASSERT_TRUE(q.start("alice", "Standard", 600, "<i>hi</i> & bye", "", false));
  ASSERT_TRUE(uitest::waitUntil(
      [&] {
        return q.command("state " + std::string(kText) + "scroll").find("shown 1") !=
               std::string::npos;
      },
      10000));
  EXPECT_EQ(q.label("scroll.textcustom"), "&lt;i&gt;hi&lt;/i&gt; &amp; bye")
      << q.command("state " + std::string(kText) + "scroll.textcustom") << q.label("text1")
      << q.run().output();
}

TEST(QueryConnect, TheDialogInBothThemes) {
  for (bool dark : {false, true}) {
    const char* theme = dark ? "dark" : "light";
    SCOPED_TRACE(theme);
    uitest::XServer x;
    ASSERT_TRUE(x.ok());
    QueryRun q(x, {dark ? "GTK_THEME=Adwaita:dark" : "GTK_THEME=Adwaita"});
    std::string message;
    for (int i = 0; i < 12; i++)
      message += "Line " + std::to_string(i + 1) +
                 " of a long message from the server, which scrolls in its own area.\n";
    ASSERT_TRUE(q.start("<b>Mallory</b>", "Standard", 30, message, "", true));
    ASSERT_TRUE(q.waitShown(true));
    unsigned long window = 0;
    ASSERT_TRUE(uitest::waitUntil(
        [&] { return (window = uitest::findWindowNamed(x.display(), kTitle)) != 0; }, 20000))
        << "no window titled " << kTitle;
    EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0);
    EXPECT_EQ(q.command("checklayout Query"), "");
    EXPECT_TRUE(uitest::saveWindowPng(
        x.display(), window,
        std::string(QTM_SCREENSHOT_DIR) + "/serverui-queryconnect-" + theme + ".png"));
    EXPECT_EQ(q.command("click " + std::string(kButtons) + "accept"), "1");
    ASSERT_TRUE(q.waitResults(1));
  }
}

// A window of the test's own where a person is typing when a request comes:
// it counts the keys that reach it.
class TypingTarget {
 public:
  explicit TypingTarget(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 400, 300, 0, 0, 0xffffff);
    XStoreName(d_, window_, "Typing target");
    XSelectInput(d_, window_, KeyPressMask);
    XMapWindow(d_, window_);
    XSync(d_, False);
  }
  ~TypingTarget() {
    if (!d_) return;
    XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
  }
  TypingTarget(const TypingTarget&) = delete;
  TypingTarget& operator=(const TypingTarget&) = delete;

  unsigned long window() const { return window_; }
  int keys() {
    if (!d_) return 0;
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      keys_ += e.type == KeyPress;
    }
    return keys_;
  }
  // The window manager's stacking order, bottom first.
  std::vector<unsigned long> stacking() {
    std::vector<unsigned long> out;
    if (!d_) return out;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_),
                           XInternAtom(d_, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && format == 32) {
      auto* ids = reinterpret_cast<unsigned long*>(data);
      out.assign(ids, ids + n);
    }
    if (data) XFree(data);
    return out;
  }

 private:
  Display* d_;
  Window window_ = 0;
  int keys_ = 0;
};

unsigned long activeWindow(const uitest::XServer& x) {
  std::string out;
  const std::string file = uitest::testLogDir() + "/active." + std::to_string(::getpid());
  if (uitest::runProgram({"sh", "-c", "exec xdotool getactivewindow >" + file},
                         {"DISPLAY=" + x.display()}) != 0)
    return 0;
  return std::strtoul(readFile(file).c_str(), nullptr, 10);
}

// Someone types into another window (spaces and Returns among the letters)
// while a viewer asks to connect: the dialog comes to the front, the keys go
// on reaching the window they were meant for, and nothing is answered. Only
// a deliberate step answers: with the dialog activated, Return and space
// still do nothing; Tabs into its buttons and then space do.
TEST(QueryConnect, TypingMeantForAnotherWindowNeverAnswers) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  QueryRun q(x);
  TypingTarget target(x.display());
  ASSERT_NE(target.window(), 0u);
  ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(target.window())));
  ASSERT_EQ(activeWindow(x), target.window());

  std::string text;
  for (int i = 0; i < 30; i++) text += "yes y \n";
  const pid_t typist =
      uitest::spawn({"xdotool", "type", "--delay", "25", text}, {"DISPLAY=" + x.display()});
  ASSERT_GT(typist, 0);
  ASSERT_TRUE(uitest::waitUntil([&] { return target.keys() > 10; }, 20000))
      << "the typing never reached its window";
  ASSERT_TRUE(q.start("mallory", "Standard", 600, "", "", true));
  // Typing that answered may hide the dialog before it is seen shown.
  ASSERT_TRUE(uitest::waitUntil([&] { return q.shown() || !results(q.run()).empty(); }, 30000))
      << "the dialog never showed";
  ASSERT_TRUE(results(q.run()).empty())
      << "typing answered the request: \"" << results(q.run()).front().permissions << '"';
  unsigned long dialog = 0;
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return (dialog = uitest::findWindowNamed(x.display(), kTitle)) != 0; }, 20000))
      << "no window titled " << kTitle;
  // A second request while the first shows brings the dialog forward
  // again, without the keyboard either.
  ASSERT_TRUE(q.start("trudy", "Standard", 600, "", "", true));
  ASSERT_TRUE(uitest::waitUntil(
      [&] {
        return q.label("text1").find("trudy") != std::string::npos || !results(q.run()).empty();
      },
      20000))
      << "the second request never showed";
  const int before = target.keys();
  int status = 0;
  ASSERT_TRUE(uitest::waitUntil([&] { return uitest::reaped(typist, status); }, 30000))
      << "the typing never ended";
  EXPECT_GT(target.keys(), before + 20) << "the keys stopped reaching the window they were for";
  EXPECT_EQ(activeWindow(x), target.window());
  EXPECT_TRUE(results(q.run()).empty())
      << "typing answered the request: " << results(q.run()).front().permissions;
  EXPECT_TRUE(q.shown());
  // In front of the window that keeps the keyboard.
  const std::vector<unsigned long> order = target.stacking();
  const auto dialogAt = std::find(order.begin(), order.end(), dialog);
  const auto targetAt = std::find(order.begin(), order.end(), target.window());
  ASSERT_TRUE(dialogAt != order.end() && targetAt != order.end());
  EXPECT_GT(dialogAt - order.begin(), targetAt - order.begin()) << "the dialog is behind";

  // Activated, the dialog has no default button and no button with the focus.
  ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(dialog)));
  // Two Tabs reach the second button, Reject, and Return presses it. Had the
  // first Return or space answered (a default button, or a button focused
  // from the start), the first answer would be another one.
  ASSERT_TRUE(uitest::xdotool(x, "key --delay 100 Return space Tab Tab Return"));
  ASSERT_TRUE(q.waitResults(1));
  const Result r = results(q.run()).back();
  EXPECT_EQ(r.permissions, "") << "not the second button's answer";
  EXPECT_EQ(r.byUser, 1);
}

// "-dummy": a made-up request at once on standard input, and the process
// ends after the first answer.
TEST(QueryConnect, TheMadeUpRequestEndsWithItsAnswer) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  ServerRun run(x, true);
  // Standard input stays open while the answer is given: a FIFO opened for
  // reading and writing never reaches its end.
  const std::string fifo = run.home() + "/stdin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = run.outputPath("dummy");
  const pid_t pid =
      uitest::spawn({"/bin/sh", "-c", "exec \"$0\" -QueryConnectApp user -dummy <>\"$1\"",
                     serverUiProgram(), fifo},
                    run.env(), -1, out);
  ASSERT_GT(pid, 0);
  uitest::MuiLink link;
  ASSERT_TRUE(link.open(run.runDir() + "/qtmserverui-user-qc.MuiComms")) << readFile(out);
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return link.command("state Query").find("shown 1") != std::string::npos; }, 20000));
  const std::string state = link.command("state " + std::string(kText) + "text1");
  EXPECT_NE(state.find("User &quot;A N Other&quot;"), std::string::npos) << state;
  const std::string message = link.command("state " + std::string(kText) + "scroll.textcustom");
  EXPECT_NE(message.find("label This is a message\n"), std::string::npos) << message;
  EXPECT_EQ(link.command("click " + std::string(kButtons) + "view"), "1");
  int status = -1;
  EXPECT_TRUE(uitest::waitUntil([&] { return uitest::reaped(pid, status); }, 20000))
      << readFile(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
