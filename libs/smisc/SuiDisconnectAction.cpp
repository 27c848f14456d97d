#include "smisc/SuiDisconnectAction.h"

#include <strings.h>

#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "score/ShortString.h"

namespace smisc {

namespace {

plat::LogSrc vlog("SuiDisconnectAction");

// Runs a command found on PATH and waits for it; its exit status, or -1
// when it could not be started.
int runAndWait(const SuiDisconnectAction::Command& command) {
  os::LaunchProcess::Params params;
  for (const std::string& arg : command) params.addArg(arg.c_str());
  params.searchPath = true;
  params.closeFrom = 3;
  os::LaunchProcess child(params);
  try {
    if (!child.launch()) return -1;
  } catch (plat::Exception& e) {
    vlog.debug("%s: %s", command[0].c_str(), e.msg());
    return -1;
  }
  int status = -1;
  if (!child.wait(&status, 30000)) return -1;
  return status;
}

}  // namespace

SuiDisconnectAction::SuiDisconnectAction(io::MsgIpc* server) {
  setChannel(server);
  server->addReader("disconnectAction", this);
}

SuiDisconnectAction::~SuiDisconnectAction() = default;

std::vector<SuiDisconnectAction::Command> SuiDisconnectAction::commandsFor(
    const std::string& action) {
  if (!strcasecmp(action.c_str(), "Lock"))
    return {{"loginctl", "lock-session"}, {"xdg-screensaver", "lock"}};
  if (!strcasecmp(action.c_str(), "StartScreensaver"))
    return {{"xdg-screensaver", "activate"}, {"xset", "s", "activate"}};
  return {};
}

void SuiDisconnectAction::perform(const std::string& action) {
  const std::vector<Command> commands = commandsFor(action);
  if (commands.empty()) return;
  std::string tried;
  for (const Command& command : commands) {
    const int status = runAndWait(command);
    if (status == 0) return;
    tried += (tried.empty() ? "" : ", ") + command[0] + " " + std::to_string(status);
  }
  throw plat::Exception(("Performing " + action + " failed (" + tried + ")").c_str());
}

bool SuiDisconnectAction::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  const std::string action = score::readShortString(in);
  vlog.info("performing DisconnectAction=%s", action.c_str());
  try {
    if (commandsFor(action).empty())
      vlog.info("Unknown disconnect action %s ignored", action.c_str());
    else
      perform(action);
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
  return true;
}

}  // namespace smisc
