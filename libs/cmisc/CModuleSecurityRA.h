#pragma once

#include <memory>

#include "cmisc/SessionSecurity.h"
#include "crypto/RsaPrivateKey.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/CCipherNull.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/CSecTypeArd.h"
#include "rfbsec/CSecTypeNone.h"
#include "rfbsec/CSecTypeRA2.h"
#include "rfbsec/CSecTypeTolmarAuth.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace crypto {
class RsaPrivateKeyGetter;
}

namespace cmisc {

class CFeatureRsaKeyEnt;
class CFeatureUserPasswd;

// Registers with its session the security types 1, 2, the RA2 family (5, 6,
// 13, 129, 130, 133) and 30, and the null, RA4 and RA4ne suites.
//
// The types and suites reach the session's verifier and prompt through
// SessionSecurity, which looks them up when asked: a type or suite is never
// made without a verifier, and with no verifier in the session the
// connection ends ("NoSecVerifier") rather than trust the server unchecked.
//
// The RA4 suites need the viewer's key before the offer: a connection
// whose key is not ready yet is suspended from the moment its transport is
// up (showing "cmisc_rsakey_generating") until the store hands the key over.
class CModuleSecurityRA : public vwr::CModule, private crypto::RsaPrivateKeyReady {
 public:
  CModuleSecurityRA(vwr::CSession* session, crypto::RsaPrivateKeyGetter* keys,
                    CFeatureUserPasswd* prompts);
  ~CModuleSecurityRA() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void connectionInfo() override;

  bool waitingForKey() const { return waiting_; }

 private:
  void privateKeyReady(crypto::RsaPrivateKey& key) override;

  crypto::RsaPrivateKeyGetter* keys_;
  // The verifier and prompt every type and suite here is given.
  SessionSecurity security_;
  rfbsec::CSecTypeNoneFactory none_{&security_};
  rfbsec::CSecTypeTolmarAuthFactory tolmar_{&security_, &security_};
  rfbsec::CSecTypeRA2Factory ra2_;
  rfbsec::CSecTypeArdFactory ard_{&security_, &security_};
  rfb::CCipherNullFactory null_{&security_};
  crypto::RsaPrivateKey key_;
  std::unique_ptr<rfbsec::CCipherRA4Factory> ra4_;
  std::unique_ptr<rfbsec::CCipherRA4neFactory> ra4ne_;
  bool waiting_ = false;
};

// "SecurityRA": a CModuleSecurityRA in every session.
class CFeatureSecurityRA : public vwr::CFeature {
 public:
  CFeatureSecurityRA(vwr::CFeatureMgr* manager, CFeatureRsaKeyEnt* keys,
                     CFeatureUserPasswd* prompts);
  ~CFeatureSecurityRA() override;

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  CFeatureRsaKeyEnt* keys_;
  CFeatureUserPasswd* prompts_;
};

}  // namespace cmisc
