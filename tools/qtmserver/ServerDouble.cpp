/*
 * Gives a test a folder of its own in which the double runs, and talks to it through files there.
 * set() rewrites the script, while starts() and received() read the record afresh on each call and
 * pick lines by their first field. The destructor relies on those recorded starts to find the
 * processes it must wait for before it removes the folder. peerCommand() instead reaches a running
 * process through its control socket.
 */
#include "ServerDouble.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DoubleScript.h"
#include "StatusMenuPeer.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "rdr/OutStream.h"

namespace qtmtest {

namespace {

std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

ServerDouble::ServerDouble() {
  // mkdtemp() replaces the X's in place, so the string itself must be writable and then holds the
  // real name.
  std::string tmpl = dirOf(builtProgram()) + "/qtmserver-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed beside the double");
  dir_ = tmpl;
  // Other users (the tests' unprivileged runs) reach the program too.
  ::chmod(dir_.c_str(), 0755);
  const std::string target = program();
  // A hard link saves copying the program; where linking fails, the bytes are copied and made
  // executable.
  if (::link(builtProgram(), target.c_str()) != 0) {
    std::ofstream(target, std::ios::binary) << slurp(builtProgram());
    ::chmod(target.c_str(), 0755);
  }
  writeScript();
}

namespace {

bool gone(pid_t pid) {
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) return true;
  if (r == 0) return false;
  // Not our child (an elevated launch forks away): look at it instead.
  if (::kill(pid, 0) != 0) return true;
  // A zombie still answers signal 0, so its state is read too. In "42 (qtmserver) Z 1" the state
  // stands two characters after the last ')'; searching from the end copes with a name that has
  // parentheses itself.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

}  // namespace

ServerDouble::~ServerDouble() {
  // The double's processes end with their pipes, which the clients have
  // closed by now; each records its end, so the folder goes after them.
  for (const Start& s : starts()) {
    // Text that is no number gives pid 0, which kill() would take as the test's own process group.
    if (s.pid <= 0) continue;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone(s.pid)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "qtmserver double %d still runs after its client; killing it\n",
                     s.pid);
        ::kill(s.pid, SIGKILL);
        ::waitpid(s.pid, nullptr, 0);
        break;
      }
      ::usleep(5000);
    }
  }
  plat::rmDirNoThrow(dir_.c_str(), true);
}

void ServerDouble::set(const std::string& key, const std::string& value) {
  // A key has one entry at most: the old one is erased, and a new value goes to the end of the
  // script.
  for (auto it = script_.begin(); it != script_.end(); ++it) {
    if (it->first == key) {
      script_.erase(it);
      break;
    }
  }
  if (!value.empty()) script_.emplace_back(key, value);
  writeScript();
}

void ServerDouble::writeScript() const {
  const std::string path = dir_ + "/qtmserver.script";
  // Written aside and renamed over the old script, so a process starting meanwhile reads one whole
  // script, old or new.
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp);
    for (const auto& [key, value] : script_) out << key << '=' << value << '\n';
  }
  if (::rename(temp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot write the double's script");
}

std::vector<std::vector<std::string>> ServerDouble::lines() const {
  std::vector<std::vector<std::string>> out;
  // Before the double has written a record, slurp() gives empty text and so no lines.
  std::istringstream in(slurp(dir_ + "/qtmserver.record"));
  std::string line;
  while (std::getline(in, line)) out.push_back(qtmserverdouble::splitFields(line));
  return out;
}

std::vector<ServerDouble::Start> ServerDouble::starts() const {
  std::vector<Start> out;
  for (const auto& fields : lines()) {
    if (fields.size() < 2 || fields[0] != "start") continue;
    Start s;
    s.pid = std::atoi(fields[1].c_str());
    s.args.assign(fields.begin() + 2, fields.end());
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::vector<std::string>> ServerDouble::received(const std::string& role) const {
  std::vector<std::vector<std::string>> out;
  for (const auto& fields : lines())
    if (!fields.empty() && fields[0] == role) out.emplace_back(fields.begin() + 1, fields.end());
  return out;
}

std::string ServerDouble::savedFile(const std::string& name) const {
  return slurp(dir_ + "/" + name);
}

bool ServerDouble::peerCommand(const std::string& command, const std::string& role) const {
  try {
    // The command carries no length: its end is the closing of this connection on return. True
    // means it was written, not that it has run.
    os::UnixIo control(qtmserverdouble::StatusMenuPeer::controlPath(dir_, role).c_str(), -1, false);
    control.out().writeU8('c');
    control.out().writeBytes(command.data(), static_cast<int32_t>(command.size()));
    control.out().flush();
    return true;
  } catch (plat::Exception&) {
    return false;
  }
}

}  // namespace qtmtest
