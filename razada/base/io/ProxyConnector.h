#pragma once

#include <memory>

#include "io/Io.h"
#include "plat/Exception.h"
#include "plat/SecureString.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace io {

class TcpConnector;

// Every failure of a proxy negotiation. The message reads
// "Proxy error via <proxy>: <detail> (<reason>)".
class ProxyError : public plat::Exception {
 public:
  static const char* const BadConnection;
  static const char* const ConnectionError;
  static const char* const BadProtocol;
  static const char* const AuthenticationUnsupported;
  static const char* const AuthenticationRequired;
  static const char* const AuthenticationFailed;
  static const char* const ConnectFailed;
  static const char* const ConnectDenied;

  ProxyError(const char* reason, const char* proxyName, const char* detail = nullptr);
  // A copy has no cause: the cause lives only while the failure is reported.
  ProxyError(const ProxyError& other);
  ProxyError& operator=(const ProxyError&) = delete;
  ~ProxyError() override;

  const char* reason() const { return reason_; }
  const char* proxyName() const { return proxyName_.c_str(); }
  const plat::Exception* cause() const { return cause_; }
  void setCause(const plat::Exception* cause) { cause_ = cause; }

  // "Unable to connect via <proxy>: <detail>" for the user.
  static plat::String describe(const ProxyError& error, const char* defaultDetail);

 private:
  char reason_[32];
  plat::String proxyName_;
  const plat::Exception* cause_ = nullptr;
};

// Asks the user for the proxy's credentials; answers later through the callback.
class ProxyPasswdPrompt {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void credentialsEntered(const char* userName, const char* password) = 0;
  };
  virtual ~ProxyPasswdPrompt();
  virtual void askCredentials(bool wantUser, bool wantPassword, const char* proxyName,
                              Callback* callback) = 0;
  virtual void cancelPrompt(Callback* callback) = 0;
};

// Presents a connection under another name (a tunnel under its destination).
class NamedIo : public IoWrapper {
 public:
  NamedIo(Io* inner, const char* peerEndpoint, const char* peerAddress, const char* displayName,
          const char* resolvedPeerEndpoint);

  const char* displayName() override;
  const char* peerEndpoint() override;
  const char* peerAddress() override;
  const char* resolvedPeerEndpoint() override;

 private:
  plat::String peerEndpoint_, peerAddress_, displayName_, resolvedPeerEndpoint_;
};

// Reaches a proxy over TCP, bounds the negotiation with a timer and hands the
// finished tunnel over named after the destination.
class ProxyTcpConnector : public IoConnectorBase, private IoConnected, private IoHandler {
 public:
  static constexpr int32_t kNegotiationMs = 10000;

  ProxyTcpConnector(const char* destHost, int destPort, const char* proxyEndpoint,
                    const char* typeText, const char* typeTextLocalised, Io* proxyIo,
                    ProxyPasswdPrompt* prompt);
  ~ProxyTcpConnector() override;

  void connect(IoConnected* callback) override;
  using IoConnector::connect;
  plat::String displayName(bool localised) override;

  void setCredentials(const char* userName, const char* password);
  const char* proxyEndpoint() const { return proxyEndpoint_.c_str(); }

  // The negotiation limit; tests shorten it.
  void setNegotiationMs(int32_t ms) { negotiationMs_ = ms; }

 protected:
  void start() override;
  void cancel() override;
  bool timerExpired(plat::Timer* timer) override;

  virtual void startNegotiation() = 0;
  virtual bool processInput() = 0;

  void failConnection(const plat::Exception& e);
  void reportProxyError(ProxyError& e);
  void tunnelEstablished();
  // Drops the proxy connection without notice, e.g. to start over.
  void releaseProxyIo();
  // Stops and restarts reading the proxy connection while the user is asked.
  void pauseReading();
  void resumeReading();
  void restartTimer() { negotiationTimer_.start(negotiationMs_); }
  void stopTimer() { negotiationTimer_.cancel(); }

  plat::String destHost_;
  int destPort_;
  plat::String proxyEndpoint_;
  plat::SecureString userName_;
  plat::SecureString password_;
  Io* proxyIo_ = nullptr;
  rdr::InStream* in_ = nullptr;
  rdr::OutStream* out_ = nullptr;
  ProxyPasswdPrompt* prompt_;

 private:
  void ioConnected(IoConnector* connector, Io* io) override;
  void ioConnectFailed(IoConnector* connector, const plat::Exception& e) override;
  void ioReadable(Io* io) override;
  void ioShutdown(Io* io) override;

  std::unique_ptr<TcpConnector> proxyConnector_;
  plat::String typeText_, typeTextLocalised_;
  // The base's timer callback is private; this one forwards to timerExpired.
  struct TimerHook : plat::Timer::Callback {
    explicit TimerHook(ProxyTcpConnector* o) : owner(o) {}
    bool timerExpired(plat::Timer* timer) override { return owner->timerExpired(timer); }
    ProxyTcpConnector* owner;
  } timerHook_{this};
  plat::Timer negotiationTimer_;
  int32_t negotiationMs_ = kNegotiationMs;
};

}  // namespace io
