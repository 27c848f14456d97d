// The main of interface test programs. It runs the tests of one source file
// when given --ui_file=<name> (CTest has one entry per file, so files run
// side by side), says what each test does as it goes, and ends a test that
// outlives QTM_UI_TIME_LIMIT seconds (counted from the process's start) with
// a report of what it waited for, before CTest would kill it without a
// word. Whatever the tests started is stopped on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "AppRun.h"
#include "Processes.h"

namespace {

std::mutex lock;
std::condition_variable wake;
std::string runningTest;  // "" between tests
bool finished = false;
// What the stopping after a time limit may take at most.
constexpr unsigned kStopSeconds = 20;

class Progress : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      runningTest = std::string(info.test_suite_name()) + "." + info.name();
    }
    uitest::progress("=== %s.%s (%s:%d)", info.test_suite_name(), info.name(), info.file(),
                     info.line());
    start_ = std::chrono::steady_clock::now();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    uitest::progress("=== %s.%s %s in %.1f s", info.test_suite_name(), info.name(),
                     info.result()->Failed() ? "FAILED" : "passed", s);
    std::lock_guard<std::mutex> hold(lock);
    runningTest.clear();
  }

  std::chrono::steady_clock::time_point start_;
};

// Stops what the tests started, then dies of the signal as it would have.
void onFatalSignal(int sig) {
  uitest::killAllStarted();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Seconds since this process began: CTest's clock starts at the fork, and a
// sanitized program under load can take a while to reach main.
double secondsSinceStart() {
  FILE* f = fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // The command name may hold blanks; the fields after it are counted from
  // its closing parenthesis. starttime is field 22, the 20th after it.
  const char* p = strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long ticks = 0;
  if (sscanf(p + 1,
             " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
             &ticks) != 1)
    return 0;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double since = now.tv_sec + now.tv_nsec / 1e9 - double(ticks) / double(sysconf(_SC_CLK_TCK));
  return since > 0 ? since : 0;
}

void watch(int limitSeconds) {
  auto end =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(static_cast<long>((limitSeconds - secondsSinceStart()) * 1000));
  std::unique_lock<std::mutex> hold(lock);
  if (wake.wait_until(hold, end, [] { return finished; })) return;
  std::string test = runningTest.empty() ? "(between tests)" : runningTest;
  hold.unlock();
  uitest::progress("TIME LIMIT: the test program ran %d s, in %s; its last step: %s", limitSeconds,
                   test.c_str(), uitest::lastProgress().c_str());
  uitest::reportRunningApps();
  fflush(stdout);
  // The report is out; stopping what the tests started must not outlast
  // CTest's own limit, whatever state the machine is in.
  signal(SIGALRM, [](int) { _exit(124); });
  alarm(kStopSeconds);
  // Signals first, to every group at once; then each is reaped and its
  // sockets removed. The test itself still runs.
  uitest::killAllStarted();
  uitest::stopAllStarted(300);
  fflush(stdout);
  _exit(124);
}

// The tests of one source file ("HostUiTest" or "HostUiTest.cpp") as a
// filter of their full names; empty when the file has none.
std::string filterForFile(std::string file) {
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cpp") == 0)
    file.resize(file.size() - 4);
  std::string filter;
  ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); i++) {
    const ::testing::TestSuite* suite = unit->GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); j++) {
      const ::testing::TestInfo* info = suite->GetTestInfo(j);
      std::string path = info->file();
      std::string base = path.substr(path.find_last_of('/') + 1);
      if (base != file + ".cpp") continue;
      if (!filter.empty()) filter += ":";
      filter += std::string(suite->name()) + "." + info->name();
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--ui_file=", 10) == 0)
      file = argv[i] + 10;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  ::testing::InitGoogleTest(&argc, argv);
  if (!file.empty()) {
    std::string filter = filterForFile(file);
    if (filter.empty()) {
      fprintf(stderr, "No tests of %s in this program\n", file.c_str());
      return 1;
    }
    if (GTEST_FLAG_GET(filter) == "*") GTEST_FLAG_SET(filter, filter);
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new Progress);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(sig, onFatalSignal);
  // A qtmconnect that ends while the test writes to its link is a failed
  // write to report, not a silent end of the test program.
  signal(SIGPIPE, SIG_IGN);

  std::thread watchdog;
  if (const char* limit = getenv("QTM_UI_TIME_LIMIT"); limit && atoi(limit) > 0)
    watchdog = std::thread(watch, atoi(limit));
  int rc = RUN_ALL_TESTS();
  {
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
  }
  wake.notify_all();
  if (watchdog.joinable()) watchdog.join();
  uitest::stopAllStarted();
  return rc;
}
