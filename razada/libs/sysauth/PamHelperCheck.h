#pragma once

#include <string>

#include "sysauth/UserPasswdCheck.h"

namespace sysauth {

// Name of the helper program, found beside the running executable.
constexpr const char* kPamHelperName = "qtmpamhelper";
// A helper that says nothing for this long is given up.
constexpr int kPamHelperTimeoutMs = 30000;

// The helper program's path: the one beside this executable, or empty.
std::string pamHelperPath();

// Runs one check in a qtmpamhelper started for it, over a channel
// "PamHelper" on a socket pair. `program` empty: the helper beside this
// executable.
class UpcPamViaHelper : public UserPasswdCheck {
 public:
  UpcPamViaHelper(std::string appName, bool accountCheck, std::string program = {})
      : appName(std::move(appName)), accountCheck(accountCheck), program(std::move(program)) {}
  bool check(std::string& user, const char* password) override;

  std::string appName;
  bool accountCheck;
  std::string program;
};

class UacPamViaHelper : public UserPasswdCheck {
 public:
  explicit UacPamViaHelper(std::string appName, std::string program = {})
      : appName(std::move(appName)), program(std::move(program)) {}
  bool check(std::string& user, const char* password) override;

  std::string appName;
  std::string program;
};

// Serves the one request of a helper started in `mode` ("Upc" or "Uac") on
// descriptor `fd`; answers the process's exit status.
int runPamHelper(int fd, const char* mode);

}  // namespace sysauth
