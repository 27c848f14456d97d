#pragma once

#include <memory>
#include <string>

#include "hostedremoteaccess/DirRequests.h"
#include "io/Io.h"
#include "plat/SecureString.h"
#include "plat/SharedPtr.h"
#include "vwr/ServerRec.h"

namespace hostedremoteaccess {

class CCredentials;

// The readers of cloud addresses live with the server records, so that a
// process without a cloud module still knows such an address for one.
using vwr::cloudAddressHost;
using vwr::parseServerId;

// Reaches a team computer by its server id: the owner's cached connection
// principal while it is unexpired, otherwise the directory's; the owner
// builds the connector that actually reaches the computer, whose result
// becomes this one's.
class ServerIdConnector : public io::IoConnectorBase,
                          public DirSvrConn::Callback,
                          private io::IoConnected {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // A new connector to the server the principal describes (the owner
    // keeps the principal as its cached one).
    virtual std::unique_ptr<io::IoConnector> createConnector(const SvrConnInfo& info) = 0;
    // The cached principal while now is not later than its expiry, else null.
    virtual const SvrConnInfo* cachedPrincipal() = 0;
  };

  // client is not owned; credentials may be null (the request then goes
  // out without authorization).
  ServerIdConnector(CapsClient& client, const plat::SharedPtr<CCredentials>& credentials,
                    const char* serverId, Callback* owner);
  ~ServerIdConnector() override;
  ServerIdConnector(const ServerIdConnector&) = delete;
  ServerIdConnector& operator=(const ServerIdConnector&) = delete;

  plat::String displayName(bool localised) override;
  // Drops the pending request and the inner connector without a callback.
  void cancel() override;

  // Test access.
  bool requestPending() const { return request_ != nullptr; }
  bool hasInner() const { return inner_ != nullptr; }

 protected:
  void start() override;

 private:
  void serverConnResult(const SvrConnInfo& info) override;
  void serverConnFailed(const hosted::HostedException& error) override;
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;

  void connectInner(const SvrConnInfo& info);

  CapsClient& client_;
  plat::SharedPtr<CCredentials> credentials_;
  std::string serverId_;
  Callback* owner_;
  std::unique_ptr<DirSvrConn> request_;
  std::unique_ptr<io::IoConnector> inner_;
};

}  // namespace hostedremoteaccess
