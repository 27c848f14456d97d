#include "zitherSui/ZitherServerBridge.h"

#include <unistd.h>

#include <string>

#include "os/AppInfo.h"
#include "os/LaunchErrors.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "rdr/FramedOutStream.h"
#include "score/Mode.h"
#include "score/ShortString.h"
#include "zitherSui/ZitherServerConfig.h"

namespace zitherSui {

namespace {

plat::LogSrc vlog("ZitherServerBridge");

std::string& testPipeDir() {
  static std::string dir;
  return dir;
}

// The pipe of a program (null: this one).
plat::String pipePath(const char* program) {
  if (testPipeDir().empty())
    return os::namedPipePath(ZitherServerBridge::kPipeName, nullptr, program, 0);
  return plat::String(plat::DString("%s/%s.%s", testPipeDir().c_str(), program ? program : "app",
                                    ZitherServerBridge::kPipeName)
                          .c_str());
}

plat::StringParameter gServerMode("_ServerMode",
                                  "The mode of the local server whose status-menu process the "
                                  "application connects to (user, service or virtual)",
                                  "service", true);

using V = ztw::DataTypesVariant;

}  // namespace

// ---- ZitherServerBridgeImpl ----

ZitherServerBridge::ZitherServerBridgeImpl::ZitherServerBridgeImpl(io::MsgIpc* channel,
                                                                   ztw::UiChannelHelper* channels)
    : channels_(channels),
      features_(channel),
      events_(channel),
      info_("Info", channel),
      statusUpdate_(channel),
      observer_(channels, &info_, &events_, &statusUpdate_),
      resolvers_(channel, &events_),
      serverEvents_(channel, &events_, channels),
      connectionInfo_(channel, channels),
      passjoin_(channel, channels, &features_) {
  setChannel(channel);
  channel->addReader("showOptions", this);
}

ZitherServerBridge::ZitherServerBridgeImpl::~ZitherServerBridgeImpl() {
  config_.reset();
  if (channel_) channel_->removeReader(this);
}

void ZitherServerBridge::ZitherServerBridgeImpl::resetConfig() { config_.reset(); }

bool ZitherServerBridge::ZitherServerBridgeImpl::readMsg(const char*, rdr::InStream& in,
                                                         io::MsgIpc* channel) {
  // Read whole before anything happens: a message that has not fully
  // arrived is read again from its start.
  const std::string section = score::readShortString(in);
  try {
    if (!config_) config_ = std::make_unique<ZitherServerConfig>(channel, channels_, &features_);
    if (!section.empty())
      channels_->invoke("configEventResolve", V(section.c_str()));
    else
      channels_->invoke("configReady", V());
  } catch (os::ElevateCancelled&) {
    // A half-made object would say "settingsClosed" itself; say it once.
    if (config_) {
      config_.reset();
    } else {
      channels_->invoke("settingsClosed", V());
    }
  }
  return true;
}

// ---- ZitherServerBridge ----

ZitherServerBridge::ZitherServerBridge()
    : ipc_(this, "suiBridgeIpc", false),
      channels_(plat::String(kCallable), plat::String(kCallback)),
      connection_(&ipc_, &channels_) {
  channels_.addHandler("initConfig", [this](const V&) {
    initConfig();
    return V();
  });
  channels_.addHandler("resetSettings", [this](const V&) {
    if (impl_) impl_->resetConfig();
    return V();
  });
  // These outlive each server's Impl, so they reach its members through
  // impl_ rather than holding on to them.
  channels_.addHandler("disconnect", [this](const V& args) {
    return ZitherServerConnectionInfo::disconnectClient(&ipc_, args);
  });
  channels_.addHandler("generatePassjoin", [this](const V&) {
    ipc_.writeMsg("passjoinGenerate");
    ipc_.endMsg(true);
    return V();
  });
  channels_.addHandler("passjoinQueryResponse", [this](const V& answer) {
    if (impl_) {
      impl_->passjoin().respond(answer);
    } else {
      // Checked all the same: the interface hears of a wrong shape.
      shortStringArg(answer, "passjoinQueryResponse");
    }
    return V();
  });
  channels_.addHandler("resolveEvent",
                       [this](const V& id) { return ZitherServerEvents::resolveEvent(&ipc_, id); });
  // Socket folders are named after the application: a process without an
  // identity (product initialisation gives every program one) has none.
  if (!*os::getAppName(true) || !*os::getAppPathComp(true)) {
    vlog.error("No application identity: the local server's status menu is not reached");
    return;
  }
  try {
    // Private to this user: the folder is the user's own and the socket 0600.
    os::NamedPipeOptions options;
    options.ownerOnly = true;
    const plat::String path = pipePath(nullptr);
    listener_ = std::make_unique<os::NamedPipeListener>(path.get(), options);
    listener_->setAcceptor(this);
  } catch (plat::Exception& e) {
    vlog.error("Not listening for the server's status menu: %s", e.msg());
  }
  connectToServerUi();
}

void ZitherServerBridge::setPipeDirForTest(const char* dir) { testPipeDir() = dir ? dir : ""; }

ZitherServerBridge::~ZitherServerBridge() {
  ipc_.setCallback(nullptr);
  ipc_.reset(false);
  listener_.reset();
  impl_.reset();
}

const char* ZitherServerBridge::listenPath() const {
  return listener_ ? listener_->path() : nullptr;
}

void ZitherServerBridge::connectToServerUi() {
  const plat::String mode = gServerMode.value();
  if (!score::isModeName(mode.get())) {
    vlog.error("_ServerMode \"%s\" is no server mode", mode.get());
    return;
  }
  const plat::DString program("qtmserverui-%s", score::modeName(score::parseMode(mode.get())));
  try {
    const plat::String path = pipePath(program.c_str());
    io::IoHandle io(new os::UnixIo(path.get(), -1, false));
    os::namedPipeCredCheck(io.get(), ::geteuid());
    attach(io.release());
  } catch (plat::Exception&) {
    // Nobody there (or not this user): the status-menu process connects
    // to our own pipe when it starts.
  }
}

void ZitherServerBridge::ioAccept(io::Io* io) {
  io::IoHandle owned(io);
  try {
    os::namedPipeCredCheck(io, ::geteuid());
  } catch (plat::Exception& e) {
    vlog.error("Refused a status-menu connection: %s", e.msg());
    return;
  }
  vlog.debug("Connected with the server ui bridge");
  attach(owned.release());
}

void ZitherServerBridge::attach(io::Io* io) {
  impl_.reset();
  // A later status-menu process (a second qtmserverui) takes the place of
  // the one before, which hears its connection end.
  if (ipc_.isConnected()) {
    vlog.info("A new status-menu connection replaces the one before");
    ipc_.reset(false);
  }
  impl_ = std::make_unique<ZitherServerBridgeImpl>(&ipc_, &channels_);
  ipc_.ioAccept(io);
  connection_.serverConnected();
  channels_.invoke("started", V());
}

void ZitherServerBridge::msgIpcShutdown(io::MsgIpc*) {
  vlog.debug("Connection with the server ui bridge lost");
  channels_.invoke("serverConnectionFailed", V());
  impl_.reset();
}

void ZitherServerBridge::initConfig() {
  if (!impl_) return;
  if (impl_->hasConfig()) {
    channels_.invoke("configReady", V());
    return;
  }
  vlog.debug("Request options");
  ipc_.writeMsg("updateStatus");
  ipc_.endMsg(true);
  ipc_.writeMsg("requestOptions");
  ipc_.endMsg(true);
}

}  // namespace zitherSui
