#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "CloudDouble.h"

namespace turntest {

// The python side keeps a completion task open for this test's principal;
// its correlation id is the first line it prints. Header-only: the paths
// are those of the test program.
class CompletionTask {
 public:
  // Each task has a release file of its own, which does not exist yet: a
  // task that found an earlier one's would let its completion go at once,
  // and the broker request would end before the test's reservation came.
  explicit CompletionTask(const hosted::test::CloudDouble& cloud)
      : done_(cloud.dir() + "/turn-task-" + std::to_string(++count()) + ".done") {
    std::remove(done_.c_str());
    const std::string cmd = std::string("/usr/bin/python3 -B ") + QTM_SOURCE_DIR +
                            "/libs/hosted/native/tests/turn_task.py " + QTM_CLOUDDOUBLE_DIR + " " +
                            cloud.dir() + "/ready.json client-one " + done_ + " 2> " + cloud.dir() +
                            "/turn-task.err";
    pipe_ = popen(cmd.c_str(), "r");
    char line[64] = {};
    if (pipe_ && std::fgets(line, sizeof line, pipe_)) correlationId = std::atoll(line);
  }
  CompletionTask(const CompletionTask&) = delete;
  CompletionTask& operator=(const CompletionTask&) = delete;
  // The broker's answer to the caller once the task is let go.
  std::string finish() {
    if (!pipe_) return "";
    std::ofstream(done_).put('\n');
    std::string rest;
    char line[64];
    while (std::fgets(line, sizeof line, pipe_)) rest += line;
    pclose(pipe_);
    pipe_ = nullptr;
    return rest;
  }
  ~CompletionTask() { finish(); }

  int64_t correlationId = 0;

 private:
  static int& count() {
    static int n = 0;
    return n;
  }

  std::string done_;
  FILE* pipe_ = nullptr;
};

}  // namespace turntest
