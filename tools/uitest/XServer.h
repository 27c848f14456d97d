#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "Processes.h"

// The X servers of the interface tests: one of their own per test (or per
// test program for GTK in the test process), so that test files run side
// by side.
namespace uitest {

// Xvfb on a free display (-displayfd), without key repeat, with openbox when
// window-manager behaviour matters. Stopped (with openbox) by the destructor.
class XServer {
 public:
  // extraArgs go to Xvfb as they stand (say, "-extension", "MIT-SHM").
  explicit XServer(bool windowManager = false, const char* screen = "1280x800x24",
                   const std::vector<std::string>& extraArgs = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }
  // Points this process's GTK at the server (DISPLAY, GDK_BACKEND=x11),
  // with runtime, cache, data and configuration folders in folder().
  void useInThisProcess() const;
  // A temporary folder of the server's own, removed with it.
  const std::string& folder() const { return busDir_.path(); }
  // The session bus of this server's programs, "" when it did not start.
  const std::string& busAddress() const { return busAddress_; }

 private:
  void startBus();

  std::string display_;
  // A bus of its own: the one D-Bus would start on the display at first use
  // keeps the first program's runtime folder, where the accessibility bus
  // then lives, past that program's home.
  TempDir busDir_;
  std::string busAddress_;
  pid_t bus_ = -1;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;  // -1: none
};

// The session bus address of the running server with that display, "".
std::string busAddressOf(const std::string& display);

// The display (":N") an X server started with -displayfd writes to the
// descriptor once it accepts clients; "" when it wrote none within the limit.
std::string readDisplayFd(int fd, int limitMs);

// The X server of the tests that run GTK in the test process itself, started
// and bound on first use (GTK binds a process to one display), with openbox
// when asked the first time. Check ok() before use; it stops at exit.
XServer& inProcessServer(bool windowManager = false);

// Turns the default GLib main context until done() or the limit.
bool iterateUntil(const std::function<bool()>& done, int limitMs = 30000);
// Asks done() every 100 ms until it holds or the limit passes, by the clock
// (each test link command may itself take a while); false at the limit.
bool waitUntil(const std::function<bool()>& done, int limitMs = 30000);
// Runs a shell command with the loop turning meanwhile (it may wait for this
// process's windows or send them keys); its exit status as waitpid gives it,
// or -1 when it did not start or was still running at the limit.
int runIterating(const std::string& command, int limitMs = 20000);

}  // namespace uitest
