// What the status-menu process sends, as the bridge's per-connection readers
// take it: the status databases, "updateUi", "privacyStatus",
// "setServerName", the features, viewers, Passjoin and resolutions. Whatever arrives ends, at
// worst, in a closed connection.
// ("showOptions" is left out: it starts the server program, and a fuzzed
// "setServerName" could name any program beside this one.)
#include <signal.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>

#include "SocketFeed.h"
#include "TinyEngine.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/NamedPipe.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"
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
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

struct Quiet : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override { closed = true; }
  bool closed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    ::signal(SIGPIPE, SIG_IGN);
    // Nothing found: a name the input gives is only looked up.
    score::setServerInstallDir("/nonexistent");
    // A fuzzed resolution opens no browser.
    suiResolvers::setUrlOpener([](const char*) { return true; });
    return true;
  }();
  (void)once;
  io::FdSelectManager loop(true);
  qtmfuzz::TinyEngine engine;
  ztw::ZitherWrapperImpl wrapper(&engine, &engine);
  {
    Quiet quiet;
    io::MsgIpc channel(&quiet, "suiBridgeIpc", false);
    ztw::UiChannelHelper channels(plat::String("serverUi"), plat::String("serverUiCb"));
    zitherSui::ZitherServerBridgeConnection connection(&channel, &channels);
    zitherSui::ZitherServerFeatures features(&channel);
    score::StatusEventDb events(&channel);
    score::StatusDb info("Info", &channel);
    zitherSui::ServerStatusUpdate status(&channel);
    zitherSui::ZitherServerStatusObserver observer(&channels, &info, &events, &status);
    zitherSui::ZitherServerResolvers resolvers(&channel, &events);
    zitherSui::ZitherServerEvents serverEvents(&channel, &events, &channels);
    zitherSui::ZitherServerConnectionInfo connectionInfo(&channel, &channels);
    zitherSui::ZitherServerPassjoin passjoin(&channel, &channels, &features);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    channel.ioAccept(os::ioFromFd(fds[0]));
    qtmfuzz::feedSocket(fds[1], data, size);
    ::shutdown(fds[1], SHUT_WR);
    for (int i = 0; i < 1000 && !quiet.closed; i++) loop.runOnce(0);
    ::close(fds[1]);
    if (!quiet.closed) std::abort();
  }
  score::currentMode = score::kModeUser;
  score::clearServerProgram();
  return 0;
}
