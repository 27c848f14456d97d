#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace aud::bench {

// A pulseaudio of the benchmark program's own with a null sink "bench",
// PULSE_SERVER pointing at it. The server lives for the whole program; its
// folder goes with it.
class Server {
 public:
  Server() {
    char tmpl[] = "/tmp/qtm-pulse-bench-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
    if (dir_.empty()) return;
    std::string socket = dir_ + "/native";
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      std::string proto = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", "-L", proto.c_str(), "-L",
             "module-null-sink rate=48000 sink_name=bench", nullptr);
      _exit(127);
    }
    struct stat st;
    for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; i++) g_usleep(25000);
    g_usleep(300000);  // the sink's module after the socket
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool up() const { return pid_ > 0; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

inline Server& server() {
  static Server s;
  return s;
}

}  // namespace aud::bench
