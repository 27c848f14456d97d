#include "entVwr/CFeatureListenMode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "entVwr/EntVwrStrings.h"
#include "entVwr/ListeningViewerUnixMac.h"
#include "entVwr/ViewerApp.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "plat/Timer.h"
#include "rfb/ConnClose.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("ListenMode");
RegisterStrings gStrings;

plat::StringParameter gListenAddresses("TcpListenAddresses",
                                       plat::LocDesc("entVwr_listen_addrs_param"), "");

// Hands the connection the process was started with to the session, as an
// incoming one.
class IncomingConnector : public io::IoConnectorBase {
 public:
  explicit IncomingConnector(io::IoHandle io) : io_(std::move(io)) {}
  ~IncomingConnector() override = default;
  plat::String displayName(bool) override { return plat::String("incoming connection"); }

 protected:
  void start() override {
    io::Io* io = io_.release();
    io->setFlag(io::Io::kIncoming);
    notifyConnected(io);
  }
  void cancel() override {}

 private:
  io::IoHandle io_;
};

class CModuleListenerChild : public vwr::CModule, private plat::Timer::Callback {
 public:
  CModuleListenerChild(vwr::CSession* session, CFeatureListenMode* feature)
      : CModule(session), feature_(feature), handshake_(this) {}

  std::unique_ptr<io::IoConnector> makeConnector() override {
    io::IoHandle io = feature_->takeConnection();
    if (!io) return nullptr;
    // The server dialled in once; nothing can dial it back.
    session_->setAutoReconnectAllowed(false);
    // Anyone may connect: a server that trickles its handshake would hold
    // its window and its place among the waiting for as long as it liked.
    // It has as long as it had to speak first, up to the session's start
    // or a question to the user, who then sets the pace.
    handshake_.start(ListeningViewerUnixMac::idleTimeoutParam().getInt() * 1000);
    return std::make_unique<IncomingConnector>(std::move(io));
  }

  void userAsked() override { handshake_.cancel(); }

  void sessionStarted() override {
    handshake_.cancel();
    started_ = true;
    feature_->releaseSlot();
  }

  bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason) override {
    // Anyone may connect to a listening viewer: a connection that ended
    // before its session started takes its window with it, without a box
    // that waits for the user. A reason the server gave is still shown.
    if (started_ || !endedWithoutAWord(error)) return false;
    vlog.info("The connection from %s ended before its session started (%s): no window stays",
              feature_->peer().c_str(), error.msg());
    reason.setMessage("");
    return true;
  }

 private:
  bool timerExpired(plat::Timer*) override {
    vlog.info(
        "The server at %s did not finish its handshake within %d s: closing it, and no window "
        "stays",
        feature_->peer().c_str(), int(ListeningViewerUnixMac::idleTimeoutParam().getInt()));
    // As the viewer's own close: no box waits for the user.
    session_->close(false, true);
    return false;
  }

  static bool endedWithoutAWord(const plat::Exception& error) {
    if (dynamic_cast<const rdr::EndOfStream*>(&error)) return true;
    auto* system = dynamic_cast<const plat::SystemException*>(&error);
    return system && (system->err() == ECONNRESET || system->err() == EPIPE);
  }

  CFeatureListenMode* feature_;
  bool started_ = false;
  plat::Timer handshake_;
};

}  // namespace

CFeatureListenMode::CFeatureListenMode(vwr::CFeatureMgr* manager)
    : vwr::CFeature("ListenMode", manager) {}

CFeatureListenMode::~CFeatureListenMode() { releaseSlot(); }

void CFeatureListenMode::releaseSlot() {
  if (slot_ < 0) return;
  ::close(slot_);
  slot_ = -1;
  vlog.info("The session has started: the listening viewer may take another server");
}

plat::StringParameter& CFeatureListenMode::listenAddressesParam() { return gListenAddresses; }

int CFeatureListenMode::handleCommandLineArg(const char* const* cursor) {
  const char* arg = *cursor;
  if (!std::strcmp(arg, "-listen")) {
    if (port_ || child_ || slot_ >= 0) throwBadArgument(arg);
    port_ = ListeningViewerUnixMac::kDefaultPort;
    const char* next = cursor[1];
    // A following number is the port, and must be one.
    if (!next || next[0] < '0' || next[0] > '9') return 1;
    const size_t n = std::strlen(next);
    int port = 0;
    for (size_t i = 0; i < n; i++) {
      if (next[i] < '0' || next[i] > '9' || port > 65535) throwBadArgument(next);
      port = port * 10 + (next[i] - '0');
    }
    if (port < 1 || port > 65535) throwBadArgument(next);
    port_ = port;
    return 2;
  }
  if (!std::strcmp(arg, "-listenerslot")) {
    if (port_ || slot_ >= 0) throwBadArgument(arg);
    const char* const* at = cursor + 1;
    slot_ = ListeningViewerUnixMac::childSlot(at);
    return static_cast<int>(at - cursor);
  }
  if (!std::strcmp(arg, "-listenerchild")) {
    if (port_ || child_) throwBadArgument(arg);
    plat::logFileParam().setParam(plat::strFormat("%s-listenerchild.log", os::getAppName()).c_str(),
                                  plat::kPriorityDefault);
    const char* const* at = cursor + 1;
    connection_ = ListeningViewerUnixMac::childIo(at);
    peer_ = plat::String(connection_->peerEndpoint());
    child_ = true;
    vlog.info("Serving the server that connected from %s", peer_.c_str());
    return static_cast<int>(at - cursor);
  }
  return 0;
}

void CFeatureListenMode::printCommandUsage(FILE* out, bool) {
  std::fprintf(out, "-listen [PORT]\n  %s\n\n", LOC_TEXT("entVwr_listen_usage"));
}

plat::SharedPtr<vwr::ServerRec> CFeatureListenMode::childRecord() const {
  auto record = std::make_unique<vwr::ServerRec>();
  record->setField("FriendlyName", peer_.c_str());
  record->setField("NoPersist", "1");
  return plat::SharedPtr<vwr::ServerRec>(record.release());
}

io::IoHandle CFeatureListenMode::takeConnection() { return std::move(connection_); }

void CFeatureListenMode::createModule(vwr::CSession* session) {
  if (child_) registerModule(std::make_unique<CModuleListenerChild>(session, this));
}

}  // namespace entVwr
