#include "PrintRecorders.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace printtest {

bool ProgressRecorder::progress(int percent) {
  calls++;
  lastPercent = percent;
  return refuseFrom == 0 || calls < refuseFrom;
}

void JobRecorder::printShare(const print::PrintShare& share) {
  Job job;
  for (const print::PrintShareEntry& e : share.entries) {
    JobFile f;
    f.name = e.name;
    f.path = e.path() ? e.path() : "";
    struct stat st {};
    if (!f.path.empty() && ::stat(f.path.c_str(), &st) == 0) f.mode = st.st_mode & 07777;
    f.bytes = readAll(f.path);
    job.push_back(std::move(f));
  }
  jobs.push_back(std::move(job));
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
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
