#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The processes an interface test starts, and what it says as it goes.
// Everything started here is stopped when the test program ends: by the
// owner's destructor, at exit, on a fatal signal, or by the time limit
// (UiMain.cpp). A started process also gets SIGTERM should the test program
// die without a word (SIGKILL).
namespace uitest {

// One line of progress on standard output, with the time since the program
// started: ctest shows it for a test that fails or is killed. printf-style.
void progress(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The last progress line, for the time limit's report.
std::string lastProgress();

// Starts a program in a process group of its own, with the environment
// given on top of ours; its output goes to the file when one is named, else
// nowhere. -1 on failure. keepFd stays open in the child. Its standard input
// is inputFd when one is given (the caller closes its own copy), else
// /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int keepFd = -1, const std::string& output = "", int inputFd = -1);
// Stops the process group (SIGTERM, SIGKILL after the grace time), reaps the
// process and removes the local sockets its group left in the socket
// folder. Answers the wait status.
int stopProcess(pid_t pid, int graceMs = 5000);
// Reaps the process if it has ended: true with its status, which then
// counts as stopped.
bool reaped(pid_t pid, int& status);

// Runs a program with the environment given on top of ours until it ends;
// its output goes to the file when one is named. The exit status, or -1
// when it could not start, was killed, or still ran after the limit.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& output = "", int limitMs = 30000);

// Whether a program listens at the local socket path. The per-user socket
// folder is shared by every program of the user on the machine: a socket
// file may be one that a killed program left behind, and the process id in
// its name may since belong to another program, of this run or of another.
bool socketListens(const std::string& path);

// What /proc holds of a process, read for processes that may end meanwhile:
// a process gone (or going) gives what was read so far, often nothing.
// The raw file, e.g. "stat" or "cmdline".
std::string procFile(pid_t pid, const char* name);
// Its state letter and parent from "stat"; false when it has gone.
bool procState(pid_t pid, char& state, pid_t& ppid);
// Its command line, its arguments apart; empty once it has ended.
std::vector<std::string> procCommandLine(pid_t pid);

// Kills every process group started here that still runs; safe in a signal
// handler.
void killAllStarted();
// Stops them in order (at exit and by the time limit), each given the grace
// time after SIGTERM.
void stopAllStarted(int graceMs = 2000);

// The folder of the locales the tests start programs in (fr_FR, de_DE,
// es_ES and pt_PT, UTF-8), for LOCPATH: compiled once beside the test
// program and kept for later runs, as compiling one takes seconds. Empty
// when localedef cannot make them.
std::string testLocales();

// A folder that is removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace uitest
