/*
 * Records what the print code hands over and plays the server's half of a print exchange, so that
 * tests can compare plain values. Progress calls and jobs are kept in counters and vectors as they
 * arrive. Shares to offer go through a list that queue() fills and idle() empties on the script's
 * thread, with a mutex and atomics between the two threads. The free functions build document and
 * job texts and move whole files to and from disk.
 */
#include "PrintRecorders.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace printtest {

bool ProgressRecorder::progress(int percent) {
  calls++;
  lastPercent = percent;
  // The count already includes this call: with refuseFrom 3, calls 1 and 2 return true, and call 3
  // and later ones return false.
  return refuseFrom == 0 || calls < refuseFrom;
}

void JobRecorder::printShare(const print::PrintShare& share) {
  Job job;
  for (const print::PrintShareEntry& e : share.entries) {
    JobFile f;
    f.name = e.name;
    f.path = e.path() ? e.path() : "";
    struct stat st {};
    // The mode stays 0 for an empty path or a failed stat; the mask drops the file type bits.
    if (!f.path.empty() && ::stat(f.path.c_str(), &st) == 0) f.mode = st.st_mode & 07777;
    f.bytes = readAll(f.path);
    job.push_back(std::move(f));
  }
  jobs.push_back(std::move(job));
}

void JobShares::attach(fttest::ShareServer& server) {
  server.onIdle = [this](fttest::ShareServer& s, rfbtest::ScriptedRfbServer::Peer&) { idle(s); };
}

void JobShares::queue(const Files& files, uint32_t flags) {
  std::lock_guard<std::mutex> guard(lock_);
  // Both go to zero so that released() cannot answer for an earlier share before idle() has
  // offered these files.
  released_ = 0;
  lastSeq_ = 0;
  pending_.emplace_back(files, flags);
}

std::string JobShares::printerName() {
  std::lock_guard<std::mutex> guard(lock_);
  return printerName_;
}

// On the script's thread.
void JobShares::idle(fttest::ShareServer& s) {
  if (ft::ShareProxy* current = s.ext.getCurrentShare()) {
    if (current->flags() == print::CPrintConnMgrBase::kPrinterShare &&
        current->entries().size() == 1) {
      std::lock_guard<std::mutex> guard(lock_);
      const std::string name = current->entries()[0]->name.c_str();
      // Each offer is a share of its own, received once.
      if (current->seq() != lastPrinterSeq_) {
        lastPrinterSeq_ = current->seq();
        printerName_ = name;
        printerShares_++;
      }
    }
    current->release();
  }
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& [files, flags] : pending_) lastSeq_ = s.offer(files, flags);
  pending_.clear();
  // Zero means nothing has been offered since queue(); otherwise a share gone from the upload
  // history counts as released.
  if (lastSeq_ && !s.managers.upload.hasHistory(lastSeq_)) released_ = lastSeq_.load();
}

std::string pdfDoc(const char* text) {
  return std::string("%PDF-1.4\n% ") + text +
         "\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
         "trailer<</Root 1 0 R>>\n%%EOF\n";
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened reads as an empty string.
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string jobIni(const char* title, const char* format, const std::vector<std::string>& files,
                   const std::string& printer) {
  std::string s = std::string("[Document]\nName=") + title + "\n[Device]\nDeviceName=qtm\n[" +
                  format + "]\nCount=" + std::to_string(files.size()) + "\n";
  for (size_t i = 0; i < files.size(); i++)
    s += "File" + std::to_string(i + 1) + "=" + files[i] + "\n";
  if (!printer.empty()) s += "[TolmarPrinterInfo]\nRealPrinterName=" + printer + "\n";
  return s;
}

}  // namespace printtest
