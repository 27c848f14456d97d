#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "sysauth/UserPasswdCheck.h"

namespace io {
class MsgIpc;
}
namespace os {
class LaunchProcess;
}

namespace sysauth {

// Name of the helper program, found beside the running executable.
constexpr const char* kPamHelperName = "qtmpamhelper";
// A helper that says nothing for this long is given up.
constexpr int kPamHelperTimeoutMs = 30000;

// The helper program's path: the one beside this executable, or empty.
std::string pamHelperPath();

// One qtmpamhelper started in `mode` with the channel "PamHelper" to it
// (each read gives up after kPamHelperTimeoutMs). `program` empty: the
// helper beside this executable; root runs only one nobody else could have
// put there. Going away closes the channel and leaves the helper, which
// ends then, to the reaper.
class PamHelperProcess {
 public:
  PamHelperProcess(const std::string& program, const char* mode);
  ~PamHelperProcess();
  // Closes the channel and waits 2 s for the helper to end, then kills it
  // and waits 2 s more; one still there after that is the reaper's.
  void end();
  PamHelperProcess(const PamHelperProcess&) = delete;
  PamHelperProcess& operator=(const PamHelperProcess&) = delete;

  io::MsgIpc& channel() { return *channel_; }
  pid_t pid() const;

 private:
  std::unique_ptr<os::LaunchProcess> launch_;
  std::unique_ptr<io::MsgIpc> channel_;
};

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
