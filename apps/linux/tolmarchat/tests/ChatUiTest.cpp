// The chat window: its page on its own in this process (escaped texts read
// back by script, nothing runs, nothing navigates), and qtmchat as
// qtmserverui starts it for the qtmserver double, typed into with xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChatPage.h"
#include "ChatTestSupport.h"
#include "OptionsDialog.h"
#include "ServerDouble.h"
#include "ShownWindow.h"
#include "StatusMenuPeer.h"
#include "UiSession.h"
#include "chat/ChatParams.h"
#include "chat/ChatScript.h"
#include "mui/MuAboutDialog.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/gtk/MuiGtk.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/XmlConfig/XmlConfig.h"

namespace {

using Fields = std::vector<std::string>;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string programIn(const char* name) {
  char buf[PATH_MAX];
  const std::string rel = std::string(QTM_SERVERUI_DIR) + "/" + name;
  return ::realpath(rel.c_str(), buf) ? std::string(buf) : rel;
}

// The page's answer to a script, with the loop turning meanwhile.
std::string evaluate(tolmarchat::ChatPage& page, const std::string& script) {
  bool done = false;
  std::string result;
  page.evaluate(script, [&](const std::string& r) {
    result = r;
    done = true;
  });
  EXPECT_TRUE(uitest::iterateUntil([&] { return done; }, 20000)) << "no answer to " << script;
  return result;
}

TEST(ChatPage, EscapedTextsShowAsWrittenAndNothingRuns) {
  ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  tolmarchat::ChatPage page;
  gtk_container_add(GTK_CONTAINER(window), page.widget());
  gtk_widget_show_all(window);
  uitest::progress("waiting for the page");
  ASSERT_TRUE(uitest::iterateUntil([&] { return page.loaded(); }, 30000)) << "the page to load";

  const std::string cases[] = {
      "say \"hi\"",
      "it's",
      "back\\slash \\n \\' \\\\",
      "a < b > c",
      "fish & chips &amp; &lt;",
      "two\nlines",
      "</script><script>window.ran=1</script>",
      "<img src=x onerror=\"window.ran=1\">",
      "<a href=\"http://127.0.0.1:1/\">link</a>",
      "'); window.ran=1; ('",
      "line\xE2\x80\xA8separator and J\xC3\xB6rg",
  };
  int n = 0;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string key = "key " + text + " " + std::to_string(n++);
    page.run(chat::addMessageScript(key, text, text, {160, 0, 0}));
    // The newest message's name and text, as the page shows them.
    EXPECT_EQ(
        evaluate(page, "document.querySelector('#log').lastChild.querySelector('.text').innerText"),
        text);
    EXPECT_EQ(
        evaluate(page,
                 "document.querySelector('#log').lastChild.querySelector('.name').textContent"),
        text);
    // The key still finds its name.
    page.run(chat::setColourScript(key, {0, 160, 0}));
    EXPECT_EQ(
        evaluate(page,
                 "document.querySelector('#log').lastChild.querySelector('.name').dataset.colour"),
        "#00a000");
    page.run(chat::addTimeScript(text, {160, 160, 80}));
    EXPECT_EQ(evaluate(page, "document.querySelector('#log').lastChild.innerText"), text);
  }
  EXPECT_EQ(evaluate(page, "String(window.ran)"), "undefined");
  EXPECT_EQ(evaluate(page, "String(document.querySelectorAll('img, script, a').length)"), "0");
  // Scripts cannot take the view elsewhere either.
  // (A link made by script stands for one that escaping let through.)
  evaluate(page,
           "var a = document.createElement('a'); a.href = 'http://127.0.0.1:1/'; "
           "document.body.appendChild(a); a.click(); a.remove(); 'clicked'");
  uitest::iterateUntil([] { return false; }, 1500);
  EXPECT_EQ(evaluate(page, "location.href"), "about:blank");
  // Any load after the page's own is refused, whoever asks for it.
  webkit_web_view_load_uri(page.view(), "http://127.0.0.1:1/");
  ASSERT_TRUE(uitest::iterateUntil([&] { return page.navigationsRefused() > 0; }, 20000))
      << "the navigation to be refused";
  uitest::iterateUntil([] { return false; }, 500);
  EXPECT_EQ(evaluate(page, "location.href"), "about:blank");
  EXPECT_EQ(evaluate(page, "String(document.querySelectorAll('.msg').length)"),
            std::to_string(std::size(cases)));
  gtk_widget_destroy(window);
}

// The settings as qtmserverui sends them, and what OK hands on.
struct Options : tolmarchat::OptionsDialog::Callback {
  plat::Configuration received{"ServerUi"};
  int accepted = 0;
  std::string edited, before;
  Options() {
    const plat::String doc =
        plat::XmlConfig::toXml(*plat::Configuration::global(), false, false, nullptr);
    plat::XmlConfig::fromXml(received, doc.c_str(), nullptr);
  }
  void optionsAccepted(const plat::Configuration& e, const plat::Configuration& b) override {
    accepted++;
    edited = e.get("ChatExpiryLimit")->getValueStr().c_str();
    before = b.get("ChatExpiryLimit")->getValueStr().c_str();
  }
};

bool enabled(mui::MuElement* e) { return e && e->isEnabled(); }

TEST(ChatOptions, EditsTheHistorySettings) {
  ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
  muitest::dialogLoop();
  mui::installGtkFactories();
  Options o;
  tolmarchat::OptionsDialog d(&o, nullptr);
  d.show(o.received);
  ASSERT_TRUE(muitest::showActive(d.dialog()));
  mui::MuEdit* count = d.countEdit();
  mui::MuChoice* unit = d.unitChoice();
  ASSERT_TRUE(count && unit);
  EXPECT_STREQ(count->text(), "90");
  EXPECT_EQ(unit->value(), 0);

  // 500 messages, OK: the new document holds 500messages, the old 90days.
  ASSERT_TRUE(unit->runCommand("select", "1"));
  ASSERT_TRUE(count->runCommand("settext", "500"));
  EXPECT_STREQ(d.edited().get("ChatExpiryLimit")->getValueStr().c_str(), "500messages");
  ASSERT_TRUE(d.buttonBar()->button(mui::MuButtonBar::kOk, nullptr)->runCommand("click", nullptr));
  EXPECT_EQ(o.accepted, 1);
  EXPECT_EQ(o.edited, "500messages");
  EXPECT_EQ(o.before, "90days");
  EXPECT_FALSE(d.dialog()->isShown());

  // Cancel hands on nothing and puts the edits back.
  d.show(o.received);
  ASSERT_TRUE(count->runCommand("settext", "7"));
  ASSERT_TRUE(
      d.buttonBar()->button(mui::MuButtonBar::kCancel, nullptr)->runCommand("click", nullptr));
  EXPECT_EQ(o.accepted, 1);
  EXPECT_STREQ(d.edited().get("ChatExpiryLimit")->getValueStr().c_str(), "90days");

  // Without history kept, its file and limit wait.
  d.show(o.received);
  ASSERT_TRUE(d.keepCheck()->runCommand("click", "0"));
  EXPECT_FALSE(enabled(d.browseButton()));
  EXPECT_FALSE(enabled(count));
  EXPECT_FALSE(enabled(unit));
  ASSERT_TRUE(d.keepCheck()->runCommand("click", "1"));
  EXPECT_TRUE(enabled(count));
  ASSERT_TRUE(
      d.buttonBar()->button(mui::MuButtonBar::kCancel, nullptr)->runCommand("click", nullptr));

  // Held by a policy: its check box is disabled.
  o.received.set("KeepChatHistory", "1", plat::kPriorityPolicy);
  d.show(o.received);
  EXPECT_TRUE(d.keepCheck()->isLocked());
  EXPECT_FALSE(d.keepCheck()->runCommand("click", "0"));
  ASSERT_TRUE(
      d.buttonBar()->button(mui::MuButtonBar::kCancel, nullptr)->runCommand("click", nullptr));
}

// The menu's About: the toolkit's dialog, named after the server's image,
// which this program may lack.
TEST(ChatOptions, TheAboutDialogShows) {
  ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
  muitest::dialogLoop();
  mui::installGtkFactories();
  if (!os::isAppNameSet()) os::setAppName("qtmchat-user");
  mui::MuAboutDialog about(nullptr, nullptr, "qtmserver");
  ASSERT_TRUE(muitest::showActive(about.dialog()));
  about.dialog()->setShown(false);
  muitest::settle(200);
}

TEST(ChatOptions, TheDialogInBothThemes) {
  ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
  muitest::dialogLoop();
  mui::installGtkFactories();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    muitest::settle(300);
    Options o;
    tolmarchat::OptionsDialog d(&o, nullptr);
    d.show(o.received);
    ASSERT_TRUE(muitest::showActive(d.dialog()));
    EXPECT_GT(uitest::waitForDrawing(muitest::displayName(), muitest::xidOf(d.dialog())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(muitest::displayName(), muitest::xidOf(d.dialog()),
                                      std::string(QTM_SCREENSHOT_DIR) + "/qtmchat-options-" +
                                          (dark ? "dark" : "light") + ".png"));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// qtmserverui under the double, with qtmchat beside it; the programs' logs
// and the history in a home of the run's own.
class ChatRun {
 public:
  ChatRun(const uitest::XServer& x, const std::vector<std::string>& extraEnv)
      : env_(uitest::appEnvironment(x.display(), home_.path(), false)) {
    env_.insert(env_.end(), extraEnv.begin(), extraEnv.end());
    logs_ = home_.path() + "/logs";
    ::mkdir(logs_.c_str(), 0700);
    history_ = home_.path() + "/chat-history.xml";
    const std::string config = uitest::profileFolderFor(home_.path()) + "/config.d";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/qtmserverui-user")
        << "LogDir=" << logs_ << "\nChatLogFile=" << history_ << "\n";
    std::ofstream(config + "/qtmchat-user") << "LogDir=" << logs_ << "\nLog=*:file:100\n";
  }
  ~ChatRun() { stop(); }

  void start(const std::vector<std::string>& sends) {
    double_.set("server.program", programIn("qtmserverui"));
    double_.set("server.mode", "user");
    double_.set("server.args", "Log=*:file:100");
    int n = 1;
    for (const std::string& s : sends) double_.set("server.send." + std::to_string(n++), s);
    output_ = uitest::testLogDir() + "/chat-server." + std::to_string(::getpid()) + ".log";
    pid_ = uitest::spawn({double_.program(), "-server"}, env_, -1, output_);
    ASSERT_GT(pid_, 0);
    uitest::progress("the double started qtmserverui (pid %d)", pid_);
  }
  void stop() {
    if (pid_ > 0) uitest::stopProcess(pid_);
    pid_ = -1;
  }
  bool ended() {
    int status = 0;
    if (pid_ > 0 && uitest::reaped(pid_, status)) pid_ = -1;
    return pid_ < 0;
  }
  bool command(const std::string& line) { return double_.peerCommand(line, "server"); }
  // The messages qtmserverui wrote to the server: name and payload.
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Fields& f : double_.received("server"))
      if (f.size() >= 2 && f[0] == "recv")
        out.emplace_back(f[1], f.size() >= 3 ? qtmserverdouble::fromHex(f[2]) : "");
    return out;
  }
  int sentCount(const std::string& name, const std::string& payload) const {
    int n = 0;
    for (const auto& [m, p] : sent()) n += m == name && p == payload;
    return n;
  }
  std::string chatLog() const { return readFile(logs_ + "/qtmchat-user.log"); }
  std::string serverUiLog() const { return readFile(logs_ + "/qtmserverui-user.log"); }
  const std::string& history() const { return history_; }
  std::string diagnostics() const {
    return "qtmserverui:\n" + serverUiLog().substr(0, 6000) + "\nqtmchat:\n" +
           chatLog().substr(0, 6000) + "\ndouble:\n" + readFile(output_).substr(0, 3000);
  }

 private:
  uitest::TempDir home_;
  std::vector<std::string> env_;
  std::string logs_;
  std::string history_;
  qtmtest::ServerDouble double_;
  std::string output_;
  pid_t pid_ = -1;
};

using chattest::s32;
using chattest::s8;
std::string raw(const std::string& name, const std::string& payload) {
  return "raw\t" + name + "\t" + qtmserverdouble::toHex(payload);
}
std::string chatMsg(const std::string& user, const std::string& endpoint, const std::string& text) {
  return raw("ChatMsg", s8(user) + s8(endpoint) + s32(text));
}

bool waitFor(const std::function<bool()>& done, const char* what, int limitMs = 40000) {
  uitest::progress("waiting for %s", what);
  const bool ok = uitest::waitUntil(done, limitMs);
  EXPECT_TRUE(ok) << "waited in vain for " << what;
  return ok;
}

// Whether qtmchat's test build has logged a page text (it logs one after
// each message) that holds all the texts at once.
bool pageShows(const ChatRun& run, const std::vector<std::string>& texts) {
  const std::string log = run.chatLog();
  size_t at = 0;
  while ((at = log.find("Page text: ", at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    bool all = true;
    for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
    if (all) return true;
    at++;
  }
  return false;
}

unsigned long chatWindow(const uitest::XServer& x) {
  return uitest::findWindowNamed(x.display(), "Tolmar Server - Chat", true);
}

TEST(Chat, TheLocalUserAndAViewerChatThroughTheStatusMenu) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ChatRun run(x, {});
  run.start({raw("ChatConn", std::string("\x01", 1) + s8("CORP\\alice") + s8("10.1.2.3::5900")),
             raw("ChatStart", ""),
             chatMsg("CORP\\alice", "10.1.2.3::5900", "Hello from <alice> & co")});

  // The viewer's message shows in the window.
  unsigned long wid = 0;
  ASSERT_TRUE(waitFor([&] { return (wid = chatWindow(x)) != 0; }, "the chat window"))
      << run.diagnostics();
  ASSERT_TRUE(waitFor([&] { return pageShows(run, {"alice Hello from <alice> & co"}); },
                      "alice's message in the page"))
      << run.diagnostics();
  ASSERT_TRUE(waitFor([&] { return run.sentCount("ChatRunning", std::string("\x01", 1)) == 1; },
                      "ChatRunning 1"));

  // The local user types a message: it reaches the server and the page.
  uitest::xdotool(x, "windowactivate --sync " + std::to_string(wid));
  ASSERT_TRUE(uitest::xdotool(x, "type --delay 20 'hi from here'"));
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(waitFor(
      [&] { return run.sentCount("ChatMsg", s8("root") + s8("") + s32("hi from here")) == 1; },
      "the typed message at the server"))
      << run.diagnostics();
  ASSERT_TRUE(waitFor([&] { return pageShows(run, {"root (Local) hi from here"}); },
                      "the typed message in the page"))
      << run.diagnostics();

  // A screenshot of the conversation.
  run.command(chatMsg("bob@laptop", "10.1.2.4::5900", "Two lines:\nfirst, then second"));
  ASSERT_TRUE(waitFor([&] { return pageShows(run, {"bob Two lines:"}); }, "bob's message"));
  uitest::waitForDrawing(x.display(), wid, 800);
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), wid,
                                    std::string(QTM_SCREENSHOT_DIR) + "/qtmchat-light.png"));

  // In the background, three messages: counted on the title, with the
  // urgency hint; back in front, the count goes and the server hears so.
  const int focused = run.sentCount("ChatFocus", std::string("\x01", 1));
  const int unfocused = run.sentCount("ChatFocus", std::string("\x00", 1));
  ASSERT_TRUE(uitest::xdotool(x, "windowminimize --sync " + std::to_string(wid)));
  ASSERT_TRUE(
      waitFor([&] { return run.sentCount("ChatFocus", std::string("\x00", 1)) > unfocused; },
              "ChatFocus 0"));
  for (const char* text : {"one", "two", "three"})
    ASSERT_TRUE(run.command(chatMsg("bob@laptop", "10.1.2.4::5900", text)));
  ASSERT_TRUE(
      waitFor([&] { return run.chatLog().find("Unread: 3") != std::string::npos; }, "three unread"))
      << run.diagnostics();
  ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(wid)));
  ASSERT_TRUE(waitFor([&] { return run.sentCount("ChatFocus", std::string("\x01", 1)) > focused; },
                      "ChatFocus 1"));
  ASSERT_TRUE(waitFor(
      [&] {
        const std::string log = run.chatLog();
        return log.rfind("Unread: 0") != std::string::npos &&
               log.rfind("Unread: 0") > log.find("Unread: 3");
      },
      "the count to go"));

  // Closed: qtmserverui saves the history and tells the server.
  uitest::xdotool(x, "windowactivate --sync " + std::to_string(wid));
  ASSERT_TRUE(uitest::xdotool(x, "key alt+F4"));
  ASSERT_TRUE(waitFor([&] { return run.sentCount("ChatRunning", std::string("\x00", 1)) == 1; },
                      "ChatRunning 0"))
      << run.diagnostics();
  const std::string saved = readFile(run.history());
  EXPECT_NE(saved.find("hi from here"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Hello from &lt;alice&gt; &amp; co"), std::string::npos) << saved;
  struct stat st {};
  ASSERT_EQ(::stat(run.history().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Opened again: the whole history, with what came while it was closed.
  ASSERT_TRUE(run.command(chatMsg("CORP\\alice", "10.1.2.3::5900", "while closed")));
  ASSERT_TRUE(run.command(raw("ChatStart", "")));
  ASSERT_TRUE(waitFor(
      [&] {
        return pageShows(
            run, {"Hello from <alice> & co", "hi from here", "first, then second", "while closed"});
      },
      "the history in the new window"))
      << run.diagnostics();

  // The server goes: the messages since the window closed are saved too.
  ASSERT_TRUE(run.command(chatMsg("CORP\\alice", "10.1.2.3::5900", "last words")));
  ASSERT_TRUE(waitFor([&] { return pageShows(run, {"last words"}); }, "the last message"));
  ASSERT_TRUE(run.command("drop"));
  ASSERT_TRUE(waitFor([&] { return run.ended(); }, "the double to end"));
  ASSERT_TRUE(
      waitFor([&] { return readFile(run.history()).find("last words") != std::string::npos; },
              "the last message in the history file"))
      << readFile(run.history()) << run.diagnostics();
}

// The window in the dark theme, with a history loaded from the file.
TEST(Chat, DarkTheme) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ChatRun run(x, {"GTK_THEME=Adwaita:dark"});
  run.start({raw("ChatConn", std::string("\x01", 1) + s8("CORP\\alice") + s8("10.1.2.3::5900")),
             raw("ChatConn", std::string("\x01", 1) + s8("bob@laptop") + s8("10.1.2.4::5900")),
             raw("ChatStart", ""), chatMsg("CORP\\alice", "10.1.2.3::5900", "Is the report ready?"),
             chatMsg("bob@laptop", "10.1.2.4::5900", "Two lines:\nfirst, then second")});
  unsigned long wid = 0;
  ASSERT_TRUE(waitFor([&] { return (wid = chatWindow(x)) != 0; }, "the chat window"))
      << run.diagnostics();
  ASSERT_TRUE(waitFor([&] { return pageShows(run, {"first, then second"}); }, "the messages"))
      << run.diagnostics();
  uitest::xdotool(x, "windowactivate --sync " + std::to_string(wid));
  ASSERT_TRUE(uitest::xdotool(x, "type --delay 20 'Nearly, give me ten minutes'"));
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(waitFor([&] { return pageShows(run, {"Nearly, give me ten minutes"}); },
                      "the typed message"));
  uitest::waitForDrawing(x.display(), wid, 800);
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), wid,
                                    std::string(QTM_SCREENSHOT_DIR) + "/qtmchat-dark.png"));
}

}  // namespace
