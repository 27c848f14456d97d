/*
 * Runs Python scripts through the shell for tests that need a second implementation, and splits
 * their output into words.
 */
#include "PyKeyOps.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace cryptotest {

// The answer is kept after the first call, so Python starts once at most; -1 means not yet asked.
bool havePyCrypto() {
  static int known = -1;
  if (known < 0) {
    if (access(kPython, X_OK) != 0) {
      known = 0;
    } else {
      std::string cmd = std::string(kPython) + " -c 'import cryptography' 2>/dev/null";
      known = std::system(cmd.c_str()) == 0 ? 1 : 0;
    }
  }
  return known == 1;
}

// The script sits in single quotes and must contain none.
std::string runPython(const std::string& script, const std::vector<std::string>& args) {
  std::string cmd = std::string(kPython) + " '" + script + "'";
  for (const std::string& a : args) cmd += " " + a;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // Output of a failed script is dropped, even if partly written.
  if (status != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    // Runs of spaces yield no empty words: "a  b" gives two.
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace cryptotest
