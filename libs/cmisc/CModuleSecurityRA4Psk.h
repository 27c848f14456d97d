#pragma once

#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherPsk.h"
#include "vwr/CModule.h"

namespace cmisc {

// The pre-shared-key suites 0x0602, 0x0703 and 0x0F03 of cloud connections,
// registered with the session from construction to destruction. They take
// their keys from the connection's properties and the viewer's RSA key from
// the key store: a connection that requires a pre-shared key waits for that
// key before its exchange starts, as the SecurityRA module's do. The
// session's verifier is looked up when asked, never cached.
class CModuleSecurityRA4Psk : public vwr::CModule,
                              private rfb::SecVerifier,
                              private crypto::RsaPrivateKeyReady {
 public:
  // keys is not owned and may be null (then no key is ever ready).
  CModuleSecurityRA4Psk(vwr::CSession* session, crypto::RsaPrivateKeyGetter* keys);
  ~CModuleSecurityRA4Psk() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void connectionInfo() override;

  bool waitingForKey() const { return waiting_; }

 private:
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* callback) override;
  void privateKeyReady(crypto::RsaPrivateKey& key) override;

  crypto::RsaPrivateKeyGetter* keys_;
  crypto::RsaPrivateKey key_;
  bool haveKey_ = false;
  bool waiting_ = false;
  rfbsec::CCipherRA4PskFactory factory_;
};

}  // namespace cmisc
