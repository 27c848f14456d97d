#include "XvfbDisplay.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qvutiltest {

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    // -noreset: the server would otherwise forget the keymap whenever its
    // last client (each setxkbmap run) leaves.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
           "320x240x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it accepts connections; a loaded
  // machine may take a while.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 60000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return;
  display_ = ":" + number;
  if (const char* d = getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = d;
  }
  setenv("DISPLAY", display_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (hadDisplay_)
    setenv("DISPLAY", oldDisplay_.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

bool XvfbDisplay::setxkbmap(const std::string& args) const {
  std::string cmd = "setxkbmap -display " + display_ + " " + args + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

}  // namespace qvutiltest
