#include "cmisc/CModuleSecurityRA.h"

#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CmiscStrings.h"
#include "loc/Catalogue.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/CipherSuites.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {
RegisterMessages registerMessages_;
plat::LogSrc vlog("SecurityRA");
constexpr uint32_t kRA2Types[] = {5, 6, 13, 129, 130, 133};
}  // namespace

CModuleSecurityRA::CModuleSecurityRA(vwr::CSession* session, crypto::RsaPrivateKeyGetter* keys,
                                     CFeatureUserPasswd* prompts)
    : CModule(session),
      keys_(keys),
      security_(session, prompts),
      ra2_(&security_, keys, &security_) {
  rfbsec::CSecTypeFactoryMgr& types = session->secTypeFactories();
  types.registerFactory(1, &none_);
  types.registerFactory(2, &tolmar_);
  for (uint32_t n : kRA2Types) types.registerFactory(n, &ra2_);
  types.registerFactory(30, &ard_);
  session->cipherFactories().registerFactory(rfb::CCipherNull::kSuite, &null_);
}

CModuleSecurityRA::~CModuleSecurityRA() {
  if (waiting_ && keys_) keys_->cancelGetPrivateKey(this);
  rfbsec::CSecTypeFactoryMgr& types = session_->secTypeFactories();
  types.unregisterFactory(&none_);
  types.unregisterFactory(&tolmar_);
  types.unregisterFactory(&ra2_);
  types.unregisterFactory(&ard_);
  session_->cipherFactories().unregisterFactory(&null_);
  // The RA4 factories unregister themselves.
}

void CModuleSecurityRA::connectionChanged(vwr::CConn*, bool up) {
  if (!up && waiting_) {
    waiting_ = false;
    keys_->cancelGetPrivateKey(this);
  }
}

void CModuleSecurityRA::connectionInfo() {
  if (ra4_ || !keys_ || waiting_) return;
  waiting_ = true;
  try {
    keys_->getPrivateKey(this);
  } catch (const plat::Exception& e) {
    // Servers that need no RA4 are still reached.
    waiting_ = false;
    vlog.error("No RA4 suites for this connection: %s", e.msg());
    return;
  }
  if (!waiting_) return;
  // Nothing is read until the key is there, so the offer includes RA4.
  session_->showStatus(LOC_TEXT("cmisc_rsakey_generating"));
  if (vwr::CConn* conn = session_->conn()) conn->suspendMsgs(true);
}

void CModuleSecurityRA::privateKeyReady(crypto::RsaPrivateKey& key) {
  if (!ra4_) {
    key_.assign(key);
    rfbsec::CCipherFactoryMgr* mgr = &session_->cipherFactories();
    rfb::SecVerifier* verifier = &security_;
    ra4_ = std::make_unique<rfbsec::CCipherRA4Factory>(mgr, verifier, &key_);
    ra4ne_ = std::make_unique<rfbsec::CCipherRA4neFactory>(mgr, verifier, &key_);
  }
  if (!waiting_) return;
  waiting_ = false;
  session_->showStatus(nullptr);
  if (vwr::CConn* conn = session_->conn()) conn->suspendMsgs(false);
}

CFeatureSecurityRA::CFeatureSecurityRA(vwr::CFeatureMgr* manager, CFeatureRsaKeyEnt* keys,
                                       CFeatureUserPasswd* prompts)
    : CFeature("SecurityRA", manager), keys_(keys), prompts_(prompts) {}

CFeatureSecurityRA::~CFeatureSecurityRA() = default;

void CFeatureSecurityRA::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleSecurityRA>(
      session, keys_ ? keys_->privateKeyGetter(session) : nullptr, prompts_));
}

}  // namespace cmisc
