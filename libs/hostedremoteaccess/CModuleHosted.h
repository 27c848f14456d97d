#pragma once

#include <memory>

#include "hostedremoteaccess/CHostedConnMgr.h"
#include "vwr/CModule.h"

namespace cmisc {
class CFeatureSecVerify;
class CModuleSecVerify;
}  // namespace cmisc
namespace hosted {
class HostedException;
}
namespace plat {
class BoolParameter;
}

namespace hostedremoteaccess {

struct SvrConnInfo;

// A session's part of the "Hosted" feature: a cloud connector for a record
// whose address is a server id or a cloud endpoint
// ("[hosted:NAME/SECRET/PRINCIPAL]", each part percent-encoded), the
// signed-in account every connection of the session needs, the audit once
// the session is up, and user texts for cloud failures.
class CModuleHosted : public vwr::CModule {
 public:
  // keys may be null; the session's verifier of secVerify (may be null;
  // not owned, outlives this module) takes the connection manager as its
  // extra verifier while both live in the session. store is not owned.
  CModuleHosted(vwr::CSession* session, crypto::RsaPublicKeyGetter* keys,
                cmisc::CFeatureSecVerify* secVerify, os::PersistentStore* store,
                CHostedConnMgr::Options options);
  ~CModuleHosted() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void connectionInfo() override;
  void sessionStarted() override;
  bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason) override;
  std::unique_ptr<io::IoConnector> makeConnector() override;

  // True and info filled for a cloud endpoint, false for any other address;
  // a malformed endpoint throws ("EndpointInvalid", or the escape's error).
  static bool parseHostedEndpoint(const char* address, SvrConnInfo& info);
  // The user text of a cloud failure put into reason; false when the code
  // has none. reconnectOff: whether retrying cannot help.
  static bool cloudErrorText(const hosted::HostedException& error, rfb::ConnClose& reason,
                             bool& reconnectOff);
  static plat::BoolParameter& allowConnectNoSignInParam();

  CHostedConnMgr& connMgr() { return connMgr_; }

 private:
  // The session's verifier as its feature holds it now, or null.
  cmisc::CModuleSecVerify* verifier() const;
  void attachVerifier();

  CHostedConnMgr connMgr_;
  cmisc::CFeatureSecVerify* secVerify_;
};

}  // namespace hostedremoteaccess
