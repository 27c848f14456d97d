#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Processes.h"
#include "XServer.h"

// qtmconnect under an interface test: a private home and profile, its log,
// and the interface test link.
namespace uitest {

// A profile of qtmconnect's own ("TOLMAR_PROFILE"), removed at the end. Run
// as root, the program keeps its profiles under root's home folder whatever
// HOME says, so every run takes one of these to read no other test's state.
class Profile {
 public:
  Profile();
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  const std::string& name() const { return name_; }
  std::string env() const { return "TOLMAR_PROFILE=" + name_; }
  // Its folder for runs with that home (run as root, the program keeps its
  // profiles in root's home, whatever HOME says).
  std::string folder(const std::string& home) const;

 private:
  std::string name_;
};

// The program under test.
const char* qtmconnectPath();
// What qtmconnect runs with under the server: a private HOME with its XDG
// folders (made here), a profile named after that home (removed with the
// home's TempDir), the display, and the test-features gate open or shut.
std::vector<std::string> appEnvironment(const std::string& display, const std::string& home,
                                        bool testFeatures);

// The profile folder of a program run with appEnvironment for this home,
// where its configuration files go ("config.d/<program>").
std::string profileFolderFor(const std::string& home);

struct AppOptions {
  // A constructor rather than an aggregate, so callers may leave out the
  // later members.
  AppOptions(bool testFeatures = false, std::vector<std::string> args = {},
             std::vector<std::string> env = {})
      : testFeatures(testFeatures), args(std::move(args)), env(std::move(env)) {}

  bool testFeatures;  // open the gate with the test build's own key
  std::vector<std::string> args;
  // Written to its standard input through a pipe (by a thread of the run),
  // which then closes; without it standard input is /dev/null.
  bool hasInput = false;
  std::string input;
  // More NAME=value settings of its environment (a language, a theme). A
  // run given no TOLMAR_PROFILE has a fresh one of its own.
  std::vector<std::string> env;
};

// qtmconnect on the server, with a temporary HOME and XDG folders. Its
// standard output and error (the log at debug level) go to a file in the
// test's log folder (QTM_UI_LOG_DIR, else ./ui-logs), which is removed when
// the test passes and kept (its path and last lines printed) when it fails.
class AppRun {
 public:
  AppRun(const XServer& x, const AppOptions& options = {});
  // A qtmconnect that another one started (a listening viewer's child),
  // which this test process reaps once it has made itself the subreaper of
  // its descendants (adoptOrphans): driven, waited for and stopped like one
  // started here. It writes to the log of the one that started it, which
  // that one keeps or removes.
  AppRun(const XServer& x, pid_t adopted, const std::string& logPath);
  ~AppRun();

  // Makes this process the reaper of the processes its children leave
  // behind, so that what they started detached can be waited for here.
  static void adoptOrphans();
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& home() const { return home_.path(); }
  std::string runtimeDir() const { return home_.path() + "/run"; }
  // What a command the user runs beside the program (a control command of
  // "-screenshot" or "-ft") shares with it: the runtime folder its sockets
  // lie in, as the program's environment names it.
  std::vector<std::string> sessionEnv() const;
  std::string log() const;
  const std::string& logPath() const { return logPath_; }
  // Waits until the log holds the text; false after the limit.
  bool waitForLog(const std::string& text, int limitMs = 30000) const;
  // The first mapped top-level window of the process; 0 after the limit.
  unsigned long waitForWindow(int limitMs = 30000) const;
  // The test link's socket, "" when the program has none.
  std::string linkPath() const;
  // One command line on the test link and its reply (up to and with the
  // empty line). Every command gets one reply, in order: the page's, or
  // "error ..." from the program when the page could not answer. "" when
  // there is no link or no reply within the limit; the link is then opened
  // afresh for the next command, so one lost reply costs one command. The
  // default waits past the program's own answer limit (30 s), so that a
  // page's missing answer reads as the program's error that says so.
  std::string linkCommand(const std::string& line, int limitMs = 40000);
  // Waits until "dialogs" lists the keyed control; false after the limit.
  bool waitForControl(const std::string& key, int limitMs = 30000);
  // The last "dialogs" reply seen, for messages.
  const std::string& lastControls() const { return lastControls_; }
  // Ends the program (SIGTERM, then SIGKILL) and answers its wait status.
  int stop();
  // Waits for the program to end by itself: its wait status, or -1 while
  // it still runs after the limit.
  int waitForExit(int limitMs = 30000);
  bool running();

 private:
  void closeLink();

  std::string display_;
  TempDir home_;
  std::string logPath_;
  pid_t pid_ = -1;
  int status_ = 0;
  int link_ = -1;           // the test link connection, -1: none yet
  std::string linkBuffer_;  // read but not yet handed out
  std::string lastControls_;
  bool saidNoLink_ = false;
  bool adopted_ = false;
  std::thread inputWriter_;
};

// The path of a local socket bound in the process's network namespace
// whose file name is `name` ("" when none): the folder a program keeps its
// sockets in follows its environment (its runtime folder, else its home).
std::string boundSocket(pid_t pid, const std::string& name);

// Runs xdotool with the arguments on the server's display; true when it succeeded.
bool xdotool(const XServer& x, const std::string& args);
// The centre of the page's keyed control in the window, as the test link
// reports it; false when the control is not shown.
bool controlCentre(AppRun& app, const std::string& key, int& x, int& y);
// The point where a real press reaches the keyed control: its centre, once
// it is shown, stands still between two looks, no transition moves it, and
// it lies on top there. A press sent sooner goes to whatever covers the
// point (the backdrop of a menu or dialog still fading out, a control still
// sliding in), all the more on a busy machine. False after the limit, saying what the page last
// reported.
bool pressPoint(AppRun& app, const std::string& key, int& x, int& y, int limitMs = 30000);
// Moves the pointer to the keyed control's press point; false when there is
// none within the limit.
bool pointerTo(AppRun& app, const XServer& x, const std::string& key);
// Waits until the keyboard's input goes to the keyed control (the page says
// "focus 1"); false, saying so, after the limit.
bool waitForFocus(AppRun& app, const std::string& key, int limitMs = 30000);
// Clicks the keyed control at its press point as a user does, waits until
// the keyboard's input goes to the control named by focusKey (the pressed
// one when empty), then sends the xdotool keys or typing (none when empty).
// As a user does, it types once the field has shown it has the keyboard.
// False, saying what it waited for, after the limit.
bool clickThenType(AppRun& app, const XServer& x, const std::string& key, const std::string& keys,
                   const std::string& focusKey = "", int limitMs = 30000);
// Waits until the keyed text field holds the text (a field that hides its
// text: as many characters), as the user sees what they typed before they
// go on; keys still on their way would land in the next field clicked.
// False, saying what the field held, after the limit.
bool waitForText(AppRun& app, const std::string& key, const std::string& text, int limitMs = 30000);
// Clicks the keyed text field, types the text into it (replacing what it
// held) and waits until it holds it.
bool typeInto(AppRun& app, const XServer& x, const std::string& key, const std::string& text,
              int limitMs = 30000);

// The log folder of the running test, made on first use.
std::string testLogDir();
// Prints where the logs of the qtmconnect runs still going are, and their
// last lines (for the time limit's report).
void reportRunningApps();

}  // namespace uitest
