#pragma once

// The stand-in's "-serve" as a person starts it, for qtmconnect's tests:
// the installed qtmserver-root (InstalledLauncher.h) run as the test user
// with the session's programs beside it, its root co-process checking
// passwords with PAM's scripted module (alice's is "secret"), serving a
// display of the test's own; and qtmconnect's login there.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "InstalledLauncher.h"
#include "MainWindowSteps.h"
#include "ServedScreen.h"
#include "UiSession.h"

namespace uitesthelp {

class LaunchedServe {
 public:
  // script: the double's script lines.
  explicit LaunchedServe(const std::string& script = "")
      : installed_(QTM_CMAKE, QTM_BUILD_DIR), files_(QTM_PAM_TEST_MODULE) {
    // Co-processes whose server has gone come to this process to be reaped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!installed_.error().empty()) {
      error_ = "the launcher's install: " + installed_.error();
      return;
    }
    if (!files_.ok()) {
      error_ = "no private files for the co-process";
      return;
    }
    std::ofstream(installed_.dir() + "/qtmserver.script") << script;
    if (!served_.ok() || !screen_.ok()) {
      error_ = "the served Xvfb";
      return;
    }
    screen_.paintDesktop();
    home_ = scratch_.path() + "/home";
    if (::mkdir(home_.c_str(), 0700) != 0 ||
        ::chown(home_.c_str(), launchertest::kUser, launchertest::kGroup) != 0 ||
        ::chmod(scratch_.path().c_str(), 0711) != 0)
      error_ = "the test user's home";
  }
  ~LaunchedServe() {
    if (pid_ > 0) uitest::stopProcess(pid_);
  }
  LaunchedServe(const LaunchedServe&) = delete;
  LaunchedServe& operator=(const LaunchedServe&) = delete;

  // Empty once ready.
  const std::string& error() const { return error_; }
  const uitest::XServer& served() const { return served_; }
  servetest::Screen& screen() { return screen_; }
  // A folder of the run's own, which the test user may pass through.
  const std::string& scratch() const { return scratch_.path(); }

  // The launcher with "-serve -localhost -port 0" and the arguments, as
  // the test user (the launcher keeps root's rights for its co-process
  // alone), with the display, a home and the environment given.
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv{"/usr/bin/setpriv",
                                  "--reuid=65534",
                                  "--regid=65534",
                                  "--clear-groups",
                                  installed_.launcher(),
                                  "-serve",
                                  "-localhost",
                                  "-port",
                                  "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> all{"DISPLAY=" + served_.display(), "HOME=" + home_,
                                 "PATH=/usr/bin:/bin"};
    all.insert(all.end(), env.begin(), env.end());
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) all.push_back(std::string(keep) + "=" + v);
    pid_ = uitest::spawn(argv, all, -1, log());
  }
  std::string log() const { return scratch_.path() + "/serve.log"; }

  // Its port ("listening") or UDP port ("udp"), once it has recorded it;
  // 0 after two minutes (the co-process makes the server's key first).
  int port(const char* kind = "listening") const {
    int port = 0;
    uitest::waitUntil(
        [&] {
          for (const auto& r : records())
            if (r.size() == 2 && r[0] == kind) port = std::atoi(r[1].c_str());
          return port > 0;
        },
        120000);
    return port;
  }

  // The record lines of the role "serve", their fields after it.
  std::vector<std::vector<std::string>> records() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream file(installed_.record());
    std::stringstream text;
    text << file.rdbuf();
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::string field;
      for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\t') {
          fields.push_back(field);
          field.clear();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
          const char c = line[++i];
          field += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
          field += line[i];
        }
      }
      fields.push_back(field);
      if (fields.size() > 1 && fields[0] == "serve")
        out.emplace_back(fields.begin() + 1, fields.end());
    }
    return out;
  }
  std::string recordText() const {
    std::string out;
    for (const auto& r : records()) {
      for (const std::string& f : r) out += f + " ";
      out += "\n";
    }
    std::ifstream file(log());
    std::stringstream text;
    text << file.rdbuf();
    return out + text.str();
  }

 private:
  launchertest::InstalledLauncher installed_;
  launchertest::PrivateRootFiles files_;
  uitest::TempDir scratch_;
  uitest::XServer served_{false, "640x480x24"};
  servetest::Screen screen_{served_.display()};
  std::string home_;
  std::string error_;
  pid_t pid_ = -1;
};

// Logs the session in as alice: the server's identity accepted when it is
// asked about, then the user name and the password.
inline void logInAsAlice(uitest::AppRun& app) {
  const std::string name = "authScreenUserNameInputFieldTextField";
  bool identity = false;
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return (identity = shown(app, "identityDialog")) || shown(app, name); }, 120000))
      << "waited for the identity's or the user name's question\n"
      << app.log();
  if (identity) {
    ASSERT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
    ASSERT_TRUE(waitShown(app, name)) << "the user name's question";
  }
  EXPECT_EQ(app.linkCommand("settext " + name + " alice"), "1\n\n");
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField secret"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
}

}  // namespace uitesthelp
