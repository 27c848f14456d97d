#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FtTestPeer.h"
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

// The server's half of print jobs on a ShareServer's script: the test
// queues shares, the script's idle turns offer them and see when the viewer
// released the last one; the printer descriptions the viewer shares are
// counted. Attach before the script runs.
class JobShares {
 public:
  using Files = std::vector<fttest::ShareServer::File>;
  void attach(fttest::ShareServer& server);
  // From the test's thread.
  void queue(const Files& files, uint32_t flags);
  // The viewer released the last share queued.
  bool released() const { return released_ != 0 && released_ == lastSeq_; }
  // Printer descriptions offered so far, and the name of the last one.
  int printerShares() const { return printerShares_; }
  std::string printerName();

 private:
  void idle(fttest::ShareServer& s);

  std::mutex lock_;
  std::string printerName_;
  std::vector<std::pair<Files, uint32_t>> pending_;
  int64_t lastPrinterSeq_ = -1;
  std::atomic<int> printerShares_{0};
  std::atomic<uint32_t> lastSeq_{0};
  std::atomic<uint32_t> released_{0};
};

// A one-page PDF with a comment of the text.
std::string pdfDoc(const char* text);

std::string readAll(const std::string& path);
void writeAll(const std::string& path, const std::string& bytes);

// A job description in the server's form; no printer line for an empty name.
std::string jobIni(const char* title, const char* format, const std::vector<std::string>& files,
                   const std::string& printer);

}  // namespace printtest
