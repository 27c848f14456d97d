#include "XServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Processes.h"

namespace uitest {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

int ignoreXError(Display*, XErrorEvent*) { return 0; }

std::mutex busesLock;
std::map<std::string, std::string>& buses() {
  static auto* m = new std::map<std::string, std::string>;
  return *m;
}

}  // namespace

std::string busAddressOf(const std::string& display) {
  std::lock_guard<std::mutex> hold(busesLock);
  auto it = buses().find(display);
  return it == buses().end() ? "" : it->second;
}

std::string readDisplayFd(int fd, int limitMs) {
  std::string number;
  pollfd p{fd, POLLIN, 0};
  auto end = deadline(limitMs);
  while (Clock::now() < end && number.find('\n') == std::string::npos) {
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  const size_t eol = number.find('\n');
  return eol == std::string::npos || eol == 0 ? "" : ":" + number.substr(0, eol);
}

XServer::XServer(bool windowManager, const char* screen,
                 const std::vector<std::string>& extraArgs) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::string fd = std::to_string(fds[1]);
  // No key repeat ("-r"): a key a test holds down would repeat whenever the
  // machine is slow between the test's steps.
  std::vector<std::string> argv = {"Xvfb", "-displayfd", fd,    "-screen",  "0",
                                   screen, "-nolisten",  "tcp", "-noreset", "-r"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  xvfb_ = spawn(argv, {}, fds[1]);
  close(fds[1]);
  // Xvfb writes the display number once it accepts clients.
  display_ = readDisplayFd(fds[0], 20000);
  close(fds[0]);
  if (display_.empty()) {
    progress("Xvfb (pid %d) named no display within 20 s", xvfb_);
    stopProcess(xvfb_);
    xvfb_ = -1;
    return;
  }
  progress("Xvfb %s started (pid %d)", display_.c_str(), xvfb_);
  startBus();
  if (windowManager) {
    wm_ = spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + display_});
    // openbox owns the WM_S0 selection once it manages the screen.
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    if (Display* d = XOpenDisplay(display_.c_str())) {
      Atom sel = XInternAtom(d, "WM_S0", False);
      auto wmEnd = deadline(10000);
      bool managed = false;
      while (!(managed = XGetSelectionOwner(d, sel) != None) && Clock::now() < wmEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      XCloseDisplay(d);
      if (managed)
        progress("openbox manages %s (pid %d)", display_.c_str(), wm_);
      else
        progress("openbox (pid %d) did not take %s over within 10 s", wm_, display_.c_str());
    }
    XSetErrorHandler(previous);
  }
}

void XServer::startBus() {
  const std::string run = busDir_.path() + "/run";
  const std::string socket = run + "/bus";
  mkdir(run.c_str(), 0700);
  // What the bus starts on demand (the accessibility bus among them) runs in
  // this folder, which lasts as long as the server.
  bus_ = spawn(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
      {"XDG_RUNTIME_DIR=" + run, "DISPLAY=" + display_, "NO_AT_BRIDGE=1"});
  auto end = deadline(10000);
  std::error_code ec;
  while (!std::filesystem::exists(socket, ec) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!std::filesystem::exists(socket, ec)) {
    progress("dbus-daemon (pid %d) made no socket within 10 s", bus_);
    return;
  }
  busAddress_ = "unix:path=" + socket;
  std::lock_guard<std::mutex> hold(busesLock);
  buses()[display_] = busAddress_;
}

XServer::~XServer() {
  if (!display_.empty()) {
    std::lock_guard<std::mutex> hold(busesLock);
    buses().erase(display_);
  }
  stopProcess(bus_);
  stopProcess(wm_);
  stopProcess(xvfb_);
  if (!display_.empty()) progress("Xvfb %s stopped", display_.c_str());
}

void XServer::useInThisProcess() const {
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // WebKit keeps its sandbox's sockets in the runtime folder; without one of
  // our own, test programs running side by side share GLib's fallback folder.
  if (!busDir_.path().empty()) setenv("XDG_RUNTIME_DIR", (busDir_.path() + "/run").c_str(), 1);
  // So do WebKit's disk cache and storage and GTK's recent files, which
  // otherwise lie in the user's own folders, named after the program: every
  // test file of a program shared them. Mesa's shader cache, made for many
  // programs at once, stays the user's: compiling the shaders afresh in
  // each program costs seconds. A test that named folders of its own keeps
  // them.
  if (!busDir_.path().empty()) {
    const char* cache = getenv("XDG_CACHE_HOME");
    const char* home = getenv("HOME");
    const std::string userCache = cache && *cache ? cache
                                  : home && *home ? std::string(home) + "/.cache"
                                                  : "";
    if (!userCache.empty())
      setenv("MESA_SHADER_CACHE_DIR", (userCache + "/mesa_shader_cache").c_str(), 0);
    for (const auto& [name, sub] : {std::pair{"XDG_CACHE_HOME", "/cache"},
                                    {"XDG_DATA_HOME", "/data"},
                                    {"XDG_CONFIG_HOME", "/config"},
                                    {"XDG_STATE_HOME", "/state"}}) {
      const std::string dir = busDir_.path() + sub;
      mkdir(dir.c_str(), 0700);
      setenv(name, dir.c_str(), 0);
    }
  }
  // A test that brought a bus of its own keeps it.
  if (!busAddress_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 0);
  // Web views of this process paint on the CPU, as qtmconnect's do under
  // the harness (AppRun.cpp): Mesa's software GPU compiles its shaders
  // afresh in every new web process.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

XServer& inProcessServer(bool windowManager) {
  // Never destroyed: GTK keeps its connection to the end, and the server is
  // stopped after everything else at exit (Processes.cpp). Its folder (the
  // process's runtime, cache and data folders) goes at exit too.
  static XServer* x = [windowManager] {
    auto* s = new XServer(windowManager);
    static std::string folder;
    folder = s->folder();
    atexit([] {
      std::error_code ec;
      if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    });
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

bool iterateUntil(const std::function<bool()>& done, int limitMs) {
  auto end = deadline(limitMs);
  // Wakes the blocking turns now and then, so the limit is seen. At the
  // lowest priority: a turn runs only the most urgent of the sources that
  // are ready, and when done() takes longer than the tick (a window grabbed
  // on a loaded machine) a tick of the default priority was ready at every
  // turn, so GTK never drew or laid out again.
  guint tick = g_timeout_add_full(
      G_PRIORITY_LOW, 20, [](void*) { return int(G_SOURCE_CONTINUE); }, nullptr, nullptr);
  bool ok = true;
  while (!done()) {
    if (Clock::now() >= end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

bool waitUntil(const std::function<bool()>& done, int limitMs) {
  auto end = deadline(limitMs);
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

int runIterating(const std::string& command, int limitMs) {
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  GPid pid = 0;
  if (!g_spawn_async(
          nullptr, const_cast<char**>(argv), nullptr,
          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
          nullptr, nullptr, &pid, nullptr))
    return -1;
  // Exit statuses by process id, filled on the loop (also for a command
  // given up on at its limit).
  static std::map<GPid, int> exits;
  g_child_watch_add(
      pid,
      [](GPid p, gint status, gpointer) {
        exits[p] = status;
        g_spawn_close_pid(p);
      },
      nullptr);
  if (!iterateUntil([&] { return exits.count(pid) != 0; }, limitMs)) {
    progress("still running after %d ms: %s", limitMs, command.c_str());
    return -1;
  }
  int status = exits[pid];
  exits.erase(pid);
  return status;
}

}  // namespace uitest
