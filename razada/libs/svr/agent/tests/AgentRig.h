#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"

// What the agent's end-to-end tests run beside it: a private system bus
// with logind played by python3-dbusmock, and the agent program itself.
namespace agenttest {

// A dbus-daemon of the test's own, open to every user, with dbusmock's
// logind template on it; DBUS_SYSTEM_BUS_ADDRESS names it while it lives.
class Logind {
 public:
  Logind();
  ~Logind();
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }

  // A method of the mock's object at path, its arguments in gdbus's form;
  // true when it answered.
  bool call(const std::string& path, const std::string& method, const std::string& args) const;
  // AddSession on the mock: the session becomes seat0's active one.
  bool addSession(const std::string& id, uid_t uid, const std::string& user) const;
  bool setSessionProperty(const std::string& id, const std::string& name,
                          const std::string& value) const;
  // A signal of the manager object, arguments as gdbus variants.
  bool managerSignal(const std::string& name, const std::string& signature,
                     const std::string& args) const;

 private:
  plattest::ScratchDir scratch_;
  std::string dir_;
  std::string address_;
  io::test::TestDaemon bus_;
  io::test::TestDaemon mock_;
  std::unique_ptr<io::test::ScopedEnv> env_;
  bool ok_ = false;
};

// The built agent program.
const char* agentProgram();

// The agent started by the test, its standard error in a file.
class AgentProcess {
 public:
  // prefix: run through it (say, setpriv); env: NAME=value pairs added.
  AgentProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const std::vector<std::string>& prefix = {});
  ~AgentProcess();
  pid_t pid() const { return pid_; }
  // The exit status once the agent ends within the limit; -1 otherwise
  // (a signal gives 128 + its number).
  int waitExit(int limitMs);
  bool running();
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  plattest::ScratchDir errDir_;
  std::string errFile_;
};

// Waits until done() holds, 20 s at most; false at the limit.
bool waitFor(const std::function<bool()>& done, int limitMs = 20000);
// A shell command's exit status (run with sh -c).
int sh(const std::string& command);
// A shell command's standard output.
std::string shOutput(const std::string& command);

}  // namespace agenttest
