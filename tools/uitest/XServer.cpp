#include "XServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "Processes.h"

namespace uitest {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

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

XServer::~XServer() {
  stopProcess(wm_);
  stopProcess(xvfb_);
  if (!display_.empty()) progress("Xvfb %s stopped", display_.c_str());
}

void XServer::useInThisProcess() const {
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
}

XServer& inProcessServer(bool windowManager) {
  // Never destroyed: GTK keeps its connection to the end, and the server is
  // stopped after everything else at exit (Processes.cpp).
  static XServer* x = [windowManager] {
    auto* s = new XServer(windowManager);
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
  // Wakes the blocking turns now and then, so the limit is seen.
  guint tick = g_timeout_add(
      20, [](void*) { return int(G_SOURCE_CONTINUE); }, nullptr);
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
