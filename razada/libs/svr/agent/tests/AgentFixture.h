#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "AgentRig.h"
#include "ServerDouble.h"
#include "TestDaemon.h"
#include "XServer.h"
#include "os/AppInfo.h"

namespace agenttest {

using Line = std::vector<std::string>;
using Lines = std::vector<Line>;

inline bool has(const Lines& lines, const Line& want) {
  for (const Line& l : lines)
    if (l == want) return true;
  return false;
}

inline int count(const Lines& lines, const std::string& what) {
  int n = 0;
  for (const Line& l : lines)
    if (!l.empty() && l[0] == what) n++;
  return n;
}

inline std::string dump(const Lines& lines) {
  std::string out;
  for (const Line& l : lines) {
    for (const std::string& f : l) out += f + " ";
    out += "\n";
  }
  return out;
}

inline std::string realPath(const char* path) {
  char buf[PATH_MAX];
  return ::realpath(path, buf) ? buf : path;
}

// The agent's world for one test: an Xvfb, logind on a private bus with the
// test's session "c1", and the server double whose "agentLink" role reaches
// the agent.
class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The agent's socket folder is named after the product's path part.
    os::setAppInfo("qtmagenttest", "Tessaly", "tolmar", nullptr, nullptr);
    ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
    ASSERT_TRUE(logind_.ok()) << "the private bus with dbusmock's logind did not start";
    ASSERT_TRUE(logind_.addSession("c1", ::getuid(), "tester"));
    sd_.set("agentLink.agent", realPath(agentProgram()));
  }
  void TearDown() override {
    if (doublePid_ > 0) {
      ::kill(doublePid_, SIGKILL);
      ::waitpid(doublePid_, nullptr, 0);
    }
  }

  // The double's agentLink role with the given way of reaching the agent.
  void startDouble(const std::string& how, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(sd_.program());
    argv.push_back("-agentLink");
    argv.push_back(how);
    doublePid_ = ::fork();
    if (doublePid_ == 0) {
      std::vector<char*> p;
      for (std::string& a : argv) p.push_back(a.data());
      p.push_back(nullptr);
      ::execvp(p[0], p.data());
      _exit(127);
    }
  }
  // The double's exit status; -1 when it still runs after the limit.
  int waitDouble(int limitMs = 60000) {
    int status = 0;
    if (!waitFor([&] { return ::waitpid(doublePid_, &status, WNOHANG) == doublePid_; }, limitMs))
      return -1;
    doublePid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Lines records() const { return sd_.received("agentLink"); }
  bool waitRecord(const Line& want, int limitMs = 30000) {
    return waitFor([&] { return has(records(), want); }, limitMs);
  }
  void touch(const std::string& name) { sh("touch '" + sd_.dir() + "/" + name + "'"); }
  void steps(const std::vector<std::string>& list) {
    for (size_t i = 0; i < list.size(); i++)
      sd_.set("agentLink.step." + std::to_string(i + 1), list[i]);
  }

  uitest::XServer x_{false, "640x480x24"};
  io::test::ScopedEnv display_{"DISPLAY", x_.display().c_str()};
  Logind logind_;
  io::test::ScopedEnv session_{"XDG_SESSION_ID", "c1"};
  qtmtest::ServerDouble sd_;
  pid_t doublePid_ = -1;
};

}  // namespace agenttest
