// qtmfopshelper: the server's side of file transfer on this computer's
// disk. The server starts it with a launch pipe and relays each of a
// viewer's file-operations messages inside "fops" on the channel
// "filetransfer". Usage: qtmfopshelper <launch-pipe arguments> [Param=value]...
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "fops/SFopsMgrViaIpc.h"
#include "io/MsgIpc.h"
#include "loc/Localize.h"
#include "os/AppLoop.h"
#include "os/LaunchedProcessPipe.h"
#include "os/SignalHandler.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/ProductInfo.h"

namespace {

plat::LogSrc startLog("tolmarfopshelper");
plat::LogSrc vlog("FopsHelper");

// The process core: the channel and the file operations on it. The
// process ends with the channel.
class FopsHelper : private io::MsgIpc::Callback {
 public:
  explicit FopsHelper(io::Io* link) : channel_(this, "filetransfer", false) {
    channel_.ioAccept(link);
    mgr_ = std::make_unique<fops::SFopsMgrViaIpc>(&channel_);
    plat::LogDestIpc& ipcLog = plat::LogDestIpc::instance();
    ipcLog.setIpc(&channel_);
    ipcLog.setPrefix(std::to_string(static_cast<long long>(::getpid())).c_str());
  }
  ~FopsHelper() override {
    // What is still queued (the signal's line) goes before the channel.
    plat::LogDestIpc::instance().flush();
    plat::LogDestIpc::instance().setIpc(nullptr);
    mgr_.reset();
  }

 private:
  void msgIpcShutdown(io::MsgIpc*) override { os::AppLoop::stop(1); }
  bool isMsgAllowed(io::MsgIpc*, const char*, bool) override { return true; }
  void msgIpcError(io::MsgIpc*, const plat::Exception& e) override {
    char text[plat::Exception::kMsgSize];
    vlog.info("Read exception: %s", plat::exceptionText(text, e, ""));
    plat::LogDestIpc::instance().flush();
  }
  void msgIpcWritable(io::MsgIpc*) override {
    if (mgr_) mgr_->writable();
  }

  io::MsgIpc channel_;
  std::unique_ptr<fops::SFopsMgrViaIpc> mgr_;
};

int runHelper(int argc, char** argv) {
  os::ArgCursor args(argc, argv, 1);
  io::IoHandle link;
  // The pipe's own diagnostics go to /dev/null; ours stay on standard error.
  int savedStderr = ::dup(2);
  auto restoreStderr = [savedStderr] {
    if (savedStderr < 0) return;
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
  };
  try {
    os::LaunchedProcessPipe::Options options;
    link = os::LaunchedProcessPipe::connect(options, args, 0);
  } catch (const plat::Exception& e) {
    restoreStderr();
    std::fprintf(stderr, "Error contacting server: %s\n", e.msg());
    return 1;
  }
  restoreStderr();
  plat::Configuration::global()->parseCommandLine(argv + args.pos(), qvutil::printUsageAndExit);
  os::AppLoop loop;
  os::SignalHandlerApp onSignal(vlog);
  os::SignalHandler::inst().ensureAttached();
  os::SignalHandler::inst().setHandler(SIGINT, &onSignal, true);
  os::SignalHandler::inst().setHandler(SIGTERM, &onSignal, true);
  int status;
  {
    FopsHelper helper(link.release());
    status = loop.run();
  }
  os::SignalHandler::inst().setHandler(SIGINT, &onSignal, false);
  os::SignalHandler::inst().setHandler(SIGTERM, &onSignal, false);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  product::setVersionString("8.0.0 (r189)");
  product::setBuildVersion("8.0.0.189");
  try {
    // The IPC destination exists before the routing names it; lines go to
    // the server once the channel is attached.
    plat::LogDestIpc::instance();
    product::init(argc > 0 ? argv[0] : nullptr, "qtmfopshelper", nullptr, "*:ipc:200", true, true);
    if (argc < 2) throw plat::Exception(LOC_TEXT("plat_this_program_not_directly"));
    return runHelper(argc, argv);
  } catch (const plat::Exception& e) {
    startLog.error("%s", e.msg());
    std::fprintf(stderr, "%s\n", e.msg());
    return 1;
  }
}
