#pragma once

#include <memory>

#include "aud/AudioSourceServer.h"
#include "aud/pulse/AudioSourcePulse.h"
#include "os/LoginSession.h"
#include "os/PowerMonitor.h"
#include "svr/AgentMonitorSelect.h"
#include "svr/SDisplay.h"
#include "svr/SServerAgent.h"
#include "svr/TccMgr.h"
#include "svr/UiLauncher.h"
#include "ui/AppDelegate.h"
#include "ui/gtk/ClipboardManager.h"

namespace plat {
class BoolParameter;
}

namespace svr {

// What owns the agent's core: told when the server's link has gone.
class AgentServerCallback {
 public:
  virtual ~AgentServerCallback();
  virtual void serverDisconnected() = 0;
};

// The agent's core: the X desktop, the clipboard, the link to the server and
// the services on that link. It tells the server of the session's life:
// switched to the foreground or the background, the computer going to
// sleep, the user logging out (or the system powering off), and keeps the
// clipboard flowing both ways while the desktop runs.
class AgentServer : public ui::AppDelegate,
                    private SServerAgent::Callback,
                    private SDisplay::Callback,
                    private ui::ClipboardManager::Callback,
                    private os::SessionEvents::Callback,
                    private os::PowerMonitor::Callback {
 public:
  // dpyName null: $DISPLAY. Makes itself the application delegate.
  explicit AgentServer(AgentServerCallback* owner, const char* dpyName = nullptr);
  ~AgentServer() override;

  // Takes over a connection to the server (ownership moves).
  void ioAccept(io::Io* io) { link_.ioAccept(io); }

  static plat::BoolParameter& enableClipboardParam();

  SServerAgent& link() { return link_; }
  SDisplay& display() { return display_; }
  ui::ClipboardManager& clipboard() { return clipboard_; }
  aud::AudioSourceServer& audio() { return audio_; }

  // The application loop has started: session notifications begin.
  void didFinishLaunching() override;

 private:
  // SServerAgent::Callback
  void desktopStateChanged(SServerAgent* server, bool started) override;
  void serverClosed(SServerAgent* server) override;
  // SDisplay::Callback
  void clientCutText(int32_t length, const char* text) override;
  void monitorsUpdated(const plat::MonitorList& list, const char* configured,
                       const char* current) override;
  // ui::ClipboardManager::Callback
  void clipboardChanged(int length, const char* text) override;
  // os::SessionEvents::Callback
  void sessionActiveChanged(bool active) override;
  void sessionEnding() override;
  // os::PowerMonitor::Callback
  void systemPoweredOn() override {}
  void systemWillSleep() override;

  // Sends a notice without payload or with one byte; a failure is logged.
  void notify(const char* name, int byte);
  bool onConsoleNow();

  AgentServerCallback* owner_;
  SDisplay display_;
  TccMgr tcc_;
  ui::ClipboardManager clipboard_;
  SServerAgent link_;
  UiLauncher launcher_;
  AgentMonitorSelect monitorSelect_;
  aud::AudioSourcePulse audioSource_;
  aud::AudioSourceServer audio_;
  std::unique_ptr<os::SessionEvents> sessionEvents_;
  os::PowerMonitor::Callback* powerSlot_ = nullptr;
};

}  // namespace svr
