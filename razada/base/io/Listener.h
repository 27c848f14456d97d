#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "io/FdManager.h"
#include "io/Io.h"
#include "io/IpInfo.h"
#include "plat/Exception.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace io {

class IpFilter;
class Listener;
class TcpIo;

class Listener {
 public:
  virtual void setAcceptor(IoAcceptor* acceptor) = 0;
  virtual ~Listener();
};

// Told when the system's addresses changed.
class FdAddressChanged {
 public:
  virtual ~FdAddressChanged();
  virtual void addressChanged(Listener* listener) = 0;
};

// A listening descriptor driven by the thread's descriptor manager; each
// accepted connection carries "incoming" and goes to the acceptor. Running
// out of descriptors pauses accepting for 100 ms.
class FdListener : public Listener, private plat::Timer::Callback, private FdHandler {
 public:
  static constexpr int32_t kRetryMs = 100;

  explicit FdListener(int fd);
  ~FdListener() override;

  void setAcceptor(IoAcceptor* acceptor) override;
  void setAddressChangeHandler(FdAddressChanged* handler);
  bool waitForConnection(int32_t timeoutMs);

  bool listening() const { return listening_; }
  bool paused() const { return retryTimer_.isRunning(); }
  using FdHandler::fd;

 protected:
  // A new connection, or null when none could be taken now.
  virtual Io* accept() = 0;
  void setListening(bool on);
  void pauseForDescriptors();
  void setFd(int fd);
  FdManager* manager() const { return manager_; }
  IoAcceptor* acceptor() const { return acceptor_; }

 private:
  void fdReadable() override;
  void fdAddressChanged() override;
  void fdManagerGone() override;
  bool timerExpired(plat::Timer* timer) override;

  FdManager* manager_ = nullptr;
  IoAcceptor* acceptor_ = nullptr;
  FdAddressChanged* addressChangeHandler_ = nullptr;
  bool listening_ = false;
  plat::Timer retryTimer_;
};

// Listens on one TCP address.
class TcpListener : public FdListener {
 public:
  // The system's largest queue (it caps this at net.core.somaxconn): a
  // burst of connections waits there for the loop rather than failing.
  static constexpr int kBacklog = SOMAXCONN;

  // The wildcard (or with localOnly the loopback) address of the family.
  TcpListener(int port, int family, bool localOnly);
  explicit TcpListener(const IpInfo& address);
  // Adopts a socket that is already bound.
  explicit TcpListener(int fd);
  ~TcpListener() override;

  TcpIo* acceptWithTimeout(int32_t timeoutMs);
  // The bound address; throws plat::SystemException.
  const IpInfo& ownInfo();

 protected:
  Io* accept() override;

 private:
  void install(int fd);

  int32_t acceptedInBufferSize_ = -1;
  int32_t acceptedOutBufferSize_ = -1;
  std::unique_ptr<IpInfo> ownAddress_;
};

class TcpAddrParseError : public plat::Exception {
 public:
  explicit TcpAddrParseError(const char* text);
  ~TcpAddrParseError() override;
};

// A set of TCP listeners for one port on an address list (by default every
// IPv6 and IPv4 address, or the loopback ones), rebuilt when a setting
// changes, optionally passing every connection through an address filter.
class TcpListenerManager : public Listener, private IoAcceptor, private FdAddressChanged {
 public:
  // Throws plat::Exception "unable to create listening sockets" when a port
  // and an acceptor are given and nothing could listen.
  TcpListenerManager(uint32_t port, IoAcceptor* acceptor);
  ~TcpListenerManager() override;

  void setAcceptor(IoAcceptor* acceptor) override;
  void setPort(uint32_t port);
  void setLocalOnly(bool localOnly);
  // Comma- or space-separated numeric addresses; empty or null: defaults.
  void setAddresses(const char* addresses);
  void setIpFilter(const char* text);
  void setAddressChangeCallback(FdAddressChanged* callback) { addressChangeCallback_ = callback; }

  bool filterAdmits(int addressLength) const;
  void restartIfIdle();
  bool getListeners(std::vector<TcpListener*>* out) const;
  std::vector<plat::String> listeningAddresses();
  bool listensBeyondLoopback();
  // Rethrows the last failure to listen; returns when there is none.
  void throwLastError() const;

  IpFilter* filter() const { return filter_.get(); }

 private:
  void ioAccept(Io* io) override;
  void addressChanged(Listener* listener) override;

  void start();
  void stop();
  void listenOn(const IpInfo& address);
  void clearErrors();

  std::vector<std::unique_ptr<TcpListener>> listeners_;
  plat::String addresses_;
  uint32_t port_;
  bool localOnly_ = false;
  IoAcceptor* acceptor_;
  FdAddressChanged* addressChangeCallback_ = nullptr;
  std::unique_ptr<IpFilter> filter_;
  std::unique_ptr<plat::SystemException> lastSystemError_;
  std::unique_ptr<TcpAddrParseError> lastParseError_;
  std::unique_ptr<plat::Exception> lastError_;
};

}  // namespace io
