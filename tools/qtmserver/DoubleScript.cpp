/*
 * Reads a script of role.key=value lines from the program's own directory and writes what happens
 * back there, as tab-separated record lines and saved documents. The script is loaded once, in the
 * constructor, and get and withPrefix only look it up. Output is best effort: a file that cannot
 * be opened or written raises no error.
 */
#include "DoubleScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace qtmserverdouble {

namespace {

// Keeps tabs and newlines inside a field from being taken for separators; splitFields undoes it.
std::string escape(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from there; an error ends it
    // silently.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::vector<uint32_t> numberList(const std::string& list) {
  std::vector<uint32_t> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    // Empty items are skipped, and base 0 accepts hexadecimal: "1,0x10,,3" gives 1, 16, 3. Text
    // that is no number makes std::stoul throw.
    if (comma > start)
      out.push_back(
          static_cast<uint32_t>(std::stoul(list.substr(start, comma - start), nullptr, 0)));
    start = comma + 1;
  }
  return out;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

Double::Double(const char* program) {
  const std::string path(program ? program : "");
  const size_t slash = path.rfind('/');
  dir_ = slash == std::string::npos ? "." : path.substr(0, slash);
  std::ifstream in(dir_ + "/qtmserver.script");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so values may contain more of them; a repeated key keeps its last
    // value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) script_[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

std::string Double::get(const std::string& role, const std::string& key,
                        const std::string& def) const {
  auto it = script_.find(role + "." + key);
  return it == script_.end() ? def : it->second;
}

std::map<std::string, std::string> Double::withPrefix(const std::string& role,
                                                      const std::string& prefix) const {
  const std::string full = role + "." + prefix;
  std::map<std::string, std::string> out;
  // The map is sorted, so keys sharing the prefix are adjacent and the first other key ends the
  // search.
  for (auto it = script_.lower_bound(full); it != script_.end(); ++it) {
    if (it->first.compare(0, full.size(), full) != 0) break;
    out[it->first.substr(full.size())] = it->second;
  }
  return out;
}

void Double::record(const std::vector<std::string>& fields) const {
  std::string line;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) line += '\t';
    line += escape(fields[i]);
  }
  line += '\n';
  // The line is built whole and appended, so processes sharing the record add to its end instead
  // of overwriting each other.
  const int fd =
      ::open((dir_ + "/qtmserver.record").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  writeAll(fd, line);
  ::close(fd);
}

std::string Double::saveFile(const std::string& stem, const std::string& bytes) const {
  static int count = 0;
  // Process id and counter keep names apart between running processes and within one, as in
  // setXML-1234-2.xml for the second file.
  const std::string name =
      stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".xml";
  const int fd =
      ::open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    writeAll(fd, bytes);
    ::close(fd);
  }
  return name;
}

}  // namespace qtmserverdouble
