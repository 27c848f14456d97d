#include "io/Listener.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "io/Endpoint.h"
#include "io/IpFilter.h"
#include "io/IpResolver.h"
#include "io/TcpIo.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"

namespace io {

namespace {
plat::LogSrc vlog("TcpListenerManager");
}

Listener::~Listener() = default;
FdAddressChanged::~FdAddressChanged() = default;

// ---- descriptor listener ----

FdListener::FdListener(int fd) : FdHandler(fd, true), retryTimer_(this) { os::initSocketLayer(); }

FdListener::~FdListener() {
  setAcceptor(nullptr);
  retryTimer_.cancel();
}

void FdListener::setFd(int fd) {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  fd_ = fd;
  ownsFd_ = true;
}

void FdListener::setAcceptor(IoAcceptor* acceptor) {
  if (!acceptor && !acceptor_) return;
  if (!manager_) manager_ = FdManager::current();
  PLAT_ASSERTF(manager_, "fdMgr");
  acceptor_ = acceptor;
  manager_->setRegistered(this, acceptor != nullptr);
  setListening(acceptor != nullptr);
  if (!acceptor) {
    manager_ = nullptr;
    retryTimer_.cancel();
  }
  try {
    if (fd_ >= 0) os::setBlocking(fd_, acceptor == nullptr);
  } catch (plat::Exception&) {
  }
}

void FdListener::setAddressChangeHandler(FdAddressChanged* handler) {
  PLAT_ASSERTF(manager_, "fdMgr");
  addressChangeHandler_ = handler;
  setListening(listening_);
}

void FdListener::setListening(bool on) {
  listening_ = on;
  if (!manager_ || !manager_->isRegistered(this)) return;
  manager_->setInterest(this, false, false, false, listening_, acceptor_ && addressChangeHandler_);
  if (listening_) manager_->setReadablePending(this);
}

bool FdListener::waitForConnection(int32_t timeoutMs) { return waitForFd(fd_, timeoutMs, true, false); }

void FdListener::pauseForDescriptors() {
  setListening(false);
  retryTimer_.start(kRetryMs);
}

void FdListener::fdReadable() {
  if (!listening_) return;
  Io* io = accept();
  if (!io) return;
  io->setFlag(Io::kIncoming);
  acceptor_->ioAccept(io);
}

void FdListener::fdAddressChanged() {
  if (addressChangeHandler_) addressChangeHandler_->addressChanged(this);
}

void FdListener::fdManagerGone() {
  acceptor_ = nullptr;
  manager_ = nullptr;
  listening_ = false;
  retryTimer_.cancel();
}

bool FdListener::timerExpired(plat::Timer*) {
  if (acceptor_) setListening(true);
  return false;
}

// ---- TCP listener ----

TcpListener::TcpListener(int port, int family, bool localOnly) : FdListener(-1) {
  install(os::bindSocket(IpInfo(port, localOnly, family), SOCK_STREAM));
}

TcpListener::TcpListener(const IpInfo& address) : FdListener(-1) {
  install(os::bindSocket(address, SOCK_STREAM));
}

TcpListener::TcpListener(int fd) : FdListener(fd) {}

TcpListener::~TcpListener() = default;

void TcpListener::install(int fd) {
  setFd(fd);
  acceptedInBufferSize_ = acceptedOutBufferSize_ = -1;
  if (::listen(fd, kBacklog) < 0) throw plat::SystemException("listen", errno);
}

const IpInfo& TcpListener::ownInfo() {
  if (!ownAddress_) ownAddress_ = std::make_unique<IpInfo>(fd(), true);
  return *ownAddress_;
}

Io* TcpListener::accept() {
  int fd;
  try {
    fd = os::acceptSocket(this->fd());
  } catch (plat::SystemException& e) {
    if ((e.err() == ENFILE || e.err() == EMFILE) && acceptor()) {
      pauseForDescriptors();
      return nullptr;
    }
    throw;
  }
  if (fd < 0) return nullptr;
  if (manager()) manager()->fdAccepted(fd);
  return new TcpIo(fd, true, false, acceptedInBufferSize_, acceptedOutBufferSize_);
}

TcpIo* TcpListener::acceptWithTimeout(int32_t timeoutMs) {
  if (!waitForConnection(timeoutMs)) return nullptr;
  return static_cast<TcpIo*>(accept());
}

// ---- manager ----

TcpAddrParseError::TcpAddrParseError(const char* text) : plat::Exception(text) { setType("TcpAddrParseError"); }
TcpAddrParseError::~TcpAddrParseError() = default;

TcpListenerManager::TcpListenerManager(uint32_t port, IoAcceptor* acceptor) : port_(port), acceptor_(acceptor) {
  start();
  if (port_ && acceptor_ && listeners_.empty()) throw plat::Exception("unable to create listening sockets");
}

TcpListenerManager::~TcpListenerManager() { stop(); }

void TcpListenerManager::clearErrors() {
  lastSystemError_.reset();
  lastParseError_.reset();
  lastError_.reset();
}

void TcpListenerManager::stop() {
  while (!listeners_.empty()) {
    std::unique_ptr<TcpListener> l = std::move(listeners_.front());
    listeners_.erase(listeners_.begin());
    try {
      vlog.info("stopping listening on %s", l->ownInfo().toString());
    } catch (plat::Exception& e) {
      vlog.info("stopping listening (no address info: %s)", e.msg());
    }
  }
}

void TcpListenerManager::listenOn(const IpInfo& address) {
  int32_t length = 0;
  address.addressBytes(&length);
  if (filter_ && !filter_->admitsLength(length)) return;
  try {
    auto l = std::make_unique<TcpListener>(address);
    l->setAcceptor(this);
    l->setAddressChangeHandler(this);
    listeners_.push_back(std::move(l));
    vlog.info("listening on %s", address.toString());
  } catch (plat::SystemException& e) {
    if (address.isIpv6() && (e.err() == EPFNOSUPPORT || e.err() == EAFNOSUPPORT)) {
      vlog.debug("not listening on IPv6: not supported");
      return;
    }
    lastSystemError_ = std::make_unique<plat::SystemException>(e);
    vlog.error("not listening on %s: %s", address.toString(), e.msg());
    throw;
  } catch (plat::Exception& e) {
    lastError_ = std::make_unique<plat::Exception>(e);
    vlog.error("not listening on %s: %s", address.toString(), e.msg());
    throw;
  }
}

namespace {
// A numeric address, optionally with a port in the endpoint form.
IpInfo parseListenAddress(const char* item, int port) {
  try {
    return IpInfo(item, port);
  } catch (plat::Exception& first) {
    try {
      plat::String host;
      int p = port;
      parseEndpointName(item, &host, &p, 0, 0);
      if (host && *host.get()) return IpInfo(host.get(), p);
    } catch (plat::Exception&) {
    }
    throw TcpAddrParseError(first.msg());
  }
}
}  // namespace

void TcpListenerManager::start() {
  clearErrors();
  stop();
  if (!acceptor_ || port_ == 0) return;
  try {
    if (addresses_ && !localOnly_) {
      bool any = false;
      const char* p = addresses_.get();
      while (*p) {
        const size_t n = std::strcspn(p, ", ");
        if (n == 0) {
          p++;
          continue;
        }
        plat::String item(p, static_cast<int>(n));
        p += n;
        any = true;
        IpInfo address;
        try {
          address = parseListenAddress(item.get(), static_cast<int>(port_));
        } catch (TcpAddrParseError& e) {
          vlog.error("failed to parse address '%s': %s", item.get(), e.msg());
          lastParseError_ = std::make_unique<TcpAddrParseError>(e);
          throw;
        }
        listenOn(address);
      }
      if (any) return;
    }
    listenOn(IpInfo(static_cast<int>(port_), localOnly_, AF_INET6));
    listenOn(IpInfo(static_cast<int>(port_), localOnly_, AF_INET));
    if (listeners_.size() == 2) std::swap(listeners_[0], listeners_[1]);
  } catch (plat::Exception&) {
    stop();
    vlog.error("not accepting connections: failed to listen on at least one address.");
  }
}

void TcpListenerManager::setAcceptor(IoAcceptor* acceptor) {
  const bool changed = (acceptor == nullptr) != (acceptor_ == nullptr);
  acceptor_ = acceptor;
  if (filter_) filter_->setAcceptor(acceptor);
  if (changed || listeners_.empty()) start();
}

void TcpListenerManager::setPort(uint32_t port) {
  if (port != port_) {
    port_ = port;
    start();
  } else {
    restartIfIdle();
  }
}

void TcpListenerManager::setLocalOnly(bool localOnly) {
  if (localOnly != localOnly_) {
    localOnly_ = localOnly;
    start();
  } else {
    restartIfIdle();
  }
}

void TcpListenerManager::setAddresses(const char* addresses) {
  if (addresses && !*addresses) addresses = nullptr;
  const bool same = (!addresses && !addresses_) ||
                    (addresses && addresses_ && std::strcmp(addresses, addresses_.get()) == 0);
  if (same) {
    restartIfIdle();
    return;
  }
  addresses_ = addresses ? plat::String(addresses) : plat::String();
  start();
}

void TcpListenerManager::setIpFilter(const char* text) {
  std::unique_ptr<IpFilter> f;
  if (text && !localOnly_) {
    f = std::make_unique<IpFilter>(text);
    f->setAcceptor(acceptor_);
  }
  const bool old4 = filterAdmits(4), old6 = filterAdmits(16);
  filter_ = std::move(f);
  if (old4 != filterAdmits(4) || old6 != filterAdmits(16) || listeners_.empty()) start();
}

bool TcpListenerManager::filterAdmits(int addressLength) const {
  return !filter_ || filter_->admitsLength(addressLength);
}

void TcpListenerManager::restartIfIdle() {
  if (listeners_.empty()) start();
}

bool TcpListenerManager::getListeners(std::vector<TcpListener*>* out) const {
  if (out)
    for (const auto& l : listeners_) out->push_back(l.get());
  return !listeners_.empty();
}

std::vector<plat::String> TcpListenerManager::listeningAddresses() {
  std::vector<plat::String> out;
  for (const auto& l : listeners_) {
    try {
      const IpInfo& own = l->ownInfo();
      if (own.isAny()) {
        for (const IpInfo& a : IpResolver::localAddresses(own.family()).addresses)
          out.emplace_back(a.hostString());
      } else {
        out.emplace_back(own.hostString());
      }
    } catch (plat::Exception& e) {
      vlog.error("%s", e.msg());
    }
  }
  return out;
}

bool TcpListenerManager::listensBeyondLoopback() {
  for (const auto& l : listeners_) {
    try {
      if (!l->ownInfo().isLoopback()) return true;
    } catch (plat::Exception&) {
    }
  }
  return false;
}

void TcpListenerManager::throwLastError() const {
  if (lastSystemError_) throw *lastSystemError_;
  if (lastParseError_) throw *lastParseError_;
  if (lastError_) throw *lastError_;
}

void TcpListenerManager::ioAccept(Io* io) {
  if (!filter_) {
    if (acceptor_)
      acceptor_->ioAccept(io);
    else
      io->shutdown(false, false);
    return;
  }
  IpFilter::Action action = IpFilter::REJECT;
  try {
    TcpIo* tcp = dynamic_cast<TcpIo*>(io);
    if (!tcp) throw plat::Exception("not a TCP connection");
    action = filter_->check(tcp->peerInfo());
  } catch (plat::Exception& e) {
    vlog.debug("ioAccept: %s", e.msg());
    action = IpFilter::REJECT;
  }
  filter_->apply(io, action);
}

void TcpListenerManager::addressChanged(Listener*) {
  if (addressChangeCallback_) addressChangeCallback_->addressChanged(this);
}

}  // namespace io
