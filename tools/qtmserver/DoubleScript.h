#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qtmserverdouble {

// Tab-separated fields with "\t", "\n" and "\\" escapes, as the record
// lines and the status-menu peer's commands hold them.
std::vector<std::string> splitFields(const std::string& line);

// Comma-separated numbers (decimal, or hexadecimal with 0x) of a script key.
std::vector<uint32_t> numberList(const std::string& list);

// What the test wrote for this run ("qtmserver.script" beside the program)
// and where the double records what it was sent ("qtmserver.record").
class Double {
 public:
  // `program` is the double's own path as it was started (argv[0]).
  explicit Double(const char* program);

  const std::string& dir() const { return dir_; }
  // The script's value for "<role>.<key>", or `def`.
  std::string get(const std::string& role, const std::string& key, const std::string& def) const;
  // Every "<role>.<prefix><name>" of the script, by name.
  std::map<std::string, std::string> withPrefix(const std::string& role,
                                                const std::string& prefix) const;
  // How to treat a message: the script's "<role>.<message>", else "answer".
  std::string action(const std::string& role, const std::string& message) const {
    return get(role, message, "answer");
  }

  // One record line of tab-separated fields (tabs, line ends and
  // backslashes escaped), appended in one write.
  void record(const std::vector<std::string>& fields) const;
  // A file of the test folder for what the double received; its name.
  std::string saveFile(const std::string& stem, const std::string& bytes) const;

 private:
  std::string dir_;
  std::map<std::string, std::string> script_;
};

}  // namespace qtmserverdouble
