#pragma once

#include <string>
#include <vector>

#include "print/PrintConnMgr.h"

namespace printtest {

// The session module's side of printing, as lines: "done", "failed <text>";
// progress keeps only its last percent and count.
class ProgressRecorder : public print::PrintProgressCallback {
 public:
  bool progress(int percent) override;
  void done() override { events.push_back("done"); }
  void failed(const char* message) override { events.push_back(std::string("failed ") + message); }

  std::vector<std::string> events;
  int lastPercent = -1;
  int calls = 0;
  // The answer to progress from this call on (1-based); 0 never refuses.
  int refuseFrom = 0;
};

// One job as it was handed over: each file's name, bytes, mode and path.
struct JobFile {
  std::string name;
  std::string bytes;
  unsigned mode = 0;
  std::string path;
};
using Job = std::vector<JobFile>;

// The download side without a print system: each share it would print is
// recorded instead.
class JobRecorder : public print::CPrintConnMgrBase {
 public:
  JobRecorder(ft::Extension* ext, print::PrintProgressCallback* progress)
      : print::CPrintConnMgrBase(ext, progress) {}
  void sharePrinter(bool, bool) override {}
  void printShare(const print::PrintShare& share) override;

  std::vector<Job> jobs;
};

std::string readAll(const std::string& path);
void writeAll(const std::string& path, const std::string& bytes);

// A job description in the server's form; no printer line for an empty name.
std::string jobIni(const char* title, const char* format, const std::vector<std::string>& files,
                   const std::string& printer);

}  // namespace printtest
