#pragma once

// qtmserverui as the server starts it, for the ui tests: a run with its own
// home, profile and logs, the qtmserver double as the server on the launch
// pipe, and waits with the test's own loop turning.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "ServerDouble.h"
#include "StatusMenuPeer.h"
#include "UiSession.h"
#include "io/FdManager.h"

namespace serveruitest {

using Fields = std::vector<std::string>;

inline std::string serverUiProgram() {
  char buf[PATH_MAX];
  const std::string rel = std::string(QTM_SERVERUI_DIR) + "/qtmserverui";
  return ::realpath(rel.c_str(), buf) ? std::string(buf) : rel;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline std::string hex(const std::string& bytes) { return qtmserverdouble::toHex(bytes); }

// One run: a home with its profile and environment, the programs' logs in
// the home (run as root they would go to /var/log), and the double as the
// server.
class ServerRun {
 public:
  ServerRun(const uitest::XServer& x, bool testFeatures,
            const std::vector<std::string>& moreEnv = {})
      : env_(uitest::appEnvironment(x.display(), home_.path(), testFeatures)) {
    env_.insert(env_.end(), moreEnv.begin(), moreEnv.end());
    logs_ = home_.path() + "/logs";
    ::mkdir(logs_.c_str(), 0700);
    const std::string config = uitest::profileFolderFor(home_.path()) + "/config.d";
    std::filesystem::create_directories(config);
    for (const char* mode : {"user", "service", "virtual"})
      std::ofstream(config + "/qtmserverui-" + mode) << "LogDir=" << logs_ << "\n";
  }
  ~ServerRun() { stop(); }

  const std::string& logs() const { return logs_; }
  std::string runDir() const { return home_.path() + "/run"; }
  qtmtest::ServerDouble& server() { return double_; }
  const std::vector<std::string>& env() const { return env_; }
  const std::string& home() const { return home_.path(); }
  std::string outputPath(const std::string& what) const {
    return uitest::testLogDir() + "/" + what + "." + std::to_string(::getpid()) + ".log";
  }

  // The double starts qtmserverui with a launch pipe in the mode given.
  void start(const std::string& mode, const std::string& args = "Log=*:stderr:100,*:file:100") {
    double_.set("server.program", serverUiProgram());
    double_.set("server.mode", mode);
    double_.set("server.args", args);
    // One file per run, so that a later test's run keeps an earlier one's.
    static int runs = 0;
    output_ = outputPath("server-" + mode + "-" + std::to_string(++runs));
    pid_ = uitest::spawn({double_.program(), "-server"}, env_, -1, output_);
    ASSERT_GT(pid_, 0);
    uitest::progress("the double started qtmserverui %s (pid %d), output %s", mode.c_str(), pid_,
                     output_.c_str());
  }
  void stop() {
    if (pid_ > 0) uitest::stopProcess(pid_);
    pid_ = -1;
  }
  bool ended() {
    int status = 0;
    if (pid_ > 0 && uitest::reaped(pid_, status)) pid_ = -1;
    return pid_ < 0;
  }
  // What qtmserverui wrote to the server, by name.
  int received(const std::string& name) const {
    int n = 0;
    for (const Fields& f : double_.received("server"))
      n += f.size() >= 2 && f[0] == "recv" && f[1] == name;
    return n;
  }
  std::vector<Fields> records() const { return double_.received("server"); }
  // What qtmserverui (and the double) wrote to standard error.
  std::string programOutput() const { return readFile(output_); }
  // The program's output and the double's record, for failure messages.
  std::string output() const {
    std::string text = readFile(output_) + "\nrecord:\n";
    for (const Fields& f : records()) {
      for (const std::string& field : f) text += field.substr(0, 60) + " ";
      text += "\n";
    }
    return text;
  }
  bool command(const std::string& line) { return double_.peerCommand(line, "server"); }

 private:
  uitest::TempDir home_;
  std::vector<std::string> env_;
  std::string logs_;
  qtmtest::ServerDouble double_;
  std::string output_;
  pid_t pid_ = -1;
};

// Waits with the test's own loop turning (the application played here).
inline bool waitFor(io::FdSelectManager& loop, const std::function<bool()>& done, const char* what,
                    int limitMs = 30000) {
  uitest::progress("waiting for %s", what);
  const bool ok = io::test::runUntil(loop, done, limitMs);
  EXPECT_TRUE(ok) << "waited in vain for " << what;
  return ok;
}

}  // namespace serveruitest
