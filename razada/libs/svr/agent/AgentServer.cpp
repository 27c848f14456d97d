#include "svr/agent/AgentServer.h"

#include <unistd.h>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/OutStream.h"
#include "svr/AgentSession.h"

namespace svr {

namespace {

plat::LogSrc vlog("AgentServer");

plat::BoolParameter gEnableClipboard("EnableClipboard", "Enable clipboard monitoring in agent",
                                     false, true);

int realUid() { return static_cast<int>(::getuid()); }

}  // namespace

AgentServerCallback::~AgentServerCallback() = default;

plat::BoolParameter& AgentServer::enableClipboardParam() { return gEnableClipboard; }

AgentServer::AgentServer(AgentServerCallback* owner, const char* dpyName)
    : owner_(owner),
      display_(this, dpyName),
      clipboard_(this, true),
      link_(this, &display_),
      launcher_(&link_.channel()),
      monitorSelect_(&link_.channel(), &display_),
      audio_(&link_.channel(), &audioSource_) {
  ui::AppDelegate::setCurrent(this);
}

AgentServer::~AgentServer() {
  os::PowerMonitor::setCallback(powerSlot_, nullptr, false);
  sessionEvents_.reset();
  if (ui::AppDelegate::current() == this) ui::AppDelegate::setCurrent(nullptr);
}

bool AgentServer::onConsoleNow() {
  try {
    return isOnConsole();
  } catch (const plat::Exception& e) {
    vlog.info("%s", e.msg());
    return false;
  }
}

void AgentServer::didFinishLaunching() {
  vlog.info("user %d: on console %d", realUid(), onConsoleNow());
  try {
    sessionEvents_ = std::make_unique<os::SessionEvents>(
        static_cast<os::SessionEvents::Callback*>(this), os::copySessionDictionary());
  } catch (const plat::Exception& e) {
    vlog.error("No session notifications: %s", e.msg());
  }
  os::PowerMonitor::setCallback(powerSlot_, this, true);
}

void AgentServer::notify(const char* name, int byte) {
  try {
    rdr::OutStream& os = link_.channel().writeMsg(name);
    if (byte >= 0) os.writeU8(static_cast<uint8_t>(byte));
    link_.channel().endMsg();
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

void AgentServer::sessionActiveChanged(bool active) {
  vlog.info("user %d: switched %s, on console %d", realUid(), active ? "in" : "out",
            onConsoleNow());
  notify("userSwitch", active ? 1 : 0);
}

void AgentServer::sessionEnding() {
  vlog.info("user %d: logout", realUid());
  notify("logout", -1);
}

void AgentServer::systemWillSleep() {
  vlog.info("user %d: sleep", realUid());
  notify("sleep", -1);
}

void AgentServer::desktopStateChanged(SServerAgent*, bool started) {
  clipboard_.setWatching(started && gEnableClipboard.value());
}

void AgentServer::serverClosed(SServerAgent*) {
  if (owner_) owner_->serverDisconnected();
}

void AgentServer::clientCutText(int32_t length, const char* text) {
  clipboard_.setText(length, text);
}

void AgentServer::clipboardChanged(int length, const char* text) {
  // A copy without text has nothing to send.
  if (length > 0 && text) link_.serverCutText(length, text);
}

void AgentServer::monitorsUpdated(const plat::MonitorList& list, const char* configured,
                                  const char* current) {
  monitorSelect_.monitorsUpdated(list, configured, current);
}

}  // namespace svr
