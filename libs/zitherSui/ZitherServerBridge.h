#pragma once

#include <memory>

#include "io/Io.h"
#include "io/MsgIpc.h"
#include "score/StatusEvent.h"
#include "zitherSui/ServerStatusUpdate.h"
#include "zitherSui/ZitherServerBridgeConnection.h"
#include "zitherSui/ZitherServerConnectionInfo.h"
#include "zitherSui/ZitherServerEvents.h"
#include "zitherSui/ZitherServerFeatures.h"
#include "zitherSui/ZitherServerPassjoin.h"
#include "zitherSui/ZitherServerResolvers.h"
#include "zitherSui/ZitherServerStatusObserver.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace os {
class NamedPipeListener;
}

namespace zitherSui {

class ZitherServerConfig;

// The application's end of the link to the local server: a named-message
// channel to the server's status-menu process `qtmserverui` (which passes
// the server's messages on unchanged) and the interface channel pair
// "com.tessaly.connect/serverUi" and "serverUiCb". The application listens
// on its own pipe "ServerUiBridge" and, once at start, connects to the
// status-menu process's; either way the peer must run as this user.
class ZitherServerBridge : public io::MsgIpc::Callback, public io::IoAcceptor {
 public:
  static constexpr const char* kPipeName = "ServerUiBridge";
  static constexpr const char* kCallable = "com.tessaly.connect/serverUi";
  static constexpr const char* kCallback = "com.tessaly.connect/serverUiCb";

  // Test builds: both ends' pipes in this folder of the test's own (as
  // "app.ServerUiBridge" and "qtmserverui-<mode>.ServerUiBridge"); every run
  // as root shares the user's socket folder, and no other run's status
  // menu may answer a test. Empty: the socket folder.
  static void setPipeDirForTest(const char* dir);

  // What exists while a status-menu process is connected; a new connection
  // starts from a new one, so nothing of an earlier server survives.
  class ZitherServerBridgeImpl : public io::MsgIpc::Reader {
   public:
    ZitherServerBridgeImpl(io::MsgIpc* channel, ztw::UiChannelHelper* channels);
    ~ZitherServerBridgeImpl() override;

    bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

    score::StatusEventDb& events() { return events_; }
    score::StatusDb& info() { return info_; }
    ServerStatusUpdate& statusUpdate() { return statusUpdate_; }
    ZitherServerFeatures& features() { return features_; }
    ZitherServerPassjoin& passjoin() { return passjoin_; }
    bool hasConfig() const { return config_ != nullptr; }
    ZitherServerConfig* config() { return config_.get(); }
    void resetConfig();

   private:
    ztw::UiChannelHelper* channels_;
    // First made and last gone: the members after it listen to it.
    ZitherServerFeatures features_;
    score::StatusEventDb events_;
    score::StatusDb info_;
    ServerStatusUpdate statusUpdate_;
    ZitherServerStatusObserver observer_;
    ZitherServerResolvers resolvers_;
    ZitherServerEvents serverEvents_;
    ZitherServerConnectionInfo connectionInfo_;
    ZitherServerPassjoin passjoin_;
    std::unique_ptr<ZitherServerConfig> config_;
  };

  ZitherServerBridge();
  ~ZitherServerBridge() override;
  ZitherServerBridge(const ZitherServerBridge&) = delete;
  ZitherServerBridge& operator=(const ZitherServerBridge&) = delete;

  // Tries once to reach the status-menu process of `_ServerMode`.
  void connectToServerUi();

  void msgIpcShutdown(io::MsgIpc* channel) override;
  bool isMsgAllowed(io::MsgIpc* channel, const char* name, bool outgoing) override { return true; }
  void msgIpcError(io::MsgIpc* channel, const plat::Exception& e) override {}
  void ioAccept(io::Io* io) override;

  bool connected() const { return impl_ != nullptr; }
  ZitherServerBridgeImpl* impl() { return impl_.get(); }
  ZitherServerBridgeConnection& connection() { return connection_; }
  io::MsgIpc& channel() { return ipc_; }
  // The listener's socket; null when it could not be made.
  const char* listenPath() const;

 private:
  void initConfig();
  // Takes a connection whose peer has been checked.
  void attach(io::Io* io);

  io::MsgIpc ipc_;
  ztw::UiChannelHelper channels_;
  ZitherServerBridgeConnection connection_;
  std::unique_ptr<ZitherServerBridgeImpl> impl_;
  std::unique_ptr<os::NamedPipeListener> listener_;
};

}  // namespace zitherSui
