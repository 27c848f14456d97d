/*
 * Runs a private D-Bus daemon with a mock logind on it, drives the mock through gdbus command
 * lines, and runs the agent as a child process whose end and error output a test can check. Set-up
 * is ordered: the bus must be listening before the mock starts, and the mock counts as ready only
 * once it owns its bus name. Commands pass through a shell, so values are quoted before they are
 * joined in. Waits for the mock and for the agent's end both poll through waitFor.
 */
#include "AgentRig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace agenttest {

namespace {

// python3 of the system: its dbusmock is the one install-deps brings.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLogindPath = "/org/freedesktop/login1";

// Within single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

bool waitFor(const std::function<bool()>& done, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    // Checked only after done() has failed, so the condition is tested at least once even with a
    // limit of 0.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int sh(const std::string& command) {
  int status = std::system(command.c_str());
  // -1 covers a shell that could not be started as well as one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

Logind::Logind() : dir_(scratch_.path()) {
  // Other users' processes (an agent run through setpriv) reach it too;
  // users the machine does not know can only come in anonymously.
  ::chmod(dir_.c_str(), 0755);
  const std::string socket = dir_ + "/system_bus_socket";
  address_ = "unix:path=" + socket;
  {
    // The inner scope closes the stream, so the whole configuration is written before dbus-daemon
    // reads it.
    std::ofstream conf(dir_ + "/bus.conf");
    conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>"
         << address_
         << "</listen><auth>ANONYMOUS</auth><allow_anonymous/>"
            "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "</policy></busconfig>\n";
  }
  bus_.start({"dbus-daemon", "--nofork", "--config-file=" + dir_ + "/bus.conf"});
  // Returning here leaves ok_ false and the mock unstarted.
  if (!bus_.waitForPath(socket)) return;
  ::chmod(socket.c_str(), 0777);
  // Set before the mock starts, since the child finds its bus through the inherited variable.
  env_ = std::make_unique<io::test::ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str());
  mock_.start({kPython, "-m", "dbusmock", "--template", "logind"});
  // A started process may not have claimed its name yet, so the bus itself is asked until it
  // reports an owner.
  ok_ = waitFor([&] {
    return shOutput(
               "gdbus call --address " + quote(address_) +
               " --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
               " --method org.freedesktop.DBus.NameHasOwner org.freedesktop.login1 2>/dev/null")
               .find("true") != std::string::npos;
  });
}

Logind::~Logind() {
  // The mock is a client of the bus, so it stops first.
  mock_.stop();
  bus_.stop();
  env_.reset();
}

bool Logind::call(const std::string& path, const std::string& method,
                  const std::string& args) const {
  // args goes in unquoted because it may hold several shell words; callers quote each value
  // themselves.
  return sh("gdbus call --address " + quote(address_) + " --dest org.freedesktop.login1" +
            " --object-path " + quote(path) + " --method " + quote(method) + " " + args +
            " >/dev/null") == 0;
}

bool Logind::addSession(const std::string& id, uid_t uid, const std::string& user) const {
  return call(kLogindPath, "org.freedesktop.DBus.Mock.AddSession",
              quote(id) + " seat0 " + std::to_string(uid) + " " + quote(user) + " true");
}

bool Logind::setSessionProperty(const std::string& id, const std::string& name,
                                const std::string& value) const {
  // The id becomes part of the object path as it stands: c1 gives
  // /org/freedesktop/login1/session/c1.
  return call(std::string(kLogindPath) + "/session/" + id, "org.freedesktop.DBus.Properties.Set",
              "org.freedesktop.login1.Session " + quote(name) + " " + quote(value));
}

bool Logind::managerSignal(const std::string& name, const std::string& signature,
                           const std::string& args) const {
  return call(
      kLogindPath, "org.freedesktop.DBus.Mock.EmitSignal",
      "org.freedesktop.login1.Manager " + quote(name) + " " + quote(signature) + " " + quote(args));
}

const char* agentProgram() { return QTM_AGENT; }

AgentProcess::AgentProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& env,
                           const std::vector<std::string>& prefix)
    : errFile_(errDir_.path() + "/stderr") {
  // With a prefix, its first word is the program executed and the agent becomes one of its
  // arguments.
  std::vector<std::string> argv = prefix;
  argv.push_back(agentProgram());
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDWR);
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    if (err < 0 || null < 0) _exit(127);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    // putenv keeps the pointer, not a copy; the strings in env last until the exec.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    ::execvp(p[0], p.data());
    _exit(127);
  }
}

AgentProcess::~AgentProcess() {
  // After a failed fork or a reaped child pid_ is -1, which kill would take as every process it
  // may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int AgentProcess::waitExit(int limitMs) {
  if (pid_ <= 0) return -1;
  int status = 0;
  if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limitMs)) return -1;
  // Forgets the reaped pid, which the system may reuse. On a timeout pid_ stays, so the destructor
  // can still end the child.
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // An agent ended by SIGTERM (15) gives 143.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

bool AgentProcess::running() {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // Left for waitExit to reap.
  if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // With WNOHANG, waitid also succeeds when nothing has ended, leaving si_pid at zero.
  return info.si_pid == 0;
}

std::string AgentProcess::errors() const { return io::test::readFile(errFile_); }

}  // namespace agenttest
