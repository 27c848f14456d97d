#pragma once

#include "io/MsgIpc.h"
#include "plat/Timer.h"

namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

// Starts and stops the local server for the interface ("start", "stop",
// "resetServices" on "serverUiCb") and reports the outcome ("started",
// "failedToStart", "stopped", "failedToStop"), judged `_SuiTimeout`
// milliseconds later by whether the status-menu process is connected.
// Lives as long as the bridge, connected or not.
class ZitherServerBridgeConnection : public io::MsgIpc::Reader, private plat::Timer::Callback {
 public:
  ZitherServerBridgeConnection(io::MsgIpc* channel, ztw::UiChannelHelper* channels);
  ~ZitherServerBridgeConnection() override;
  ZitherServerBridgeConnection(const ZitherServerBridgeConnection&) = delete;
  ZitherServerBridgeConnection& operator=(const ZitherServerBridgeConnection&) = delete;

  // The status-menu process has connected: the start has its answer.
  void serverConnected();
  void startServer();
  void stopServer();

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  bool startPending() const { return startTimer_.isRunning(); }
  bool stopPending() const { return stopTimer_.isRunning(); }

  // The program run elevated with "startServer": this executable, or (in
  // tests, whose executable is not the application) the one given here.
  static void setStartProgram(const char* path);

 private:
  bool timerExpired(plat::Timer* timer) override;

  io::MsgIpc* ipc_;
  ztw::UiChannelHelper* channels_;
  plat::Timer startTimer_;
  plat::Timer stopTimer_;
};

}  // namespace zitherSui
