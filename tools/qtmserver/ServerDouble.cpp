#include "ServerDouble.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plat/File.h"

namespace qtmtest {

namespace {

std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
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

}  // namespace

ServerDouble::ServerDouble() {
  std::string tmpl = dirOf(builtProgram()) + "/qtmserver-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed beside the double");
  dir_ = tmpl;
  // Other users (the tests' unprivileged runs) reach the program too.
  ::chmod(dir_.c_str(), 0755);
  const std::string target = program();
  if (::link(builtProgram(), target.c_str()) != 0) {
    std::ofstream(target, std::ios::binary) << slurp(builtProgram());
    ::chmod(target.c_str(), 0755);
  }
  writeScript();
}

ServerDouble::~ServerDouble() { plat::rmDirNoThrow(dir_.c_str(), true); }

void ServerDouble::set(const std::string& key, const std::string& value) {
  for (auto it = script_.begin(); it != script_.end(); ++it) {
    if (it->first == key) {
      script_.erase(it);
      break;
    }
  }
  if (!value.empty()) script_.emplace_back(key, value);
  writeScript();
}

void ServerDouble::writeScript() const {
  const std::string path = dir_ + "/qtmserver.script";
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp);
    for (const auto& [key, value] : script_) out << key << '=' << value << '\n';
  }
  if (::rename(temp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot write the double's script");
}

std::vector<std::vector<std::string>> ServerDouble::lines() const {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(slurp(dir_ + "/qtmserver.record"));
  std::string line;
  while (std::getline(in, line)) out.push_back(splitFields(line));
  return out;
}

std::vector<ServerDouble::Start> ServerDouble::starts() const {
  std::vector<Start> out;
  for (const auto& fields : lines()) {
    if (fields.size() < 2 || fields[0] != "start") continue;
    Start s;
    s.pid = std::atoi(fields[1].c_str());
    s.args.assign(fields.begin() + 2, fields.end());
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::vector<std::string>> ServerDouble::received(const std::string& role) const {
  std::vector<std::vector<std::string>> out;
  for (const auto& fields : lines())
    if (!fields.empty() && fields[0] == role) out.emplace_back(fields.begin() + 1, fields.end());
  return out;
}

std::string ServerDouble::savedFile(const std::string& name) const {
  return slurp(dir_ + "/" + name);
}

}  // namespace qtmtest
