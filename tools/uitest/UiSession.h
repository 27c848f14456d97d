#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the interface tests start and drive: an X server of their own, the
// program under test with a private home, its windows and their pictures.
// Everything started here is stopped by the destructors.
namespace uitest {

// Xvfb on a free display (-displayfd), with openbox when window-manager
// behaviour matters.
class XServer {
 public:
  explicit XServer(bool windowManager = false, const char* screen = "1280x800x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }
  // Points this process's GTK at the server (DISPLAY, GDK_BACKEND=x11).
  void useInThisProcess() const;

 private:
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;  // -1: none
};

// The X server of the tests that run GTK in the test process itself, started
// and bound on first use: GTK binds a process to one display. Null-safe:
// check ok() before use.
XServer& inProcessServer();

// A folder that is removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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

struct AppOptions {
  // A constructor rather than an aggregate, so callers may leave out the
  // later members.
  AppOptions(bool testFeatures = false, std::vector<std::string> args = {},
             std::vector<std::string> env = {})
      : testFeatures(testFeatures), args(std::move(args)), env(std::move(env)) {}

  bool testFeatures;  // open the gate with the test build's own key
  std::vector<std::string> args;
  // More NAME=value settings of its environment (a language, a theme). A
  // run given no TOLMAR_PROFILE has a fresh one of its own.
  std::vector<std::string> env;
};

// qtmconnect on the server, with a temporary HOME and XDG folders; its
// standard output and error (the log at debug level) go to a file.
class AppRun {
 public:
  AppRun(const XServer& x, const AppOptions& options = {});
  ~AppRun();
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& home() const { return home_.path(); }
  std::string runtimeDir() const { return home_.path() + "/run"; }
  std::string log() const;
  // Waits until the log holds the text; false after the limit.
  bool waitForLog(const std::string& text, int limitMs = 30000) const;
  // The first mapped top-level window of the process; 0 after the limit.
  unsigned long waitForWindow(int limitMs = 30000) const;
  // The test link's socket, "" when the program has none.
  std::string linkPath() const;
  // One command line on the test link and its reply (up to the empty line);
  // "" when there is no link or no reply within the limit.
  std::string linkCommand(const std::string& line, int limitMs = 20000);
  // Ends the program (SIGTERM, then SIGKILL) and answers its wait status.
  int stop();
  // Waits for the program to end by itself: its wait status, or -1 while
  // it still runs after the limit.
  int waitForExit(int limitMs = 30000);
  bool running();

 private:
  std::string display_;
  TempDir home_;
  pid_t pid_ = -1;
  int status_ = 0;
  int link_ = -1;  // the test link connection, -1: none yet
  std::string linkBuffer_;  // read but not yet handed out
  int lateReplies_ = 0;     // answers still owed to commands that timed out
};

// Runs a program with the environment given on top of ours until it ends;
// its output goes to the file when one is named. The exit status, or -1
// when it could not start, was killed, or still ran after the limit.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& output = "", int limitMs = 30000);

// The window's picture as a PNG file, written by the project's own encoder.
// False when the window cannot be read.
bool saveWindowPng(const std::string& display, unsigned long window, const std::string& path);
// The window's pixels as 32-bit values, blue in the low byte, rows packed;
// false when the window cannot be read.
bool grabWindow(const std::string& display, unsigned long window, std::vector<uint32_t>& pixels,
                int& width, int& height);
// Pixels of the window that differ from its top-left one; -1 when unreadable.
long differentPixels(const std::string& display, unsigned long window);
// The first viewable window whose _NET_WM_PID is pid; 0 when none.
unsigned long findWindowOfPid(const std::string& display, pid_t pid);

// Whether another client holds the keyboard grab (one of ours fails then).
bool keyboardGrabbedByOther(const std::string& display);
// The X window of a realised GTK widget (a GtkWidget*); 0 when it has none.
unsigned long xidOfWidget(void* widget);

// Turns the default GLib main context until done() or the limit.
bool iterateUntil(const std::function<bool()>& done, int limitMs = 30000);

}  // namespace uitest
