#include "entVwr/ListeningViewerUnixMac.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "entVwr/EntVwrStrings.h"
#include "entVwr/SecretArgs.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "loc/Localize.h"
#include "os/Folders.h"
#include "os/LaunchProcess.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Timer.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("ListeningViewer");
RegisterStrings gStrings;

constexpr const char* kBadChild = "Bad listener child invocation";

// A few servers at a time may wait for the user; a server speaks first, at
// once, so one that says nothing for long is not one.
plat::IntParameter gMaxWaiting("ListenMaxWaiting", plat::LocDesc("entVwr_listen_maxwaiting_param"),
                               3, false, nullptr, 1, 100);
plat::IntParameter gIdleTimeout("ListenIdleTimeout",
                                plat::LocDesc("entVwr_listen_idletimeout_param"), 30, false,
                                nullptr, 1, 3600);

// Closes every descriptor from 3 up but the connection, the slot and the
// error pipe, in the child before exec: whatever a library left inheritable
// stays here.
class KeepOnly : public os::LaunchProcess::ChildSetup {
 public:
  // secret: the pipe of the secret arguments, or -1.
  KeepOnly(int fd, int slot, int secret) : fd_(fd), slot_(slot), secret_(secret) {}
  void childSetup(os::LaunchProcess*, int errorFd) override {
    unsigned keep[4] = {unsigned(fd_), unsigned(slot_), unsigned(errorFd),
                        unsigned(secret_ >= 0 ? secret_ : errorFd)};
    std::sort(keep, keep + 4);
    unsigned from = 3;
    for (unsigned k : keep) {
      if (k >= from) closeRange(from, k - 1);
      from = k + 1 > from ? k + 1 : from;
    }
    closeRange(from, UINT_MAX);
  }

 private:
  static void closeRange(unsigned first, unsigned last) {
    if (first <= last) ::syscall(SYS_close_range, first, last, 0u);
  }
  int fd_;
  int slot_;
  int secret_;
};

// The decimal descriptor number at the cursor, or kBadChild.
int descriptorArgument(const char* const* cursor) {
  const char* text = cursor ? *cursor : nullptr;
  if (!text || !*text || std::strlen(text) > 9 ||
      !std::all_of(text, text + std::strlen(text), [](char c) { return c >= '0' && c <= '9'; }))
    throw plat::Exception(kBadChild);
  const int fd = std::atoi(text);
  if (::fcntl(fd, F_GETFD) < 0) throw plat::Exception(kBadChild);
  return fd;
}

}  // namespace

// An accepted connection whose server has not spoken yet: its descriptor
// watched on the loop, its input left unread for the child.
class ListeningViewerUnixMac::Silent : public io::FdHandler, private plat::Timer::Callback {
 public:
  Silent(ListeningViewerUnixMac& owner, int fd, const char* peer, plat::String source,
         int timeoutMs)
      : io::FdHandler(fd, true),
        owner_(owner),
        peer_(peer),
        source_(std::move(source)),
        manager_(io::FdManager::current()),
        timer_(this) {
    if (manager_) {
      manager_->setRegistered(this, true);
      manager_->setInterest(this, true, false);
    }
    timer_.start(timeoutMs);
  }
  ~Silent() override { stopWatching(); }

  const plat::String& peer() const { return peer_; }
  const plat::String& source() const { return source_; }
  // The descriptor, now the caller's.
  int release() {
    stopWatching();
    timer_.cancel();
    return std::exchange(fd_, -1);
  }

 private:
  void stopWatching() {
    if (manager_) manager_->setRegistered(this, false);
    manager_ = nullptr;
  }
  void fdReadable() override {
    char byte = 0;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return owner_.spoke(this);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    owner_.dropSilent(
        this, n == 0 ? "it closed without a word" : plat::SystemException("recv", errno).msg());
  }
  void fdManagerGone() override { manager_ = nullptr; }
  bool timerExpired(plat::Timer*) override {
    owner_.dropSilent(this, "it sent nothing within the time-out");
    return false;
  }

  ListeningViewerUnixMac& owner_;
  plat::String peer_;
  plat::String source_;
  io::FdManager* manager_;
  plat::Timer timer_;
};

// The reading end of a child's slot pipe: it ends when the child's session
// has started or the child has gone.
class ListeningViewerUnixMac::Slot : public io::FdHandler {
 public:
  Slot(ListeningViewerUnixMac& owner, int fd, plat::String source)
      : io::FdHandler(fd, true),
        owner_(owner),
        source_(std::move(source)),
        manager_(io::FdManager::current()) {
    if (manager_) {
      manager_->setRegistered(this, true);
      manager_->setInterest(this, true, false);
    }
  }
  ~Slot() override {
    if (manager_) manager_->setRegistered(this, false);
  }
  const plat::String& source() const { return source_; }

 private:
  void fdReadable() override {
    char bytes[64];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    // Nothing is written on it: only its end counts.
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    owner_.slotFreed(this);
  }
  void fdManagerGone() override { manager_ = nullptr; }

  ListeningViewerUnixMac& owner_;
  plat::String source_;
  io::FdManager* manager_;
};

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

ListeningViewerUnixMac::~ListeningViewerUnixMac() {
  listener_.setAcceptor(nullptr);
  silent_.clear();
  slots_.clear();
}

plat::IntParameter& ListeningViewerUnixMac::maxWaitingParam() { return gMaxWaiting; }
plat::IntParameter& ListeningViewerUnixMac::idleTimeoutParam() { return gIdleTimeout; }

io::IoHandle ListeningViewerUnixMac::childIo(const char* const*& cursor) {
  const int fd = descriptorArgument(cursor);
  // Only a connected stream socket: anything else (a file, a pipe, a
  // descriptor that is not open) was never given by a listening viewer.
  if (!os::isSocket(fd) || os::socketType(fd) != SOCK_STREAM) throw plat::Exception(kBadChild);
  ++cursor;
  return io::IoHandle(os::ioFromFd(fd));
}

int ListeningViewerUnixMac::childSlot(const char* const*& cursor) {
  const int fd = descriptorArgument(cursor);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) throw plat::Exception(kBadChild);
  // Ours alone: a process this one starts must not keep the slot taken.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ++cursor;
  return fd;
}

void ListeningViewerUnixMac::ioAccept(io::Io* accepted) {
  // Ends the connection here whatever happens: what waits is a copy.
  io::IoHandle io(accepted);
  auto* fdIo = dynamic_cast<io::FdIo*>(accepted);
  PLAT_ASSERTF(fdIo != nullptr, "%s is null", "fdIo");
  const plat::String peer(accepted->peerEndpoint());
  plat::String source;
  try {
    source = io::IpInfo(fdIo->fd(), false).sourceKey();
  } catch (const plat::Exception& e) {
    vlog.debug("No address for %s: %s", peer.c_str(), e.msg());
  }
  if (waiting() < gMaxWaiting && waitingFrom(source) >= shareOfOneSource()) {
    closed_++;
    // Said once for a run from that source: a slow party would say it for
    // every connection it makes.
    if (!(shareFull_ == source))
      vlog.info(
          "%s holds %d of the places for waiting servers already: closing %s and any more "
          "from there until one is done",
          source.c_str(), waitingFrom(source), peer.c_str());
    else
      vlog.debug("Closing %s: its source holds its share of the waiting places", peer.c_str());
    shareFull_ = source;
    return;
  }
  if (waiting() >= gMaxWaiting) {
    closed_++;
    // Said once for a run of them: anyone can connect, as often as they like.
    if (!full_)
      vlog.info("%d servers wait already: closing %s and any more until one is done", waiting(),
                peer.c_str());
    else
      vlog.debug("Closing %s: %d servers wait already", peer.c_str(), waiting());
    full_ = true;
    return;
  }
  full_ = false;
  const int copy = ::fcntl(fdIo->fd(), F_DUPFD_CLOEXEC, 3);
  if (copy < 0) {
    vlog.error("No viewer for %s: %s", peer.c_str(), plat::SystemException("dup", errno).msg());
    return;
  }
  shareFull_ = plat::String();
  silent_.push_back(
      std::make_unique<Silent>(*this, copy, peer.c_str(), std::move(source), gIdleTimeout * 1000));
  vlog.debug("Waiting for %s to speak (%d s)", peer.c_str(), int(gIdleTimeout));
}

void ListeningViewerUnixMac::spoke(Silent* silent) {
  auto it = std::find_if(silent_.begin(), silent_.end(),
                         [silent](const std::unique_ptr<Silent>& s) { return s.get() == silent; });
  if (it == silent_.end()) return;
  const std::unique_ptr<Silent> gone = std::move(*it);
  silent_.erase(it);
  const int fd = gone->release();
  startChild(fd, gone->peer().c_str(), gone->source());
}

int ListeningViewerUnixMac::shareOfOneSource() { return (gMaxWaiting + 1) / 2; }

int ListeningViewerUnixMac::waitingFrom(const plat::String& source) const {
  const auto same = [&source](const auto& w) { return w->source() == source; };
  return int(std::count_if(silent_.begin(), silent_.end(), same) +
             std::count_if(slots_.begin(), slots_.end(), same));
}

void ListeningViewerUnixMac::dropSilent(Silent* silent, const char* why) {
  auto it = std::find_if(silent_.begin(), silent_.end(),
                         [silent](const std::unique_ptr<Silent>& s) { return s.get() == silent; });
  if (it == silent_.end()) return;
  closed_++;
  vlog.info("Closed the connection from %s: %s", (*it)->peer().c_str(), why);
  silent_.erase(it);
}

void ListeningViewerUnixMac::slotFreed(Slot* slot) {
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                              [slot](const std::unique_ptr<Slot>& s) { return s.get() == slot; }),
               slots_.end());
  vlog.debug("A viewer no longer waits for its user (%d waiting)", waiting());
}

void ListeningViewerUnixMac::startChild(int fd, const char* peer, const plat::String& source) {
  // The child's slot: its end closes when the session has started or the
  // child has gone.
  int slot[2];
  if (::pipe2(slot, O_CLOEXEC) != 0) {
    vlog.error("No viewer for %s: %s", peer, plat::SystemException("pipe", errno).msg());
    ::close(fd);
    return;
  }
  std::vector<plat::String> open, secret;
  if (childArguments_) splitSecretArgs(*childArguments_, &open, &secret);
  int secretFd = -1;
  if (!secret.empty()) {
    try {
      secretFd = secretArgsPipe(secret);
    } catch (const plat::Exception& e) {
      vlog.error("No viewer for %s: %s", peer, e.msg());
      ::close(slot[0]);
      ::close(slot[1]);
      ::close(fd);
      return;
    }
  }
  os::LaunchProcess::Params params;
  params.args.push_back(program_);
  params.args.insert(params.args.end(), open.begin(), open.end());
  if (secretFd >= 0) {
    params.args.emplace_back(kSecretArgsOption);
    params.args.push_back(plat::strFormat("%d", secretFd));
  }
  params.args.emplace_back("-listenerslot");
  params.args.push_back(plat::strFormat("%d", slot[1]));
  params.args.emplace_back("-listenerchild");
  params.args.push_back(plat::strFormat("%d", fd));
  // Independent from its start: nobody here waits for it.
  params.dl = 2;
  KeepOnly keepOnly(fd, slot[1], secretFd);
  os::LaunchProcess process(params, &keepOnly);
  // Under the same numbers in the child; closed here after the launch.
  process.setRedirect(fd, fd);
  process.setRedirect(slot[1], slot[1]);
  if (secretFd >= 0) process.setRedirect(secretFd, secretFd);
  try {
    process.launch();
    started_++;
    slots_.push_back(std::make_unique<Slot>(*this, slot[0], source));
    vlog.info("Started a viewer for %s (descriptor %d)", peer, fd);
  } catch (const plat::Exception& e) {
    ::close(slot[0]);
    vlog.error("Cannot start a viewer for %s: %s", peer, e.msg());
  }
}

}  // namespace entVwr
