#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UiSession.h"

namespace uitesthelp {

struct Result {
  int status = -1;
  std::string out;
};

// qtmconnect started without a display; standard output and error go
// together into a file. Ends with finish().
struct PlainRun {
  pid_t pid = -1;
  uitest::TempDir dir;
  std::string outPath = dir.path() + "/out";

  // uid: run as that user (root only); cwd: the working folder.
  PlainRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
           uid_t uid = static_cast<uid_t>(-1), const std::string& cwd = "") {
    std::vector<std::string> argv = {uitest::qtmconnectPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    for (char** e = environ; *e; ++e) envCopy.emplace_back(*e);
    std::vector<char*> cenv;
    for (std::string& e : envCopy) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    chmod(outPath.c_str(), 0666);
    pid = fork();
    if (pid == 0) {
      dup2(out, 1);
      dup2(out, 2);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
      if (uid != static_cast<uid_t>(-1) && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
      execve(cargs[0], cargs.data(), cenv.data());
      _exit(127);
    }
    close(out);
  }
  // Waits for the program's end.
  Result finish() {
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::ifstream in(outPath);
    std::stringstream s;
    s << in.rdbuf();
    r.out = s.str();
    return r;
  }
};

// Runs the program to its end without a display.
inline Result runPlain(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, uid_t uid = static_cast<uid_t>(-1),
                       const std::string& cwd = "") {
  return PlainRun(args, env, uid, cwd).finish();
}

}  // namespace uitesthelp
