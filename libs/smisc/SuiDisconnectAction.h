#pragma once

#include <string>
#include <vector>

#include "io/MsgIpc.h"

namespace smisc {

// The server's "disconnectAction" when a viewer leaves: "Lock" locks the
// session (logind's "loginctl lock-session", else "xdg-screensaver lock"),
// "StartScreensaver" starts the screen saver ("xdg-screensaver activate",
// else "xset s activate"); case is ignored, other actions are logged and
// ignored.
class SuiDisconnectAction : private io::MsgIpc::Reader {
 public:
  using Command = std::vector<std::string>;

  explicit SuiDisconnectAction(io::MsgIpc* server);
  ~SuiDisconnectAction() override;
  SuiDisconnectAction(const SuiDisconnectAction&) = delete;
  SuiDisconnectAction& operator=(const SuiDisconnectAction&) = delete;

  // The commands tried in turn for an action; empty for one we do not know.
  static std::vector<Command> commandsFor(const std::string& action);
  // Runs them in turn (found on PATH) until one ends with status 0; throws
  // when none does.
  static void perform(const std::string& action);

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
};

}  // namespace smisc
