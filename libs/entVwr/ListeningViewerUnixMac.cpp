#include "entVwr/ListeningViewerUnixMac.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "entVwr/EntVwrStrings.h"
#include "io/FdIo.h"
#include "loc/Localize.h"
#include "os/Folders.h"
#include "os/LaunchProcess.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("ListeningViewer");
RegisterStrings gStrings;

constexpr const char* kBadChild = "Bad listener child invocation";

// Closes every descriptor from 3 up but the connection and the error pipe,
// in the child before exec: whatever a library left inheritable stays here.
class KeepOnly : public os::LaunchProcess::ChildSetup {
 public:
  explicit KeepOnly(int fd) : fd_(fd) {}
  void childSetup(os::LaunchProcess*, int errorFd) override {
    const unsigned a = static_cast<unsigned>(std::min(fd_, errorFd));
    const unsigned b = static_cast<unsigned>(std::max(fd_, errorFd));
    closeRange(3, a - 1);
    closeRange(a + 1, b - 1);
    closeRange(b + 1, UINT_MAX);
  }

 private:
  static void closeRange(unsigned first, unsigned last) {
    if (first <= last) ::syscall(SYS_close_range, first, last, 0u);
  }
  int fd_;
};

}  // namespace

ListeningFailed::ListeningFailed(const char* text) : plat::Exception(text) {
  setType("ListeningFailed");
}
ListeningFailed::~ListeningFailed() = default;

ListeningViewerUnixMac::ListeningViewerUnixMac(const char* addresses, int port,
                                               const std::vector<plat::String>* childArguments,
                                               const char* program)
    : listener_(0, nullptr),
      childArguments_(childArguments),
      program_(program ? plat::String(program) : os::getHelperExePath(nullptr)) {
  listener_.setAcceptor(this);
  listener_.setAddresses(addresses);
  listener_.setPort(static_cast<uint32_t>(port));
  std::vector<io::TcpListener*> listening;
  if (port != 0 && !listener_.getListeners(&listening)) {
    throw ListeningFailed(LOC_TEXT("entVwr_listen_error_general"));
  }
}

ListeningViewerUnixMac::~ListeningViewerUnixMac() { listener_.setAcceptor(nullptr); }

io::IoHandle ListeningViewerUnixMac::childIo(const char* const*& cursor) {
  const char* text = cursor ? *cursor : nullptr;
  if (!text || !*text || std::strlen(text) > 9 ||
      !std::all_of(text, text + std::strlen(text), [](char c) { return c >= '0' && c <= '9'; }))
    throw plat::Exception(kBadChild);
  const int fd = std::atoi(text);
  // Only a connected stream socket: anything else (a file, a pipe, a
  // descriptor that is not open) was never given by a listening viewer.
  if (::fcntl(fd, F_GETFD) < 0 || !os::isSocket(fd) || os::socketType(fd) != SOCK_STREAM)
    throw plat::Exception(kBadChild);
  ++cursor;
  return io::IoHandle(os::ioFromFd(fd));
}

void ListeningViewerUnixMac::ioAccept(io::Io* accepted) {
  // Ends the connection here whatever happens: the child has its own copy.
  io::IoHandle io(accepted);
  auto* fdIo = dynamic_cast<io::FdIo*>(accepted);
  PLAT_ASSERTF(fdIo != nullptr, "%s is null", "fdIo");
  const plat::String peer(accepted->peerEndpoint());
  const int copy = ::fcntl(fdIo->fd(), F_DUPFD_CLOEXEC, 3);
  if (copy < 0) {
    vlog.error("No viewer for %s: %s", peer.c_str(), plat::SystemException("dup", errno).msg());
    return;
  }
  startChild(copy, peer.c_str());
}

void ListeningViewerUnixMac::startChild(int fd, const char* peer) {
  os::LaunchProcess::Params params;
  params.args.push_back(program_);
  if (childArguments_)
    params.args.insert(params.args.end(), childArguments_->begin(), childArguments_->end());
  params.args.emplace_back("-listenerchild");
  params.args.push_back(plat::strFormat("%d", fd));
  // Independent from its start: nobody here waits for it.
  params.dl = 2;
  KeepOnly keepOnly(fd);
  os::LaunchProcess process(params, &keepOnly);
  // Under the same number in the child; closed here after the launch.
  process.setRedirect(fd, fd);
  try {
    process.launch();
    started_++;
    vlog.info("Started a viewer for %s (descriptor %d)", peer, fd);
  } catch (const plat::Exception& e) {
    vlog.error("Cannot start a viewer for %s: %s", peer, e.msg());
  }
}

}  // namespace entVwr
