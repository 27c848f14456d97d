// The agent's keyboard against a real X server (Xvfb, one per test) under
// several layouts. The oracle is xev in a UTF-8 locale with Xlib's input
// method: the text each KeyPress gives (XmbLookupString; dead keys are
// filtered and their composition comes back as a key of its own), its
// keysym and modifier state, and each KeyRelease.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AgentLinkDouble.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "ServerDouble.h"
#include "TestAppIdentity.h"
#include "XServer.h"
#include "io/FdManager.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/Utf8.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/Keysym.h"
#include "svr/SDisplay.h"
#include "svr/SServerAgent.h"

namespace {

int run(const std::string& command, const std::string& display) {
  return system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::strtoul(h.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

// Runs xev over the whole screen and reads its key events as lines:
// "press <keycode> <keysym> <state> <text in hex>", "filtered <keycode>" and
// "release <keycode>".
class KeyRecorder {
 public:
  explicit KeyRecorder(const std::string& display) : display_(display) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (dup2(fds[1], 1) < 0) _exit(127);
      setenv("DISPLAY", display.c_str(), 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execlp("xev", "xev", "-event", "keyboard", "-event", "structure", "-geometry", "320x240+0+0",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~KeyRecorder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  // Reads what arrived.
  void poll() {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      partial_.append(buf, size_t(n));
      size_t nl;
      while ((nl = partial_.find('\n')) != std::string::npos) {
        parse(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
      }
    }
  }
  // Once the window shows, the pointer goes over it, which gives it the
  // keyboard.
  bool waitReady() {
    for (int i = 0; i < 200 && !mapped_; i++) {
      poll();
      usleep(50000);
    }
    if (!mapped_) return false;
    if (system(("DISPLAY=" + display_ + " xdotool mousemove 100 100").c_str()) != 0) return false;
    for (int i = 0; i < 200 && !focused_; i++) {
      poll();
      usleep(50000);
    }
    return focused_;
  }
  // The text of every press since the last clear.
  std::string text() {
    poll();
    std::string out;
    for (const std::string& l : lines) {
      if (l.rfind("press ", 0) != 0) continue;
      const size_t sp = l.rfind(' ');
      out += unhex(l.substr(sp + 1));
    }
    return out;
  }
  // "press" lines as "<keysym> <state>", "release" lines as they are.
  std::vector<std::string> events(bool withReleases) {
    poll();
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      char kind[16];
      unsigned code = 0, state = 0;
      unsigned long keysym = 0;
      if (sscanf(l.c_str(), "%15s %u %lx %x", kind, &code, &keysym, &state) == 4 &&
          strcmp(kind, "press") == 0) {
        char b[40];
        snprintf(b, sizeof b, "%lx %x", keysym, state);
        out.push_back(b);
      } else if (withReleases && l.rfind("release", 0) == 0) {
        out.push_back(l);
      }
    }
    return out;
  }
  void clear() {
    poll();
    lines.clear();
  }
  std::vector<std::string> lines;

 private:
  // One line of xev's output; a key event's line is made when its last
  // line ("XFilterEvent returns") comes.
  void parse(const std::string& l) {
    if (l.rfind("MapNotify", 0) == 0) mapped_ = true;
    if (l.rfind("KeymapNotify", 0) == 0) focused_ = true;
    if (l.rfind("KeyPress", 0) == 0 || l.rfind("KeyRelease", 0) == 0) {
      press_ = l[3] == 'P';
      state_ = 0;
      code_ = 0;
      keysym_ = 0;
      text_.clear();
      return;
    }
    unsigned state = 0, code = 0;
    unsigned long keysym = 0;
    if (sscanf(l.c_str(), " state 0x%x, keycode %u (keysym 0x%lx", &state, &code, &keysym) == 3) {
      state_ = state;
      code_ = code;
      keysym_ = keysym;
      return;
    }
    const size_t mb = l.find("XmbLookupString gives ");
    if (mb != std::string::npos) {
      const size_t open = l.find('(', mb), close = l.find(')', mb);
      if (open != std::string::npos && close != std::string::npos) {
        std::string h;
        for (char c : l.substr(open + 1, close - open - 1))
          if (c != ' ') h += c;
        text_ = h;
      }
      return;
    }
    const size_t fe = l.find("XFilterEvent returns: ");
    if (fe == std::string::npos) return;
    const bool filtered = l.find("True", fe) != std::string::npos;
    if (!press_) {
      lines.push_back("release " + std::to_string(code_));
    } else if (filtered) {
      lines.push_back("filtered " + std::to_string(code_));
    } else {
      char line[160];
      snprintf(line, sizeof line, "press %u %lx %x %s", code_, keysym_, state_, text_.c_str());
      lines.push_back(line);
    }
  }

  std::string display_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string partial_;
  bool mapped_ = false;
  bool focused_ = false;
  bool press_ = false;
  unsigned state_ = 0;
  unsigned code_ = 0;
  unsigned long keysym_ = 0;
  std::string text_;
};

class NullServer : public svr::SServer {
 public:
  void setPixelBuffer(rfb::FullFramePixelBuffer*) override {}
  void setColourMapEntries(int, int) override {}
  void serverCutText(int32_t, const char*) override {}
  void bell() override {}
  bool isUpdateRequested() override { return false; }
  void desktopFailure(const plat::Exception&) override {}
  void closeClients(const rfb::ConnClose&) override {}
  void fbUpdate(const rfb::UpdateInfo&) override {}
  void setCursorImage(const rfb::Cursor*) override {}
  void setCursorPos(plat::Point) override {}
  void localInput() override {}
  void setBlankRegion(const rfb::Region&) override {}
};

class NullCallback : public svr::SDisplay::Callback, public svr::SServerAgent::Callback {
 public:
  void monitorsUpdated(const plat::MonitorList&, const char*, const char*) override {}
  void clientCutText(int32_t, const char*) override {}
  void desktopStateChanged(svr::SServerAgent*, bool) override {}
  void serverClosed(svr::SServerAgent*) override { closed = true; }
  bool closed = false;
};

std::vector<uint32_t> codePoints(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (uint32_t k : rfb::utf8ToKeysyms(utf8.c_str(), nullptr, false, false))
    out.push_back(rfb::keysymToUcs(k));
  return out;
}

std::string printableAscii() {
  std::string s;
  for (char c = 0x20; c < 0x7F; c++) s += c;
  return s;
}

// The whole core keymap, to see that borrowed key codes were given back.
std::vector<KeySym> coreKeymap(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  int minCode = 0, maxCode = 0, per = 0;
  XDisplayKeycodes(dpy, &minCode, &maxCode);
  KeySym* syms = XGetKeyboardMapping(dpy, KeyCode(minCode), maxCode - minCode + 1, &per);
  std::vector<KeySym> out(syms, syms + size_t(maxCode - minCode + 1) * size_t(per));
  XFree(syms);
  XCloseDisplay(dpy);
  return out;
}

// The server double types the text over "Server" as a viewer's keys: a
// press and a release for each character.
struct LayoutCase {
  const char* layout;  // setxkbmap's arguments
  const char* accented;
};

class TypedThroughTheDouble : public testing::TestWithParam<LayoutCase> {};

TEST_P(TypedThroughTheDouble, everyPrintableAsciiCharacterAndTheAccentedLettersArriveAsTyped) {
  const LayoutCase& c = GetParam();
  plattest::TestAppIdentity identity("qtmskeyboard");
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  ASSERT_EQ(run(std::string("setxkbmap ") + c.layout, x.display()), 0) << c.layout;
  KeyRecorder recorder(x.display());
  ASSERT_TRUE(recorder.waitReady()) << "waited for xev's window to have the keyboard";

  const std::string text = std::string(c.accented) + printableAscii();
  qtmtest::ServerDouble sd;
  int n = 1;
  for (uint32_t cp : codePoints(text)) {
    const std::string ks = std::to_string(rfb::ucsToKeysym(cp));
    sd.set("agentLink.step." + std::to_string(n++), "key " + ks + " 1");
    sd.set("agentLink.step." + std::to_string(n++), "key " + ks + " 0");
  }
  plat::Configuration::global()->set("CaptureMethod", "1", plat::kPriorityPreference);
  io::FdSelectManager loop;
  NullCallback callback;
  svr::SDisplay display(&callback, x.display().c_str());
  svr::SServerAgent agent(&callback, &display);
  const pid_t pid = svrtest::startAgentLinkDouble(sd.program(), agent);
  ASSERT_GT(pid, 0);
  int status = -1;
  const bool ended = io::test::runUntil(
      loop, [&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "waited for the double's steps";
  io::test::runUntil(loop, [&] { return callback.closed; });
  EXPECT_TRUE(io::test::runUntil(
      loop, [&] { return recorder.text().size() >= text.size(); }, 10000))
      << "waited for " << text.size() << " bytes of text; got \"" << recorder.text() << "\"";
  EXPECT_EQ(recorder.text(), text) << c.layout;
  plat::Configuration::global()->find("CaptureMethod")->unset(plat::kPriorityPreference);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TypedThroughTheDouble,
    testing::Values(LayoutCase{"us", ""}, LayoutCase{"de", "äöüÄÖÜß°§€µ"},
                    LayoutCase{"fr", "éèàçù€²µ"}, LayoutCase{"us -variant intl", "éáíóúüñçÉÄ"}),
    [](const testing::TestParamInfo<LayoutCase>& i) {
      return std::string(i.param.layout[0] == 'u' && i.param.layout[2] ? "usintl" : i.param.layout);
    });

// The desktop driven directly, for what needs a look between keys.
class Keyboard : public testing::Test {
 protected:
  void startOn(const char* layout) {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ASSERT_EQ(run(std::string("setxkbmap ") + layout, x.display()), 0) << layout;
    recorder = std::make_unique<KeyRecorder>(x.display());
    ASSERT_TRUE(recorder->waitReady()) << "waited for xev's window to have the keyboard";
    plat::Configuration::global()->set("CaptureMethod", "1", plat::kPriorityPreference);
    display.start(&server);
  }
  void TearDown() override {
    if (display.started()) display.stop();
    plat::Configuration::global()->find("CaptureMethod")->unset(plat::kPriorityPreference);
  }
  void type(const std::string& utf8) {
    for (uint32_t cp : codePoints(utf8)) {
      display.keyEvent(rfb::ucsToKeysym(cp), true);
      display.keyEvent(rfb::ucsToKeysym(cp), false);
    }
  }
  bool textArrives(const std::string& want) {
    return io::test::runUntil(
        loop, [&] { return recorder->text() == want; }, 10000);
  }

  plattest::TestAppIdentity identity{"qtmskeyboard"};
  uitest::XServer x{false, "320x240x24"};
  std::unique_ptr<KeyRecorder> recorder;
  io::FdSelectManager loop;
  NullServer server;
  NullCallback callback;
  svr::SDisplay display{&callback, x.display().c_str()};
};

TEST_F(Keyboard, charactersNoKeyTypesGoOnASpareKeyCodeThatIsGivenBack) {
  plat::test::LogCapture log("SKeyboard", 1000);
  startOn("us");
  const std::vector<KeySym> before = coreKeymap(x.display());
  // Each new mapping is let reach xev before the next: a client that has not
  // yet looked up one spare key when another is mapped may miss it (README).
  // xev reads the keymap at its first key: were "€" mapped while it did, it
  // could keep the map from before (seen on two loaded cores).
  type("a");
  ASSERT_TRUE(textArrives("a")) << "waited for \"a\", got \"" << recorder->text() << "\"";
  type("€");
  EXPECT_TRUE(textArrives("a€")) << "waited for \"a€\", got \"" << recorder->text() << "\"";
  type("жb");
  EXPECT_TRUE(textArrives("a€жb")) << "waited for \"a€жb\", got \"" << recorder->text() << "\"";
  // Given back a while after the last use.
  EXPECT_TRUE(io::test::runUntil(
      loop, [&] { return coreKeymap(x.display()) == before; }, 10000))
      << "waited for the keymap to be restored";
  // Neither a character with Control held nor a key the layout lacks can
  // be entered.
  display.keyEvent(XK_Control_L, true);
  type("ж");
  display.keyEvent(XK_Control_L, false);
  display.keyEvent(XK_F35, true);
  display.keyEvent(XK_F35, false);
  // And at once when the desktop stops.
  type("ж");
  EXPECT_TRUE(textArrives("a€жbж"));
  display.stop();
  EXPECT_EQ(coreKeymap(x.display()), before);
  // What was typed stays out of the log; a named key keeps its keysym.
  std::vector<std::string> keyLines;
  for (const std::string& text : log.textsFrom("SKeyboard"))
    if (text.rfind("Posted", 0) == 0 || text.rfind("Cannot", 0) == 0) keyLines.push_back(text);
  EXPECT_EQ(keyLines, (std::vector<std::string>{
                          "Posted fake keycode for keysym of a character",
                          "Posted fake keycode for keysym of a character",
                          "Cannot enter keysym of a character",
                          "Cannot enter keysym 0xffe0",
                          "Posted fake keycode for keysym of a character",
                      }));
}

// A new spare mapping settles on a timer, not in the agent's thread: the
// keys behind it wait, in order, and a viewer's flood waits in bounded
// memory. Past the bound presses go, but a release of a key pressed before
// still lets it go up.
TEST_F(Keyboard, keysBehindASettlingCharacterWaitInOrderAndAFloodIsBounded) {
  startOn("us");
  type("a");
  ASSERT_TRUE(textArrives("a")) << "waited for \"a\", got \"" << recorder->text() << "\"";
  svr::SKeyboard& keyboard = display.keyboard();
  type("\xd0\xb6");
  display.keyEvent(XK_Alt_L, true);
  const int flood = int(svr::SKeyboard::kMaxWaitingKeys);
  for (int i = 0; i < flood; i++) {
    display.keyEvent(XK_b, true);
    display.keyEvent(XK_b, false);
  }
  display.keyEvent(XK_Alt_L, false);
  EXPECT_GE(keyboard.waitingKeys(), svr::SKeyboard::kMaxWaitingKeys);
  EXPECT_LE(keyboard.waitingKeys(), svr::SKeyboard::kMaxWaitingKeys + 2);
  ASSERT_TRUE(io::test::runUntil(
      loop, [&] { return keyboard.waitingKeys() == 0; }, 10000))
      << "waited for the keys to be typed";
  const std::string bs((svr::SKeyboard::kMaxWaitingKeys - 1) / 2, 'b');
  EXPECT_TRUE(io::test::runUntil(
      loop, [&] { return recorder->text().size() >= 3 + bs.size(); }, 10000))
      << "waited for the b's, got " << recorder->text().size() << " bytes";
  const std::string text = recorder->text();
  EXPECT_EQ(text.substr(0, 3), "a\xd0\xb6");
  const size_t b = text.size() - 3;
  EXPECT_TRUE(b >= bs.size() && b <= bs.size() + 1 && text.find_first_not_of('b', 3) == text.npos)
      << b << " b's, then " << text.substr(3, 10);
  EXPECT_FALSE(keyboard.interpreter().isKeysymHeld(XK_Alt_L));
  // Typing goes on at once afterwards.
  type("c");
  EXPECT_TRUE(textArrives(text + "c")) << "got \"" << recorder->text().substr(text.size()) << "\"";
}

TEST_F(Keyboard, aDeadKeyLayoutTypesComposedLettersThroughItsDeadKeys) {
  startOn("us -variant intl");
  // The apostrophe key starts an acute accent.
  EXPECT_EQ(display.keyboard().tableEntry(48, 0), 0xFE51u);
  // é has a key of its own here (AltGr+e), and so have the spacing accents
  // (on the third and fourth levels); è, ê, ë and õ come through the dead
  // keys.
  const std::string want = "éèêëõ'\"`^~";
  type(want);
  EXPECT_TRUE(textArrives(want)) << "waited for \"" << want << "\", got \"" << recorder->text()
                                 << "\"";
  int filtered = 0;
  for (const std::string& l : recorder->lines) filtered += l.rfind("filtered", 0) == 0;
  // The input method takes each dead key and the key after it, and hands
  // the composed letter back as a key of its own.
  EXPECT_EQ(filtered, 2 * 4) << "a dead key for each of èêëõ";
}

TEST_F(Keyboard, aLayoutChangedMidSessionIsFollowed) {
  startOn("us");
  type("yz");
  ASSERT_TRUE(textArrives("yz"));
  ASSERT_EQ(run("setxkbmap de", x.display()), 0);
  // The key that makes y on us makes z on de.
  EXPECT_TRUE(io::test::runUntil(loop, [&] { return display.keyboard().tableEntry(29, 0) == 'z'; }))
      << "waited for the table of de";
  type("yzäß");
  EXPECT_TRUE(textArrives("yzyzäß")) << "got \"" << recorder->text() << "\"";
}

TEST_F(Keyboard, modifiersHeldByTheViewerReachTheClientAsHeldAndAreReleasedAtTheStop) {
  startOn("de");
  // Ctrl+C.
  display.keyEvent(0xFFE3, true);
  display.keyEvent('c', true);
  display.keyEvent('c', false);
  display.keyEvent(0xFFE3, false);
  // AltGr held, as an X viewer sends it, then as a Windows viewer does
  // (Control_L before Alt_R).
  display.keyEvent(0xFE03, true);
  display.keyEvent('@', true);
  display.keyEvent('@', false);
  display.keyEvent(0xFE03, false);
  display.keyEvent(0xFFE3, true);
  display.keyEvent(0xFFEA, true);
  display.keyEvent(0x20AC, true);
  display.keyEvent(0x20AC, false);
  display.keyEvent(0xFFEA, false);
  display.keyEvent(0xFFE3, false);
  // Meta_L is the left Command key: Super_L on X.
  display.keyEvent(0xFFE7, true);
  display.keyEvent(0xFFE7, false);
  // A media key goes to the key of its keysym.
  display.keyEvent(0x1008FF13, true);
  display.keyEvent(0x1008FF13, false);
  // An emoji with Control held is refused.
  display.keyEvent(0xFFE3, true);
  display.keyEvent(0x101F600, true);
  display.keyEvent(0x101F600, false);
  display.keyEvent(0xFFE3, false);
  const std::vector<std::string> want = {
      "ffe3 0",     "63 4",               // c with Control
      "fe03 0",     "40 80",              // @ with the third level (Mod5)
      "ffe3 0",     "fe03 0", "20ac 80",  // the Windows form: Control let go
      "ffeb 0",                           // Meta_L
      "1008ff13 0",                       // volume up
      "ffe3 0",                           // the emoji: nothing
  };
  EXPECT_TRUE(io::test::runUntil(
      loop, [&] { return recorder->events(false).size() >= want.size(); }, 10000))
      << "waited for " << want.size() << " presses";
  EXPECT_EQ(recorder->events(false), want);

  // Keys still held when the viewer goes are let go.
  recorder->clear();
  display.keyEvent(0xFFE1, true);
  display.keyEvent('A', true);
  EXPECT_TRUE(io::test::runUntil(loop, [&] { return recorder->events(false).size() >= 2; }));
  display.stop();
  EXPECT_TRUE(io::test::runUntil(loop, [&] {
    int releases = 0;
    for (const std::string& e : recorder->events(true)) releases += e.rfind("release", 0) == 0;
    return releases >= 2;
  })) << "waited for the releases of Shift and A";
}

// A Windows viewer's AltGr is Control_L then Alt_R, held around every
// character it types with AltGr down; where the right Alt key is AltGr, the
// characters of the first and second levels come out as they are, not from
// the fourth level (gb's Shift+AltGr+' is ˝ where @ was meant); where it
// is a plain Alt (us), AltGr holds neither Control nor Alt.
TEST(KeyboardAltGr, WindowsAltGrTypesTheCharactersOfEveryLevel) {
  struct Case {
    const char* layout;
    const char* text;  // level 1, level 2, level 3 characters
  };
  const Case cases[] = {
      {"us", "a\\@{}|~"},     {"us -variant intl", "a\\@{}|~é"},
      {"gb", "a\\#@{}|~¬€é"}, {"de", "z!@{}|~\\€"},
      {"fr", "a1@{}|~\\€"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    plattest::TestAppIdentity identity("qtmskeyboard");
    uitest::XServer x(false, "320x240x24");
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ASSERT_EQ(run(std::string("setxkbmap ") + c.layout, x.display()), 0);
    KeyRecorder recorder(x.display());
    ASSERT_TRUE(recorder.waitReady()) << "waited for xev's window to have the keyboard";
    plat::Configuration::global()->set("CaptureMethod", "1", plat::kPriorityPreference);
    io::FdSelectManager loop;
    NullServer server;
    NullCallback callback;
    svr::SDisplay display(&callback, x.display().c_str());
    display.start(&server);
    for (uint32_t cp : codePoints(c.text)) {
      display.keyEvent(0xFFE3, true);
      display.keyEvent(0xFFEA, true);
      display.keyEvent(rfb::ucsToKeysym(cp), true);
      display.keyEvent(rfb::ucsToKeysym(cp), false);
      display.keyEvent(0xFFEA, false);
      display.keyEvent(0xFFE3, false);
    }
    const std::string want = c.text;
    EXPECT_TRUE(io::test::runUntil(
        loop, [&] { return recorder.text().size() >= want.size(); }, 10000))
        << "waited for " << want.size() << " bytes; got \"" << recorder.text() << "\"";
    EXPECT_EQ(recorder.text(), want);
    // An application sees the characters, not Control or Alt shortcuts.
    for (const std::string& line : recorder.lines) {
      unsigned code = 0, state = 0;
      unsigned long keysym = 0;
      if (sscanf(line.c_str(), "press %u %lx %x", &code, &keysym, &state) == 3 &&
          !rfb::keysymIsModifier(uint32_t(keysym)))
        EXPECT_EQ(state & (ControlMask | Mod1Mask), 0u) << line;
    }
    display.stop();
    plat::Configuration::global()->find("CaptureMethod")->unset(plat::kPriorityPreference);
  }
}

// A dead key the layout has no key for is composed with the next key as
// the viewer's keyboard would: the composed letter, the accent alone before
// a space, the accent and the key where they make nothing together.
TEST_F(Keyboard, aDeadKeyTheLayoutLacksIsComposedWithTheNextKey) {
  startOn("us");
  const uint32_t deadCircumflex = 0xFE52, deadAcute = 0xFE51, deadDiaeresis = 0xFE57;
  struct Step {
    uint32_t dead, base;
    const char* makes;
  };
  // Each character is let reach xev before the next: two spare key codes
  // mapped at once may be missed (as above).
  const Step steps[] = {{deadCircumflex, 'e', "ê"},
                        {deadAcute, 'A', "Á"},
                        {deadCircumflex, ' ', "^"},
                        {deadDiaeresis, 'q', "\"q"}};
  std::string want;
  for (const Step& step : steps) {
    display.keyEvent(step.dead, true);
    display.keyEvent(step.dead, false);
    display.keyEvent(step.base, true);
    display.keyEvent(step.base, false);
    want += step.makes;
    EXPECT_TRUE(textArrives(want))
        << "waited for \"" << want << "\", got \"" << recorder->text() << "\"";
  }
}

// An accent a viewer typed just before the link ended is not put on the
// first letter the next link's viewer types.
TEST_F(Keyboard, anAccentLeftWaitingWhenTheLinkEndsIsForgotten) {
  startOn("us");
  display.keyEvent(0xFE51, true);
  display.keyEvent(0xFE51, false);
  display.stop();
  display.start(&server);
  type("e");
  EXPECT_TRUE(textArrives("e")) << "waited for \"e\", got \"" << recorder->text() << "\"";
}

}  // namespace
