#pragma once

#include <string>
#include <vector>

namespace qtmtest {

// The test's side of the qtmserver double: a new folder holding the double
// as "qtmserver", the script it follows and the record it writes. Point the
// server lookup's install folder at dir().
class ServerDouble {
 public:
  // Made beside the built double, so that when the tests run as root,
  // root owns every folder above the program (as an elevated launch needs).
  ServerDouble();
  ~ServerDouble();
  ServerDouble(const ServerDouble&) = delete;
  ServerDouble& operator=(const ServerDouble&) = delete;

  const std::string& dir() const { return dir_; }
  std::string program() const { return dir_ + "/qtmserver"; }
  // The built double itself.
  static const char* builtProgram();

  // Sets (or with an empty value removes) "<role>.<key>" in the script;
  // the next process of the double reads it.
  void set(const std::string& key, const std::string& value);

  struct Start {
    int pid = 0;
    std::vector<std::string> args;
  };
  std::vector<Start> starts() const;
  // The record lines of a role, each as its fields after the role's name.
  std::vector<std::vector<std::string>> received(const std::string& role) const;
  // The contents of a file the double saved (named in a record line).
  std::string savedFile(const std::string& name) const;
  // Has the running status-menu peer ("-serverUi", or the role named) run a
  // command of the script's form now; false when no peer listens.
  bool peerCommand(const std::string& command, const std::string& role = "serverUi") const;

 private:
  void writeScript() const;
  std::vector<std::vector<std::string>> lines() const;

  std::string dir_;
  std::vector<std::pair<std::string, std::string>> script_;
};

}  // namespace qtmtest
