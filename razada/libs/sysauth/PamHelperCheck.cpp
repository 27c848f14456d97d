#include "sysauth/PamHelperCheck.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/Folders.h"
#include "os/LaunchProcess.h"
#include "plat/File.h"
#include "rdr/InStream.h"
#include "sysauth/PamConversation.h"
#include "sysauth/PamIpc.h"

namespace sysauth {

namespace {

constexpr int kChildFd = 3;

std::string helperProgram(const std::string& given) {
  std::string path = given.empty() ? pamHelperPath() : given;
  if (::access(path.c_str(), X_OK) != 0)
    throw plat::ExceptionFmt("%s does not exist or is not executable", path.c_str());
  // Root runs it only when nobody else could have put it there.
  if (::geteuid() == 0) plat::checkPathSecure(path.c_str(), {0});
  return path;
}

template <typename Check, typename Setup>
bool viaHelper(const std::string& program, const char* mode, std::string& user,
               const char* password, Setup setup) {
  PamHelperProcess helper(program, mode);
  Check check(helper.channel());
  setup(check);
  return check.check(user, password);
}

}  // namespace

std::string pamHelperPath() {
#ifdef QTM_TEST_BUILD
  // Test builds may run the helper from its build folder.
  if (const char* path = std::getenv("QTM_TEST_PAM_HELPER"); path && path[0]) return path;
#endif
  plat::String path = os::getHelperExePath(kPamHelperName);
  return path.isNull() ? std::string() : std::string(path.c_str());
}

PamHelperProcess::PamHelperProcess(const std::string& program, const char* mode) {
  os::LaunchProcess::Params p;
  p.args.emplace_back(helperProgram(program).c_str());
  p.args.emplace_back(std::to_string(kChildFd).c_str());
  p.args.emplace_back((std::string("-mode=") + mode).c_str());
  p.dl = 1;  // the reaper collects it
  p.closeFrom = kChildFd + 1;
  launch_ = std::make_unique<os::LaunchProcess>(p);
  int childFd = kChildFd;
  int mine = launch_->makeSocketPair(childFd);
  launch_->launch();
  launch_->closeRedirects();
  auto* fdio = new io::FdIo(mine, true);
  fdio->setTimeout(kPamHelperTimeoutMs);
  channel_ = std::make_unique<io::MsgIpc>(nullptr, "PamHelper", true);
  channel_->ioAccept(fdio);
}

PamHelperProcess::~PamHelperProcess() {
  channel_.reset();
  launch_.reset();
}

void PamHelperProcess::end() {
  // A helper inside PAM hears the closed channel as the session's end.
  channel_->reset(false);
  // Looked at every few milliseconds: a helper ends at once when its session
  // is over, and the caller's loop waits for it.
  auto exited = [this] {
    int status = 0;
    for (int waited = 0; waited < 2000; waited += 5) {
      if (launch_->wait(&status, 0)) return true;
      ::usleep(5000);
    }
    return false;
  };
  try {
    if (launch_->pid() > 0 && !exited()) {
      ::kill(launch_->pid(), SIGKILL);
      exited();
    }
  } catch (const plat::Exception&) {
    // Gone already, or left to the reaper.
  }
}

pid_t PamHelperProcess::pid() const { return launch_->pid(); }

bool UpcPamViaHelper::check(std::string& user, const char* password) {
  return viaHelper<UpcPamIpc>(program, "Upc", user, password, [this](UpcPamIpc& c) {
    c.appName = appName;
    c.accountCheck = accountCheck;
  });
}

bool UacPamViaHelper::check(std::string& user, const char* password) {
  return viaHelper<UacPamIpc>(program, "Uac", user, password,
                              [this](UacPamIpc& c) { c.appName = appName; });
}

namespace {

struct HelperUpc : BaseCoprocessUpc {
  HelperUpc(io::MsgIpc& ch) : BaseCoprocessUpc(ch, "UpcPam", direct) {}
  void readRequestExtra(rdr::InStream& in) override {
    direct.appName = in.readString8().c_str();
    direct.accountCheck = in.readU8() != 0;
  }
  UpcPamDirect direct{"qtmserver", true};
};

struct HelperUac : BaseCoprocessUpc {
  HelperUac(io::MsgIpc& ch) : BaseCoprocessUpc(ch, "UacPam", direct) {}
  void readRequestExtra(rdr::InStream& in) override { direct.appName = in.readString8().c_str(); }
  UacPamDirect direct{"qtmserver"};
};

}  // namespace

int runPamHelper(int fd, const char* mode) {
  io::MsgIpc channel(nullptr, "InPamHelper", true);
  channel.ioAccept(new io::FdIo(fd, true));
  std::unique_ptr<BaseCoprocessUpc> service;
  const char* request = nullptr;
  if (std::strcmp(mode, "Upc") == 0) {
    service = std::make_unique<HelperUpc>(channel);
    request = "UpcPam";
  } else if (std::strcmp(mode, "Uac") == 0) {
    service = std::make_unique<HelperUac>(channel);
    request = "UacPam";
  } else {
    // Interactive text is served by intText::runPamHelperItc.
    throw plat::ExceptionFmt("qtmpamhelper: mode %s is not available", mode);
  }
  try {
    // Any other message is an error of the channel, and no reply.
    channel.readMessage(request);
  } catch (rdr::EndOfStream&) {
  }
  return 0;
}

}  // namespace sysauth
