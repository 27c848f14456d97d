#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"

typedef struct _GDBusConnection GDBusConnection;

namespace io::test {

// A private D-Bus session bus in a scratch folder, the process's session
// bus while the object lives (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
// XDG_DATA_HOME and HOME point into the folder; DISPLAY is cleared, so that
// no keyring prompt reaches a screen). With a Secret Service, gnome-keyring
// runs on it with an unlocked "login" collection as the default one and the
// "session" collection; without, the bus has nothing that could provide
// one. Callers skip when ready() is false (no dbus-daemon or gnome-keyring).
// Without activation, nothing on the bus starts a keyring when none runs,
// so that one killed stays gone until restarted.
class SecretServiceSession {
 public:
  explicit SecretServiceSession(bool withService = true, bool activation = true);
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  bool ready() const { return ready_; }
  const std::string& dir() const { return dir_; }

  // Runs a command (through the shell) in this session's environment:
  // exit status and standard output.
  struct Result {
    int status = -1;
    std::string out;
  };
  Result run(const std::string& command) const;
  // secret-tool with these arguments (each quoted for the shell).
  Result secretTool(const std::vector<std::string>& args, const std::string& input = "") const;
  // Locks a collection ("login", "session") through the service itself.
  bool lock(const char* collection) const;
  // Unlocks one with its password, as a login would: no prompt.
  bool unlock(const char* collection, const char* password) const;
  // The keyring's daemon killed (SIGKILL) and reaped, as when it crashes.
  void killKeyring();
  // A new daemon on the same keyrings, the login one unlocked again; false
  // when it does not answer.
  bool restartKeyring();

 private:
  bool startKeyring();

  std::optional<plattest::ScratchDir> scratch_;
  std::string dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  TestDaemon bus_, keyring_;
  bool ready_ = false;
  // The process's connection to the bus (GIO's shared one), while it lives.
  GDBusConnection* connection_ = nullptr;
};

}  // namespace io::test
