#pragma once

#include <memory>
#include <vector>

#include "io/Io.h"
#include "io/IpInfo.h"
#include "io/IpResolver.h"
#include "plat/String.h"

namespace plat {
class SystemException;
}

namespace io {

class IoConnectorMulti;
class TcpIo;

// A non-blocking connect to one address.
class TcpAddrConnector : public IoConnectorBase, private IoHandler {
 public:
  // hostName: the name the user asked for, given to the connection.
  TcpAddrConnector(const IpInfo& address, const char* hostName);
  ~TcpAddrConnector() override;

  using IoConnectorBase::connect;
  Io* connect() override;

  // The user text of a failed connect's error, or null.
  static const char* errorText(const plat::SystemException& e);
  static const char* errorText(int err);

  const IpInfo& address() const { return address_; }

 protected:
  void start() override;
  void cancel() override;

 private:
  void ioReadable(Io*) override {}
  void ioWritable(Io* io) override;
  void ioShutdown(Io*) override {}
  void connectDone(Io* io);
  void failed(const plat::Exception& e);
  void nameIo(TcpIo* io);

  IpInfo address_;
  plat::String hostName_;
  TcpIo* pending_ = nullptr;
};

// A host (name or address) and port to one TCP connection: resolves on a
// resolver thread and tries every address 10 ms apart, first to connect wins.
class TcpConnector : public IoConnector, private IpResolver::Callback, private IoConnected {
 public:
  static constexpr int32_t kStaggerMs = 10;

  TcpConnector(const char* host, int port);
  // An endpoint text (host, host:display, host::port, [v6]...) with a
  // default port (-1: none).
  TcpConnector(const char* endpoint, int defaultPort, bool parse);
  ~TcpConnector() override;

  void connect(IoConnected* callback) override;
  Io* connect() override;
  plat::String displayName(bool localised) override;

  const char* host() const { return host_.c_str(); }
  int port() const { return port_; }

 private:
  void resolved(IpResolver* resolver, const std::vector<IpInfo>& addresses) override;
  void resolveFailed(IpResolver* resolver, const plat::Exception& e) override;
  void resolverDestroyed(IpResolver* resolver) override;
  void ioConnected(IoConnector* connector, Io* io) override;
  void ioConnectFailed(IoConnector* connector, const plat::Exception& e) override;

  IoConnected* callback_ = nullptr;
  plat::String host_;
  int port_ = 0;
  IpResolver* resolver_ = nullptr;
  std::unique_ptr<IoConnectorMulti> attempts_;
};

}  // namespace io
