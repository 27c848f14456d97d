#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestLocales.h"
#include "sysauth/RootHelperIpc.h"

namespace svrtest {

// PAM's service "qtmtest" over the scripted module (alice's password is
// "secret"), and a blocklist folder of the test's own; processes forked
// while it lives inherit both.
class PamStack {
 public:
  // `logCalls`: the module notes each authentication's user in callLog().
  // `moreArgs`: the module's other arguments, each after a space.
  explicit PamStack(bool logCalls = false, const std::string& moreArgs = "") {
    const std::string args = (logCalls ? " log=" + callLog() : "") + moreArgs;
    std::ofstream(dir_.path() + "/qtmtest") << "auth required " QTM_PAM_TEST_MODULE << args
                                            << "\naccount required " QTM_PAM_TEST_MODULE "\n";
    ::setenv("QTM_TEST_PAM_CONFDIR", dir_.path().c_str(), 1);
    ::setenv("QTM_TEST_BLOCKLIST_DIR", (dir_.path() + "/blocklist").c_str(), 1);
    sysauth::pamApplicationNameParam().setParam("qtmtest", 100);
  }
  ~PamStack() {
    ::unsetenv("QTM_TEST_PAM_CONFDIR");
    ::unsetenv("QTM_TEST_BLOCKLIST_DIR");
    sysauth::pamApplicationNameParam().setParam("qtmserver", 100);
  }
  const std::string& dir() const { return dir_.path(); }
  std::string callLog() const { return dir_.path() + "/calls"; }
  // The users PAM authenticated (or tried to), in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> users;
    std::ifstream in(callLog());
    for (std::string line; std::getline(in, line);) users.push_back(line);
    return users;
  }

 private:
  plattest::ScratchDir dir_;
  loctest::LocaleParamScope english_{"en"};
};

}  // namespace svrtest
