#include "zitherSui/ZitherServerBridgeConnection.h"

#include <sys/mman.h>

#include <initializer_list>
#include <utility>

#include "os/Folders.h"
#include "os/LaunchErrors.h"
#include "os/LaunchWithPipe.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "rdr/FramedOutStream.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"
#include "score/ShortString.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

plat::LogSrc vlog("ZitherServerBridgeConnection");

plat::IntParameter gSuiTimeout("_SuiTimeout",
                               "Milliseconds to wait after starting or stopping the local server "
                               "before its status-menu process is expected to be there or gone",
                               20000, true, nullptr, 0, 2147483647);

plat::String& startProgram() {
  static plat::String path;
  return path;
}

using V = ztw::DataTypesVariant;

// "failedToStart" with the reason the interface names: {"reason": kind}
// and the texts that go with it.
V startFailure(const char* kind,
               std::initializer_list<std::pair<const char*, plat::String>> texts) {
  V::Map why;
  why[V("reason")] = V(kind);
  for (const auto& [key, text] : texts) why[V(key)] = V(text);
  return V(std::move(why));
}

}  // namespace

void ZitherServerBridgeConnection::setStartProgram(const char* path) {
  startProgram() = path ? plat::String(path) : plat::String();
}

ZitherServerBridgeConnection::ZitherServerBridgeConnection(io::MsgIpc* channel,
                                                           ztw::UiChannelHelper* channels)
    : ipc_(channel), channels_(channels), startTimer_(this), stopTimer_(this) {
  setChannel(channel);
  channel->addReader("setServerName", this);
  channels_->addHandler("start", [this](const V&) {
    startServer();
    return V();
  });
  channels_->addHandler("stop", [this](const V&) {
    stopServer();
    return V();
  });
  channels_->addHandler("resetServices", [this](const V&) {
    ipc_->writeMsg("refreshCloudStatus");
    ipc_->endMsg(true);
    return V();
  });
}

ZitherServerBridgeConnection::~ZitherServerBridgeConnection() {
  startTimer_.cancel();
  stopTimer_.cancel();
  if (channel_) channel_->removeReader(this);
}

void ZitherServerBridgeConnection::serverConnected() { startTimer_.cancel(); }

void ZitherServerBridgeConnection::startServer() {
  startTimer_.cancel();
  stopTimer_.cancel();
  // Without the server program nothing would answer the start: say so now
  // rather than at the timer, and ask for no rights.
  try {
    score::ensureServerProgram();
  } catch (plat::Exception& e) {
    vlog.error("Not enabling inbound connections: %s", e.msg());
    channels_->invoke(
        "failedToStart",
        startFailure("notInstalled", {{"program", plat::String(score::kServerName)},
                                      {"folder", plat::String(score::serverInstallDir())}}));
    return;
  }
  // The elevation command's words on a refusal come back through this file.
  os::Fd errors(::memfd_create("elevation-errors", MFD_CLOEXEC));
  try {
    os::LaunchProcess::Params p;
    const plat::String self = startProgram().get() ? startProgram() : os::getHelperExePath(nullptr);
    p.addArg(self.get());
    p.addArg("startServer");
    p.elevate = true;
    p.prompt = plat::String("Tolmar Server");
    // This blocks the main loop: no password prompt on a terminal.
    p.flags[os::LaunchProcess::Params::kFlagTextAgent] = 0;
    p.errorFd = errors.get();
    os::LaunchWithPipe launch(p);
    launch.runGetOutputString(false);
  } catch (os::ElevateCancelled&) {
    vlog.debug("Elevation cancelled when enabling device for inbound connections");
    channels_->invoke("failedToStart", V());
    return;
  } catch (os::ElevateRefused& e) {
    vlog.error("Failed to start the server: %s", e.msg());
    channels_->invoke("failedToStart", startFailure("elevationRefused", {{"detail", e.reason()}}));
    return;
  } catch (plat::Exception& e) {
    vlog.error("Failed to start the server: %s", e.msg());
    channels_->invoke("failedToStart", V());
    return;
  }
  startTimer_.start(gSuiTimeout);
}

void ZitherServerBridgeConnection::stopServer() {
  if (score::currentMode != score::kModeService) {
    ipc_->writeMsg("quit");
    ipc_->endMsg(true);
  } else {
    try {
      os::LaunchWithPipe launch(score::getServerLaunchParams({plat::String("-stop")}));
      launch.runWithInput(0, nullptr);
    } catch (plat::Exception&) {
      // Judged at expiry by whether the status-menu process has gone.
    }
  }
  stopTimer_.start(gSuiTimeout);
}

bool ZitherServerBridgeConnection::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  const std::string name = score::readShortString(in);
  try {
    score::setServerProgram(name.c_str());
  } catch (plat::Exception& e) {
    vlog.error("setServerName refused: %s", e.msg());
  }
  return true;
}

bool ZitherServerBridgeConnection::timerExpired(plat::Timer* timer) {
  const bool connected = ipc_->isConnected();
  if (timer == &startTimer_)
    channels_->invoke(connected ? "started" : "failedToStart", V());
  else
    channels_->invoke(connected ? "failedToStop" : "stopped", V());
  return false;
}

}  // namespace zitherSui
