#include "sysauth/RootHelperIpc.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/Env.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace sysauth {

namespace {

plat::LogSrc vlog("RootHelperIpc");

plat::StringParameter gPamApplicationName("PamApplicationName",
                                          plat::LocDesc("sysauth_param_pam_applname"), "qtmserver");
plat::BoolParameter gPamAccountCheck("PamAccountCheck",
                                     plat::LocDesc("sysauth_param_pam_accountcheck"), true);

constexpr const char* kFdVariable = "ROOT_COPROCESS_FD";

// Process-wide, read on the main thread; the channel lives until exit.
struct State {
  bool initialised = false;
  int fd = -1;
  bool decided = false;
  io::MsgIpc* channel = nullptr;
};
State gState;

// The whole text as a decimal int; nothing else is a descriptor.
bool parseFd(const char* text, int& fd) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno || *end || v < INT_MIN || v > INT_MAX) return false;
  fd = static_cast<int>(v);
  return true;
}

// Before main: the variable must not reach anything this program starts.
struct InitBeforeMain {
  InitBeforeMain() { initRootHelperIpc(); }
} gInitBeforeMain;

}  // namespace

plat::StringParameter& pamApplicationNameParam() { return gPamApplicationName; }
plat::BoolParameter& pamAccountCheckParam() { return gPamAccountCheck; }

void initRootHelperIpc() {
  if (gState.initialised) return;
  gState.initialised = true;
  gState.fd = -1;
  const char* text = ::getenv(kFdVariable);
  if (!text) return;
  int fd = -1;
  // A descriptor that cannot be marked close-on-exec is not open.
  if (parseFd(text, fd) && fd >= 0 && os::setInheritableNoThrow(fd, false)) gState.fd = fd;
  os::unsetEnv(kFdVariable);
}

io::MsgIpc* getRootHelperIpc() {
  if (gState.decided) return gState.channel;
  gState.decided = true;
  // Root does its privileged work itself.
  if (::geteuid() == 0) return nullptr;
  if (gState.fd < 0) {
    vlog.info("No coprocess");
    return nullptr;
  }
  // Made once and kept until exit: every client of the process shares it.
  gState.channel = new io::MsgIpc(nullptr, "root", true, true);
  gState.channel->setAnswerBadMsg(true);
  gState.channel->ioAccept(new io::FdIo(gState.fd, true));
  vlog.info("Coprocess on fd %d", gState.fd);
  return gState.channel;
}

int rootHelperFd() { return gState.fd; }

void detail::resetRootHelperIpc() {
  delete gState.channel;
  gState = State();
}

}  // namespace sysauth
