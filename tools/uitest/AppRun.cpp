/*
 * Runs qtmconnect for UI tests in a temporary home on a given X display, talks to it over its
 * local test socket and drives its pages with xdotool. An AppRun builds the environment, spawns
 * the program with its output in a log file, and on destruction stops it and deletes that log
 * unless the test failed. The waiting functions poll until a deadline, most through linkCommand,
 * whose text replies they parse. Input builds up in steps: pressPoint finds where to press,
 * clickThenType waits for focus before typing, and typeInto also checks the resulting text. Once
 * the process has ended, pid_ is -1 and status_ holds its status.
 */
#include "AppRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Screenshots.h"
#include "UiPaths.h"

namespace uitest {

namespace {

using Clock = std::chrono::steady_clock;

bool before(Clock::time_point end) { return Clock::now() < end; }

Clock::time_point deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Where the program puts a named profile when it runs as root; other
// accounts' runs keep theirs in the run's temporary home.
std::string homeProfileName(const std::string& home) {
  // The last part of the home's path makes the name: /tmp/qtm-ui-Ab12Cd gives
  // uitest-qtm-ui-Ab12Cd. TempDir's destructor derives it again to find the folder, so both uses
  // must agree.
  return "uitest-" + std::filesystem::path(home).filename().string();
}

// Returns an empty string when not root, or when root's passwd entry has no home directory.
// Callers take that as "the profile lies in the run's own home".
std::string rootProfileFolder(const std::string& name) {
  if (geteuid() != 0) return "";
  const passwd* pw = getpwuid(0);
  return pw && pw->pw_dir && *pw->pw_dir ? std::string(pw->pw_dir) + "/.tolmar/profiles/" + name
                                         : "";
}

// "Suite.Name" of the running test ("/" of parameterised ones as "_"), or
// "outside-tests".
std::string currentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "outside-tests";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

bool currentTestFailed() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info && info->result() && info->result()->Failed();
}

// A reply or command on one line, for progress lines.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

// Steps back over n + 1 newlines, because the first one found is normally the one that ends the
// text. With n = 2, "a\nb\nc\n" gives "b\nc\n"; a text with fewer lines comes back whole.
std::string lastLines(const std::string& text, size_t n) {
  size_t pos = text.size();
  for (size_t i = 0; i <= n && pos != std::string::npos && pos > 0; i++)
    pos = text.rfind('\n', pos - 1);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

// Guards runningLogs, the logs of runs that were started here and not yet destroyed. Adopted runs
// are not entered.
std::mutex runningLock;
std::set<std::string> runningLogs;

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Holds the lock while printing. A run's destructor takes its path out of the set before deleting
// the file, so a log listed here cannot vanish halfway through.
void reportRunningApps() {
  std::lock_guard<std::mutex> hold(runningLock);
  for (const std::string& path : runningLogs)
    progress("qtmconnect's log is kept at %s; its end:\n%s", path.c_str(),
             lastLines(readFile(path), 40).c_str());
}

std::string testLogDir() {
  const char* base = getenv("QTM_UI_LOG_DIR");
  std::string dir = base && *base ? base : "ui-logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::absolute(dir, ec).string();
}

TempDir::TempDir() {
  // mkdtemp replaces the Xs in this array, so it must be writable. On failure path_ stays empty,
  // and the destructor then removes nothing.
  char tmpl[] = "/tmp/qtm-ui-XXXXXX";
  if (char* p = mkdtemp(tmpl)) path_ = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (path_.empty()) return;
  std::filesystem::remove_all(path_, ec);
  // The profile a run with this home was given (appEnvironment).
  const std::string profile = rootProfileFolder(homeProfileName(path_));
  if (!profile.empty()) std::filesystem::remove_all(profile, ec);
}

Profile::Profile() {
  // The process id keeps concurrent test processes apart and the counter keeps profiles within one
  // process apart, as in uitest-4321-0 and uitest-4321-1.
  static int counter = 0;
  name_ = "uitest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::string Profile::folder(const std::string& home) const {
  const std::string root = rootProfileFolder(name_);
  return root.empty() ? home + "/.tolmar/profiles/" + name_ : root;
}

// Removes only a profile in root's home. Otherwise the folder lies below the home given to
// folder() and goes when that home is removed.
Profile::~Profile() {
  const std::string folder = rootProfileFolder(name_);
  std::error_code ec;
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

const char* qtmconnectPath() { return paths::kQtmconnect; }

// Uses the name that appEnvironment puts in TOLMAR_PROFILE, so it finds the run's profile as long
// as the caller's options do not name another.
std::string profileFolderFor(const std::string& home) {
  const std::string name = homeProfileName(home);
  const std::string root = rootProfileFolder(name);
  return root.empty() ? home + "/.tolmar/profiles/" + name : root;
}

std::vector<std::string> appEnvironment(const std::string& display, const std::string& h,
                                        bool testFeatures) {
  // The result is not checked: a folder that already exists makes mkdir fail harmlessly, so
  // several runs can use one home.
  for (const char* sub : {"/config", "/data", "/cache", "/state", "/run"})
    mkdir((h + sub).c_str(), 0700);
  std::vector<std::string> env = {
      "HOME=" + h,
      "XDG_CONFIG_HOME=" + h + "/config",
      "XDG_DATA_HOME=" + h + "/data",
      "XDG_CACHE_HOME=" + h + "/cache",
      "XDG_STATE_HOME=" + h + "/state",
      "XDG_RUNTIME_DIR=" + h + "/run",
      "DISPLAY=" + display,
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
      // Run as root, the program ignores HOME for its profiles: a profile
      // named after this home keeps what it stores to this run alone.
      "TOLMAR_PROFILE=" + homeProfileName(h),
      // The address-book pipe in a folder of this run's own (test builds):
      // as root every run shares the user's socket folder.
      "QTM_TEST_AB_PIPE_DIR=" + h + "/run",
      // And the local server's status menu: only a test's own double answers.
      "QTM_TEST_SUI_PIPE_DIR=" + h + "/run",
      // GTK, fontconfig and WebKitGTK keep caches for the process's life.
      std::string("LSAN_OPTIONS=suppressions=") + paths::kLsanSuppressions,
  };
  // A test that brought a bus of its own (in its environment) keeps it.
  const std::string bus = busAddressOf(display);
  if (!bus.empty() && !getenv("DBUS_SESSION_BUS_ADDRESS"))
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
  if (testFeatures)
    env.push_back(std::string("QTM_TEST_FEATURES_DIR=") + paths::kTestFeaturesDir);
  else
    env.push_back("QTM_TEST_FEATURES_DIR=");
  return env;
}

AppRun::AppRun(const XServer& x, const AppOptions& options) : display_(x.display()) {
  const std::string& h = home_.path();
  std::vector<std::string> env = appEnvironment(display_, h, options.testFeatures);
  // A profile or pipe folder the caller names (one shared by several runs),
  // or a bus of its own, wins.
  for (const char* name :
       {"TOLMAR_PROFILE=", "QTM_TEST_AB_PIPE_DIR=", "DBUS_SESSION_BUS_ADDRESS="}) {
    // Searching back from position 0 can match only there, which makes this a prefix test. The "="
    // in each name keeps a longer variable name from matching.
    const auto named = [name](const std::string& e) { return e.rfind(name, 0) == 0; };
    if (std::any_of(options.env.begin(), options.env.end(), named))
      env.erase(std::remove_if(env.begin(), env.end(), named), env.end());
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<std::string> argv = {paths::kQtmconnect, "Log=*:stderr:100"};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  static int runs = 0;
  // The run number keeps several runs within one test from sharing a log, as in
  // Suite.Name.4321-0.qtmconnect.log and Suite.Name.4321-1.qtmconnect.log.
  logPath_ = testLogDir() + "/" + currentTestName() + "." + std::to_string(getpid()) + "-" +
             std::to_string(runs++) + ".qtmconnect.log";
  // Left at -1 when there is no input or no pipe, and the writer thread is then not started.
  // O_CLOEXEC keeps the write end out of executed programs; a program holding its own write end
  // would never see its input end.
  int input[2] = {-1, -1};
  if (options.hasInput && pipe2(input, O_CLOEXEC) != 0)
    progress("no pipe for qtmconnect's input: %s", strerror(errno));
  pid_ = spawn(argv, env, -1, logPath_, input[0]);
  if (input[0] >= 0) {
    // The parent must not keep a read end, or a write to a full pipe could block for ever after
    // the program has ended instead of failing.
    close(input[0]);
    // A program that ends unread makes the write fail (SIGPIPE is ignored
    // here), which ends the thread.
    inputWriter_ = std::thread([fd = input[1], text = options.input] {
      for (size_t at = 0; at < text.size();) {
        // A write may take only part of the text, so the next one goes on from where it stopped.
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      // This close is what the program sees as the end of its input.
      close(fd);
    });
  }
  {
    std::lock_guard<std::mutex> hold(runningLock);
    runningLogs.insert(logPath_);
  }
  progress("qtmconnect started (pid %d) on %s, log %s", pid_, display_.c_str(), logPath_.c_str());
}

// Takes over a process that was started elsewhere. The destructor still stops it, but leaves its
// log in place whether the test passed or failed.
AppRun::AppRun(const XServer& x, pid_t adopted, const std::string& logPath)
    : display_(x.display()), logPath_(logPath), pid_(adopted), adopted_(true) {
  progress("qtmconnect (pid %d) adopted on %s, log %s", pid_, display_.c_str(), logPath_.c_str());
}

// A subreaper becomes the parent of descendants whose own parent has ended, and only a parent can
// collect a process's exit status. Call this before the intermediate parent ends, since the new
// parent is settled at that moment.
void AppRun::adoptOrphans() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
    progress("cannot become a subreaper: %s", strerror(errno));
}

AppRun::~AppRun() {
  closeLink();
  stop();
  // Joined only after stop(): the writer may be blocked on a full pipe, and is released when the
  // program and its read end are gone.
  if (inputWriter_.joinable()) inputWriter_.join();
  if (adopted_) return;
  {
    std::lock_guard<std::mutex> hold(runningLock);
    runningLogs.erase(logPath_);
  }
  std::error_code ec;
  if (currentTestFailed()) {
    progress("the test failed: qtmconnect's log is kept at %s; its end:\n%s", logPath_.c_str(),
             lastLines(log(), 40).c_str());
  } else {
    std::filesystem::remove(logPath_, ec);
  }
}

// Returns the exit status, at once if the program has already ended, or -1 when the limit passes.
// The call to running() is what fills status_.
int AppRun::waitForExit(int limitMs) {
  auto end = deadline(limitMs);
  while (running()) {
    if (!before(end)) {
      progress("qtmconnect (pid %d) still ran after %d ms", pid_, limitMs);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

// Reads the runtime folder from the environment the process was started with, where entries end in
// a null byte. This also works for an adopted run, whose environment was not built here. The list
// is empty when the entry is absent or cannot be read.
std::vector<std::string> AppRun::sessionEnv() const {
  std::ifstream environ("/proc/" + std::to_string(pid_) + "/environ", std::ios::binary);
  for (std::string entry; std::getline(environ, entry, '\0');)
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) return {entry};
  return {};
}

// Finds the full path of a Unix socket by its file name, in the table of sockets that /proc gives
// for that process's network namespace. The path is the last word of a line; a socket without one
// leaves its inode number there, which cannot end in "/name". Returns an empty string when nothing
// matches.
std::string boundSocket(pid_t pid, const std::string& name) {
  const std::string tail = "/" + name;
  std::ifstream bound("/proc/" + std::to_string(pid) + "/net/unix");
  for (std::string line; std::getline(bound, line);) {
    const size_t space = line.rfind(' ');
    const std::string path = space == std::string::npos ? "" : line.substr(space + 1);
    if (path.size() > tail.size() &&
        path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
      return path;
  }
  return "";
}

std::string AppRun::linkPath() const {
  // The process id makes the name unique.
  return boundSocket(pid_, "qtmconnect.MuiComms." + std::to_string(pid_));
}

void AppRun::closeLink() {
  if (link_ >= 0) close(link_);
  link_ = -1;
  // Bytes left from the old connection must not be taken for the start of a reply on the next one.
  linkBuffer_.clear();
}

// Sends one command line and returns the reply including the blank line that ends it, or an empty
// string on any failure. The connection is opened at the first command and kept for later ones;
// after a failure it is closed, so the next call connects afresh.
std::string AppRun::linkCommand(const std::string& line, int limitMs) {
  if (link_ < 0) {
    std::string path = linkPath();
    sockaddr_un addr{};
    // The address needs room for the terminating null as well, so a path that exactly fills
    // sun_path is refused too.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
      // Said once: tests ask again and again while the program starts.
      if (!saidNoLink_)
        progress("%s: qtmconnect (pid %d) has no test link yet", shown(line).c_str(), pid_);
      saidNoLink_ = true;
      return "";
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    link_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (link_ < 0) return "";
    if (connect(link_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      progress("%s: cannot connect to %s: %s", shown(line).c_str(), path.c_str(), strerror(errno));
      closeLink();
      return "";
    }
  }
  std::string out = line + "\n";
  if (write(link_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
    progress("%s: the test link is closed", shown(line).c_str());
    closeLink();
    return "";
  }
  pollfd p{link_, POLLIN, 0};
  auto start = Clock::now();
  auto end = deadline(limitMs);
  for (;;) {
    // The buffer is searched before the deadline is checked, so a reply completed by the last read
    // still counts.
    size_t cut = linkBuffer_.find("\n\n");
    if (cut != std::string::npos) {
      std::string reply = linkBuffer_.substr(0, cut + 2);
      // Anything after the blank line stays in the buffer for the next command.
      linkBuffer_.erase(0, cut + 2);
      long ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      progress("%s -> %s (%ld ms)", shown(line).c_str(), shown(reply).c_str(), ms);
      if (line == "dialogs" || line.rfind("dialogs ", 0) == 0) lastControls_ = reply;
      return reply;
    }
    if (!before(end)) break;
    // Waits in slices of 100 ms, so the deadline is overrun by about one slice at most. An
    // interrupted poll counts as nothing received yet.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(link_, buf, sizeof buf);
    if (n <= 0) {
      progress("%s: the test link ended before the reply", shown(line).c_str());
      closeLink();
      return "";
    }
    linkBuffer_.append(buf, static_cast<size_t>(n));
  }
  // The program itself did not answer (it answers for a page that does not):
  // a later reply would belong to this command, so the link starts afresh.
  progress("%s: no reply within %d ms; qtmconnect %s; last controls listed: %s",
           shown(line).c_str(), limitMs, running() ? "runs" : "has ended",
           shown(lastControls_).c_str());
  closeLink();
  return "";
}

bool AppRun::waitForControl(const std::string& key, int limitMs) {
  auto end = deadline(limitMs);
  do {
    // Each request may take at least a second, whatever the limit: 600 gives 1000 ms and 10000
    // gives 5000 ms. The whole wait can therefore outlast limitMs when the program does not
    // answer.
    std::string listed = linkCommand("dialogs", std::max(1000, limitMs / 2));
    size_t at = 0;
    // Entries are "key:type", joined with ", ".
    while ((at = listed.find(key + ":", at)) != std::string::npos) {
      // The key must open the list or follow a separator. Looking for "name" in "user-name:text,
      // name:text" passes over the match at 5, inside the longer key, and accepts the second.
      if (at == 0 || (at >= 2 && listed.compare(at - 2, 2, ", ") == 0)) return true;
      at++;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (before(end));
  progress("gave up after %d ms waiting for the control %s; last controls listed: %s", limitMs,
           key.c_str(), shown(lastControls_).c_str());
  return false;
}

// Collects the exit status when the process has ended. Setting pid_ to -1 then keeps later calls
// from waiting for or stopping an unrelated process that was given the same id.
bool AppRun::running() {
  if (pid_ <= 0) return false;
  if (reaped(pid_, status_)) {
    progress("qtmconnect (pid %d) ended by itself (status %d)", pid_, status_);
    pid_ = -1;
    return false;
  }
  return true;
}

// May be called again, or after the program ended by itself: it then just returns the status
// already collected.
int AppRun::stop() {
  if (pid_ > 0) {
    status_ = stopProcess(pid_);
    progress("qtmconnect (pid %d) stopped", pid_);
    pid_ = -1;
  }
  return status_;
}

std::string AppRun::log() const { return readFile(logPath_); }

// Reads the whole log again in each round, so text written before the call counts as well.
bool AppRun::waitForLog(const std::string& text, int limitMs) const {
  auto end = deadline(limitMs);
  do {
    if (log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (before(end));
  progress("gave up after %d ms waiting for qtmconnect (pid %d) to log \"%s\"", limitMs, pid_,
           text.c_str());
  return false;
}

unsigned long AppRun::waitForWindow(int limitMs) const {
  auto end = deadline(limitMs);
  do {
    if (unsigned long w = findWindowOfPid(display_, pid_)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (before(end));
  progress("gave up after %d ms waiting for a window of qtmconnect (pid %d) on %s", limitMs, pid_,
           display_.c_str());
  return 0;
}

// The arguments reach the shell as they are, so callers must quote whatever it would interpret.
// With exec, xdotool takes the shell's place and its exit status is the one compared with 0.
bool xdotool(const XServer& x, const std::string& args) {
  // Through the shell, so that arguments may be quoted as on a command line.
  return runProgram({"sh", "-c", "exec xdotool " + args}, {"DISPLAY=" + x.display()}) == 0;
}

namespace {

// The newline before "pos" ties the match to the start of a line: "shown 1\npos 120, 48\n" gives x
// = 120 and y = 48. When it returns false, x may already have been written.
bool parsePos(const std::string& state, int& x, int& y) {
  const size_t at = state.find("\npos ");
  return at != std::string::npos && std::sscanf(state.c_str() + at, "\npos %d, %d", &x, &y) == 2;
}

}  // namespace

// Takes a single look without waiting, and does not ask whether the control is moving or covered;
// pressPoint does.
bool controlCentre(AppRun& app, const std::string& key, int& x, int& y) {
  const std::string state = app.linkCommand("state " + key);
  return state.rfind("shown 1\n", 0) == 0 && parsePos(state, x, y);
}

// Accepts a position only when two looks, taken about 100 ms apart, agree and the second finds the
// control on top and not in transition. Positions 300, 320, 320 succeed at the third look. The
// caller's x and y are written only on success.
bool pressPoint(AppRun& app, const std::string& key, int& x, int& y, int limitMs) {
  auto end = deadline(limitMs);
  std::string state;
  int lastX = 0, lastY = 0;
  bool seen = false;
  do {
    state = app.linkCommand("state " + key);
    int nx = 0, ny = 0;
    // A page that cannot tell what is on top says no "hit" line.
    const bool onTop = state.find("\nhit 0") == std::string::npos;
    // A box still in a transition may read the same twice on a busy page
    // that drew no frame between the looks.
    const bool still = state.find("\nmoving 1\n") == std::string::npos;
    if (state.rfind("shown 1\n", 0) == 0 && parsePos(state, nx, ny)) {
      if (seen && nx == lastX && ny == lastY && onTop && still) {
        x = nx;
        y = ny;
        return true;
      }
      seen = true;
      lastX = nx;
      lastY = ny;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (before(end));
  progress(
      "gave up after %d ms waiting for the control %s to stand still, moved by no "
      "transition, on top, where a press reaches it; its last state: %s",
      limitMs, key.c_str(), shown(state).c_str());
  return false;
}

// The page's positions are relative to the program's window, so the pointer is moved with --window
// instead of in screen coordinates.
bool pointerTo(AppRun& app, const XServer& x, const std::string& key) {
  int px = 0, py = 0;
  if (!pressPoint(app, key, px, py)) return false;
  const std::string w = std::to_string(app.waitForWindow());
  return xdotool(x,
                 "mousemove --window " + w + " " + std::to_string(px) + " " + std::to_string(py));
}

// Looks at least once, even with a limit of 0, and returns false only after a look that came after
// the deadline.
bool waitForFocus(AppRun& app, const std::string& key, int limitMs) {
  auto end = deadline(limitMs);
  std::string state;
  while ((state = app.linkCommand("state " + key)).find("\nfocus 1\n") == std::string::npos) {
    if (!before(end)) {
      progress(
          "gave up after %d ms waiting for the keyboard's input to go to %s; its last state: %s",
          limitMs, key.c_str(), shown(state).c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Clicks, then types only once the page reports the focus, because the keys go to whatever holds
// it at that time. focusKey is for a control that passes the focus on to another; empty means the
// clicked one. Empty keys make this a click that waits for focus. The limit applies to each wait
// separately, not to the whole call.
bool clickThenType(AppRun& app, const XServer& x, const std::string& key, const std::string& keys,
                   const std::string& focusKey, int limitMs) {
  int px = 0, py = 0;
  if (!pressPoint(app, key, px, py, limitMs)) return false;
  const std::string w = std::to_string(app.waitForWindow());
  if (!xdotool(x, "mousemove --window " + w + " " + std::to_string(px) + " " + std::to_string(py) +
                      " click 1"))
    return false;
  if (!waitForFocus(app, focusKey.empty() ? key : focusKey, limitMs)) return false;
  return keys.empty() || xdotool(x, keys);
}

bool waitForText(AppRun& app, const std::string& key, const std::string& text, int limitMs) {
  // The field's line of the page's answer: its text as the page escapes it,
  // or the length of a hidden one (in UTF-16 units, one per character here).
  std::string escaped;
  size_t characters = 0;
  for (char c : text) {
    escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    // Counts UTF-8 characters by leaving out continuation bytes, which have the form 10xxxxxx: the
    // two bytes c3 a9 count as one.
    characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }
  // The newlines on both sides make the whole line match, so a field holding "abc" is not taken
  // for one holding "ab", nor length 12 for length 1.
  const std::string visible = "\ntext " + escaped + "\n";
  const std::string hidden = "\nlength " + std::to_string(characters) + "\n";
  auto end = deadline(limitMs);
  std::string state;
  while ((state = app.linkCommand("state " + key)).find(visible) == std::string::npos &&
         state.find(hidden) == std::string::npos) {
    if (!before(end)) {
      progress("gave up after %d ms waiting for %s to hold what was typed; its last state: %s",
               limitMs, key.c_str(), shown(state).c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool typeInto(AppRun& app, const XServer& x, const std::string& key, const std::string& text,
              int limitMs) {
  // Quoted for the shell that runs xdotool.
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // ctrl+a selects what the field holds, so the typed text replaces it. The page may still be
  // handling keys when xdotool returns, hence the wait for the text.
  return clickThenType(app, x, key, "key ctrl+a type --delay 40 " + quoted, "", limitMs) &&
         waitForText(app, key, text, limitMs);
}

}  // namespace uitest
