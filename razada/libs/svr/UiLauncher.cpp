#include "svr/UiLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/FdTransfer.h"
#include "os/LaunchProcess.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace svr {

namespace {

plat::LogSrc vlog("UiLauncher");

void readArgs(rdr::InStream& in, std::vector<std::string>& args) {
  const int count = in.readU8();
  for (int i = 0; i < count; i++) {
    plat::String arg = in.readString(UiLauncher::kMaxArg);
    args.emplace_back(arg.c_str() ? arg.c_str() : "");
  }
}

}  // namespace

UiLauncher::UiLauncher(io::MsgIpc* channel) : ipc_(channel) {
  setChannel(ipc_);
  ipc_->addReader("launchUi", this);
  if (ipc_->io()) io::receiveFds(ipc_->io());
}

UiLauncher::~UiLauncher() {
  if (ipc_) ipc_->removeReader(this);
  setChannel(nullptr);
}

void UiLauncher::connectionChanged(io::MsgIpc* channel) {
  if (channel->io()) io::receiveFds(channel->io());
}

bool UiLauncher::readMsg(const char*, rdr::InStream& in, io::MsgIpc* channel) {
  std::vector<std::string> args;
  try {
    readArgs(in, args);
    if (pending_.get() >= 0) {
      // Read again after the rest was late: the descriptor is already here.
      in.readU8();
    } else {
      pending_ = os::Fd(io::fdTransferIn(channel->io(), &in));
    }
    args.push_back(std::to_string(pending_.get()));
    readArgs(in, args);
  } catch (const rdr::BlockException&) {
    throw;
  } catch (const plat::Exception&) {
    pending_.close();
    throw;
  }
  os::Fd passed(std::move(pending_));
  const int fd = passed.get();

  rdr::OutStream& os = channel->writeMsg("launchUiReply");
  try {
    const char* program = args[0].c_str();
    struct stat st {};
    if (!plat::isAbsolutePath(program) || ::stat(program, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(program, X_OK) != 0)
      throw plat::SystemExceptionFmt("%s does not exist or is not executable", ENOENT, program);
    os::setInheritable(fd, true);
    os::LaunchProcess::Params params;
    for (const std::string& a : args) params.args.emplace_back(a.c_str());
    // Not waited for nor watched: the reaper collects it.
    params.dl = 1;
    os::LaunchProcess launch(params);
    launch.launch();
    vlog.info("Launched %s", args[0].c_str());
    os.writeU8(1);
  } catch (const plat::Exception& e) {
    vlog.error("launchUi: %s", e.msg());
    os.writeU8(0);
    os.writeString8(e.msg());
    os.writeString8(e.type());
  }
  channel->endMsg();
  return true;
}

}  // namespace svr
