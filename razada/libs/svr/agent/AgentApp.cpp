#include "svr/agent/AgentApp.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "XmlConfig/XmlConfig.h"
#include "crypto/Sha.h"
#include "io/FdTransfer.h"
#include "loc/Localize.h"
#include "os/Folders.h"
#include "os/LaunchedProcessPipe.h"
#include "os/NamedPipe.h"
#include "os/SignalHandler.h"
#include "os/SocketUtil.h"
#include "plat/BinToHex.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/ProductInfo.h"
#include "rdr/OutStream.h"
#include "svr/AgentSession.h"
#include "ui/gtk/AppLoop.h"

namespace svr {

namespace {

plat::LogSrc vlog("tolmaragent");
plat::LogSrc slog("AgentAppService");

constexpr const char* kVersion = "8.0.0 (r189)";
constexpr const char* kBuildVersion = "8.0.0.189";

int realUid() { return static_cast<int>(::getuid()); }

// Root is the service-mode server, which activates console and login-screen
// sessions; the agent's own user may drive it too. Anyone else is refused.
void checkServerPeer(io::Io* io) {
  auto* pipe = dynamic_cast<os::UnixIo*>(io);
  const uid_t expected = pipe && pipe->getPeerEuid() == 0 ? 0 : ::getuid();
  os::namedPipeCredCheck(io, expected);
}

// "ppmm" is a property of the display, not a setting of the agent.
class NoPpmm : public plat::XmlParamFilter {
 public:
  bool accept(const char* name, const char*, bool) override {
    return strcasecmp(name, "ppmm") != 0;
  }
};

}  // namespace

// ---- user mode ----

AgentAppUser::AgentAppUser(io::Io* link) : server_(this) { server_.ioAccept(link); }

AgentAppUser::~AgentAppUser() = default;

void AgentAppUser::serverDisconnected() { os::AppLoop::stop(0); }

// ---- service mode ----

std::string AgentAppService::pipeFileName(const char* exePath, bool preLogin) {
  std::string prefix = std::strrchr(exePath, '/') ? std::strrchr(exePath, '/') + 1 : exePath;
  if (prefix.size() > 4 && strcasecmp(prefix.c_str() + prefix.size() - 4, ".exe") == 0)
    prefix.resize(prefix.size() - 4);
  crypto::Sha sha(256);
  sha.update(std::strlen(exePath), exePath);
  uint8_t digest[32];
  sha.final(digest, sizeof(digest));
  plat::String name = plat::binToHex(8, digest);
  return prefix + "." + name.get() + (preLogin ? ".1" : "");
}

std::string AgentAppService::pipePath(const char* exePath, bool preLogin, uid_t uid) {
  // The server program finds the pipe by its name in /tmp. The folder is
  // refused when it is a link, someone else's or open to others: whoever
  // could plant it could otherwise reach the agent in the user's place.
  plat::String dir = os::tmpSocketDir(std::to_string(uid).c_str());
  return std::string(dir.get()) + "/" + pipeFileName(exePath, preLogin);
}

AgentAppService::AgentAppService() : server_(this), ipc_(nullptr, kChannelName, false) {
  setChannel(&ipc_);
  ipc_.addReader("activate", this);
  const bool preLogin = isPreLogin();
  slog.info("user %d: prelogin %d", realUid(), preLogin);
  plat::String exe = os::getHelperExePath(nullptr);
  const std::string path = pipePath(exe.get(), preLogin, ::getuid());
  os::NamedPipeOptions options;
  options.ownerOnly = true;
  listener_ = std::make_unique<os::NamedPipeListener>(path.c_str(), options);
  listener_->setAcceptor(this);
  slog.debug("user %d: listening on %s", realUid(), path.c_str());
  if (preLogin)
    consoleMonitor_ = std::make_unique<os::ConsoleUserMonitor>(
        static_cast<os::ConsoleUserMonitor::Callback*>(this));
}

AgentAppService::~AgentAppService() {
  consoleMonitor_.reset();
  listener_.reset();
  ipc_.removeReader(this);
  setChannel(nullptr);
}

void AgentAppService::ioAccept(io::Io* io) {
  io::IoHandle conn(io);
  // A refused peer's connection is closed before a byte of it is read.
  try {
    checkServerPeer(io);
  } catch (const plat::Exception& e) {
    slog.error("%s", e.msg());
    return;
  }
  // Descriptors the server passes right after "activate" must survive the
  // reads this channel makes before the hand-over.
  io::receiveFds(io);
  ipc_.ioAccept(conn.release());
  try {
    bool onConsole = false;
    try {
      onConsole = isOnConsole();
    } catch (const plat::Exception& e) {
      slog.info("%s", e.msg());
    }
    rdr::OutStream& os = ipc_.writeMsg("onConsole");
    os.writeU8(onConsole ? 1 : 0);
    ipc_.endMsg();
    slog.info("user %d: on console %d", realUid(), onConsole);
  } catch (const plat::Exception& e) {
    slog.info("%s", e.msg());
  }
}

bool AgentAppService::readMsg(const char*, rdr::InStream&, io::MsgIpc* channel) {
  slog.info("user %d: activating", realUid());
  io::Io* io = channel->releaseIo();
  if (io) server_.ioAccept(io);
  return true;
}

void AgentAppService::serverDisconnected() { slog.info("user %d: disconnected", realUid()); }

void AgentAppService::consoleUserChanged(os::ConsoleUserMonitor* monitor) {
  bool loginWindow = false;
  const uid_t console = monitor->consoleUser(loginWindow);
  slog.info("user %d: console user now %d prelogin %d", realUid(), static_cast<int>(console),
            loginWindow);
  if (!(loginWindow && console == ::getuid())) os::AppLoop::stop(0);
}

// ---- entry ----

int agentMain(int argc, char** argv) {
  product::setVersionString(kVersion);
  product::setBuildVersion(kBuildVersion);
  int result = 1;
  try {
    // The IPC destination exists before the routing names it; lines go to
    // the server once the link attaches it.
    plat::LogDestIpc::instance();
    product::init(argc > 0 ? argv[0] : nullptr, "qtmagent", nullptr, "*:ipc:200", false, true);
    bool service = false;
    if (argc > 1 && std::strcmp(argv[1], "service") == 0) {
      service = true;
    } else if (!(argc > 1 && std::strcmp(argv[1], "user") == 0)) {
      std::fprintf(stderr, "%s\n", LOC_TEXT("plat_this_program_not_directly"));
      return 1;
    }
    if (argc > 2 && std::strcmp(argv[2], "-paramsxml") == 0) {
      NoPpmm filter;
      plat::String xml =
          plat::XmlConfig::toXml(*plat::Configuration::global(), true, false, &filter);
      std::fputs(xml.c_str(), stdout);
      std::fflush(stdout);
      return 0;
    }
    os::ArgCursor args(argc, argv, 2);
    io::IoHandle link;
    if (!service) {
      os::LaunchedProcessPipe::Options options;
      link = os::LaunchedProcessPipe::connect(options, args, 0);
    }
    plat::Configuration::global()->parseCommandLine(argv + args.pos(), qvutil::printUsageAndExit);

    // The agent shows no window: the accessibility bridge would only add a
    // bus connection.
    ::setenv("NO_AT_BRIDGE", "1", 0);
    if (!gtk_init_check(nullptr, nullptr)) throw plat::Exception("Cannot open the display");
    ui::AppLoop loop;
    os::SignalHandlerApp onSignal(vlog);
    os::SignalHandler::inst().ensureAttached();
    os::SignalHandler::inst().setHandler(SIGINT, &onSignal, true);
    os::SignalHandler::inst().setHandler(SIGTERM, &onSignal, true);
    vlog.info("user %d: started", realUid());
    {
      std::unique_ptr<AgentAppUser> user;
      std::unique_ptr<AgentAppService> svc;
      if (service)
        svc = std::make_unique<AgentAppService>();
      else
        user = std::make_unique<AgentAppUser>(link.release());
      result = loop.run();
      vlog.info("user %d: stopped", realUid());
    }
    os::SignalHandler::inst().setHandler(SIGINT, &onSignal, false);
    os::SignalHandler::inst().setHandler(SIGTERM, &onSignal, false);
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
    std::fprintf(stderr, "qtmagent: %s\n", e.msg());
    result = 1;
  }
  return result;
}

}  // namespace svr
