#include "UiSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qvutil/PngFile.h"
#include "rdr/FileOutStream.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"

namespace uitest {

namespace {

using Clock = std::chrono::steady_clock;

bool before(Clock::time_point end) { return Clock::now() < end; }

Clock::time_point deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Starts a program with the environment given on top of ours; -1 on failure.
// Everything is prepared before the fork: the test process has threads, and
// the child may only make async-signal-safe calls before exec.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int keepFd = -1, const std::string& output = "") {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    std::string name = var.substr(0, var.find('='));
    bool replaced = false;
    for (const std::string& o : env) replaced |= o.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) vars.push_back(var);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int out = output.empty() ? devnull
                           : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so stopping it stops what it starts.
    setpgid(0, 0);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; fd++)
      if (fd != keepFd) close(fd);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (out != devnull) close(out);
  close(devnull);
  return pid;
}

// Stops the process group: SIGTERM, then SIGKILL after the grace time.
int stopProcess(pid_t pid, int graceMs = 5000) {
  if (pid <= 0) return 0;
  int status = 0;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  auto end = deadline(graceMs);
  while (before(end)) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      kill(-pid, SIGKILL);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A connection of the test's own. Windows of a program that is going may
// vanish while the tree is walked: their errors only fail that call, where
// Xlib's default handler would end the test process.
struct DisplayPtr {
  explicit DisplayPtr(const std::string& name)
      : d(XOpenDisplay(name.c_str())), previous(XSetErrorHandler(ignoreXError)) {}
  ~DisplayPtr() {
    if (d) XCloseDisplay(d);
    XSetErrorHandler(previous);
  }
  Display* d;
  XErrorHandler previous;
};

// A window's pixels as 32-bit BGRX, rows packed; empty when unreadable.
bool grab(const std::string& display, unsigned long window, std::vector<uint32_t>& pixels, int& w,
          int& h) {
  DisplayPtr dpy(display);
  if (!dpy.d) return false;
  XWindowAttributes attr;
  if (!XGetWindowAttributes(dpy.d, window, &attr) || attr.map_state != IsViewable) return false;
  w = attr.width;
  h = attr.height;
  XImage* img = XGetImage(dpy.d, window, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return false;
  pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      pixels[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(XGetPixel(img, x, y));
  XDestroyImage(img);
  return true;
}

unsigned long findIn(Display* d, Window w, Atom pidAtom, pid_t pid) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data) {
    bool match =
        n == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid;
    XFree(data);
    XWindowAttributes attr;
    if (match && XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; i++) found = findIn(d, children[i], pidAtom, pid);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

XServer::XServer(bool windowManager, const char* screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::string fd = std::to_string(fds[1]);
  xvfb_ = spawn({"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                {}, fds[1]);
  close(fds[1]);
  // Xvfb writes the display number once it accepts clients.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  auto end = deadline(20000);
  while (before(end) && number.find('\n') == std::string::npos) {
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    stopProcess(xvfb_);
    xvfb_ = -1;
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  if (windowManager) {
    wm_ = spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + display_});
    // openbox owns the WM_S0 selection once it manages the screen.
    DisplayPtr dpy(display_);
    if (dpy.d) {
      Atom sel = XInternAtom(dpy.d, "WM_S0", False);
      auto wmEnd = deadline(10000);
      while (before(wmEnd) && XGetSelectionOwner(dpy.d, sel) == None)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

XServer::~XServer() {
  stopProcess(wm_);
  stopProcess(xvfb_);
}

void XServer::useInThisProcess() const {
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
}

bool keyboardGrabbedByOther(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  int status =
      XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
  XCloseDisplay(d);
  return status == AlreadyGrabbed;
}

unsigned long xidOfWidget(void* widget) {
  GdkWindow* w = widget ? gtk_widget_get_window(GTK_WIDGET(widget)) : nullptr;
  return w ? GDK_WINDOW_XID(w) : 0;
}

XServer& inProcessServer() {
  static XServer* x = [] {
    auto* s = new XServer(false);
    if (s->ok()) {
      s->useInThisProcess();
      // GTK's file chooser keeps its settings: never in the user's own store.
      g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
      gtk_init_check(nullptr, nullptr);
    }
    return s;
  }();
  return *x;
}

namespace {
// Where the program puts a named profile when it runs as root; other
// accounts' runs keep theirs in the run's temporary home.
std::string homeProfileName(const std::string& home) {
  return "uitest-" + std::filesystem::path(home).filename().string();
}

std::string rootProfileFolder(const std::string& name) {
  if (geteuid() != 0) return "";
  const passwd* pw = getpwuid(0);
  return pw && pw->pw_dir && *pw->pw_dir ? std::string(pw->pw_dir) + "/.tolmar/profiles/" + name
                                         : "";
}
}  // namespace

TempDir::TempDir() {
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
  static int counter = 0;
  name_ = "uitest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

Profile::~Profile() {
  const std::string folder = rootProfileFolder(name_);
  std::error_code ec;
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

const char* qtmconnectPath() { return QTM_QTMCONNECT; }

std::vector<std::string> appEnvironment(const std::string& display, const std::string& h,
                                        bool testFeatures) {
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
      // GTK, fontconfig and WebKitGTK keep caches for the process's life.
      std::string("LSAN_OPTIONS=suppressions=") + QTM_UI_LSAN_SUPPRESSIONS,
  };
  if (testFeatures)
    env.push_back(std::string("QTM_TEST_FEATURES_DIR=") + QTM_TEST_FEATURES_DIR);
  else
    env.push_back("QTM_TEST_FEATURES_DIR=");
  return env;
}

AppRun::AppRun(const XServer& x, const AppOptions& options) : display_(x.display()) {
  const std::string& h = home_.path();
  std::vector<std::string> env = appEnvironment(display_, h, options.testFeatures);
  const auto isProfile = [](const std::string& e) { return e.rfind("TOLMAR_PROFILE=", 0) == 0; };
  // A profile the caller names (one shared by several runs) wins.
  if (std::any_of(options.env.begin(), options.env.end(), isProfile))
    env.erase(std::remove_if(env.begin(), env.end(), isProfile), env.end());
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<std::string> argv = {QTM_QTMCONNECT, "Log=*:stderr:100"};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  pid_ = spawn(argv, env, -1, h + "/qtmconnect.log");
}

int AppRun::waitForExit(int limitMs) {
  auto end = deadline(limitMs);
  while (running()) {
    if (!before(end)) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

AppRun::~AppRun() {
  if (link_ >= 0) close(link_);
  stop();
}

std::string AppRun::linkPath() const {
  // The per-user socket folder is /tmp/.<product>-<uid>; the process id
  // makes the name unique.
  std::error_code ec;
  std::string name = "qtmconnect.MuiComms." + std::to_string(pid_);
  std::string suffix = "-" + std::to_string(geteuid());
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    std::string dir = entry.path().filename().string();
    if (dir.empty() || dir[0] != '.' || dir.size() <= suffix.size() ||
        dir.compare(dir.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string candidate = entry.path().string() + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return candidate;
  }
  return "";
}

std::string AppRun::linkCommand(const std::string& line, int limitMs) {
  if (link_ < 0) {
    std::string path = linkPath();
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return "";
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    link_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (link_ < 0) return "";
    if (connect(link_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(link_);
      link_ = -1;
      return "";
    }
  }
  std::string out = line + "\n";
  if (write(link_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return "";
  // Answers come in command order; one that missed its time comes later and
  // belongs to that earlier command, so it is skipped here.
  pollfd p{link_, POLLIN, 0};
  auto end = deadline(limitMs);
  for (;;) {
    size_t cut = linkBuffer_.find("\n\n");
    if (cut != std::string::npos) {
      std::string reply = linkBuffer_.substr(0, cut + 2);
      // A text that ends in a newline of its own ("state") comes with a
      // third one, which no answer starts with.
      size_t next = cut + 2;
      while (next < linkBuffer_.size() && linkBuffer_[next] == '\n') next++;
      linkBuffer_.erase(0, next);
      if (lateReplies_ > 0) {
        --lateReplies_;
        continue;
      }
      return reply;
    }
    if (!before(end)) break;
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(link_, buf, sizeof buf);
    if (n <= 0) break;
    linkBuffer_.append(buf, static_cast<size_t>(n));
  }
  ++lateReplies_;
  return "";
}

int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& output, int limitMs) {
  pid_t pid = spawn(argv, env, -1, output);
  if (pid <= 0) return -1;
  auto end = deadline(limitMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (!before(end)) {
      stopProcess(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool AppRun::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int AppRun::stop() {
  if (pid_ > 0) {
    status_ = stopProcess(pid_);
    pid_ = -1;
  }
  return status_;
}

std::string AppRun::log() const {
  std::ifstream in(home_.path() + "/qtmconnect.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool AppRun::waitForLog(const std::string& text, int limitMs) const {
  auto end = deadline(limitMs);
  do {
    if (log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (before(end));
  return false;
}

unsigned long AppRun::waitForWindow(int limitMs) const {
  auto end = deadline(limitMs);
  do {
    if (unsigned long w = findWindowOfPid(display_, pid_)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (before(end));
  return 0;
}

unsigned long findWindowOfPid(const std::string& display, pid_t pid) {
  DisplayPtr dpy(display);
  if (!dpy.d) return 0;
  Atom pidAtom = XInternAtom(dpy.d, "_NET_WM_PID", False);
  return findIn(dpy.d, DefaultRootWindow(dpy.d), pidAtom, pid);
}

bool grabWindow(const std::string& display, unsigned long window, std::vector<uint32_t>& pixels,
                int& width, int& height) {
  return grab(display, window, pixels, width, height);
}

bool saveWindowPng(const std::string& display, unsigned long window, const std::string& path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!grab(display, window, pixels, w, h)) return false;
  // 32-bit true colour, blue in the low byte: XGetPixel's values on a
  // 24-bit TrueColor visual.
  rfb::PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  rfb::FullFramePixelBuffer pb(pf, rfb::Rect(0, 0, w, h), nullptr,
                               reinterpret_cast<uint8_t*>(pixels.data()));
  rdr::FileOutStream out(path.c_str());
  qvutil::savePng(pb, out);
  out.flush();
  return true;
}

long differentPixels(const std::string& display, unsigned long window) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!grab(display, window, pixels, w, h) || pixels.empty()) return -1;
  long n = 0;
  for (uint32_t p : pixels) n += (p & 0xffffff) != (pixels[0] & 0xffffff);
  return n;
}

bool iterateUntil(const std::function<bool()>& done, int limitMs) {
  auto end = deadline(limitMs);
  // Wakes the blocking turns now and then, so the limit is seen.
  guint tick = g_timeout_add(
      20, [](void*) { return int(G_SOURCE_CONTINUE); }, nullptr);
  bool ok = true;
  while (!done()) {
    if (!before(end)) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

}  // namespace uitest
