#include "cmisc/CModuleSecurityRA4Psk.h"

#include "cmisc/CmiscStrings.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/ConnClose.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {
RegisterMessages registerMessages_;
plat::LogSrc vlog("SecurityRA4Psk");
}  // namespace

CModuleSecurityRA4Psk::CModuleSecurityRA4Psk(vwr::CSession* session,
                                             crypto::RsaPrivateKeyGetter* keys)
    : CModule(session), keys_(keys), factory_(&session->cipherFactories(), this, &key_) {}

CModuleSecurityRA4Psk::~CModuleSecurityRA4Psk() {
  if (waiting_ && keys_) keys_->cancelGetPrivateKey(this);
  // The factory unregisters itself.
}

void CModuleSecurityRA4Psk::connectionChanged(vwr::CConn*, bool up) {
  if (!up && waiting_) {
    waiting_ = false;
    keys_->cancelGetPrivateKey(this);
  }
}

void CModuleSecurityRA4Psk::connectionInfo() {
  io::Io* io = session_->currentIo();
  if (haveKey_ || !keys_ || waiting_ || !io || !io->hasFlag("requiresPsk")) return;
  waiting_ = true;
  try {
    keys_->getPrivateKey(this);
  } catch (const plat::Exception& e) {
    waiting_ = false;
    vlog.error("No RA4-PSK suites for this connection: %s", e.msg());
    return;
  }
  if (!waiting_) return;
  session_->showStatus(LOC_TEXT("cmisc_rsakey_generating"));
  if (vwr::CConn* conn = session_->conn()) conn->suspendMsgs(true);
}

void CModuleSecurityRA4Psk::privateKeyReady(crypto::RsaPrivateKey& key) {
  if (!haveKey_) {
    key_.assign(key);
    haveKey_ = true;
  }
  if (!waiting_) return;
  waiting_ = false;
  session_->showStatus(nullptr);
  if (vwr::CConn* conn = session_->conn()) conn->suspendMsgs(false);
}

void CModuleSecurityRA4Psk::verify(rfb::Connection& conn, rfb::SecVerifierCallback* callback) {
  rfb::SecVerifier* verifier = session_->verifier();
  if (!verifier || verifier == this)
    throw rfb::ConnClose("The server's identity cannot be checked", "NoSecVerifier", 1);
  verifier->verify(conn, callback);
}

}  // namespace cmisc
