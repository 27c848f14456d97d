#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rfb/CCipher.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4Psk.h"

namespace crypto {
class RsaPrivateKey;
}

namespace rfbsec {

class CCipherFactoryMgr;

// The viewer's pre-shared-key suites: RA4-PSK (0x0602, 0x0703, 0x0F03)
// and PSK-only (0x0402, 0x0403, 0x0C03), with AES-GCM record protection.
// The keys come from the connection's properties ("myPsk=", "peerPsk=" and,
// for RA4-PSK, "peerRsaHash="); without them the cipher cannot be made
// ("PSK not available for connection").
class CCipherPsk : public rfb::CCipher {
 public:
  // ownKey is needed by RA4-PSK only and may be null for PSK-only.
  CCipherPsk(uint32_t suite, rfb::CConnection& conn, rfb::SecVerifier* verifier,
             const crypto::RsaPrivateKey* ownKey);
  ~CCipherPsk() override;

  bool processKeyExchangeMsg() override;
  void incomingKeysChanged() override;
  void outgoingKeysChanged() override;
  bool protectsMedia() const override { return true; }
  // RA4-PSK: the server's RSA public key as received. PSK-only: empty, the
  // identity being the pre-shared keys themselves.
  std::vector<uint8_t> getPeerId() const override;

  PskExchange& keyExchange() { return *exchange_; }
  CipherAesGcm& protection() { return *protection_; }

 private:
  std::unique_ptr<PskExchange> exchange_;
  std::unique_ptr<CipherAesGcm> protection_;
};

// Makes the ciphers of one family of pre-shared-key suites and hints at the
// client's keys in the offer ("pskhash-sha256"); registers its suites with
// the manager, when given, until destroyed.
class CCipherPskFactory : public rfb::CCipherFactory {
 public:
  ~CCipherPskFactory() override;
  std::unique_ptr<rfb::CCipher> create(uint32_t suite, rfb::CConnection& conn) override;
  // One parameter for the offered suites of this family, when the
  // connection has the keys; nothing otherwise.
  void addParams(rfb::CConnection& conn, const qvutil::SecNums& suites,
                 rfb::CipherSuiteParams& params) override;

 protected:
  CCipherPskFactory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                    const crypto::RsaPrivateKey* ownKey, bool ra4);

 private:
  bool mine(uint32_t suite) const;

  CCipherFactoryMgr* mgr_;
  rfb::SecVerifier* verifier_;
  const crypto::RsaPrivateKey* ownKey_;
  bool ra4_;
};

// 0x0602, 0x0703 and 0x0F03, for connections made through the cloud.
class CCipherRA4PskFactory : public CCipherPskFactory {
 public:
  CCipherRA4PskFactory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                       const crypto::RsaPrivateKey* ownKey);
  ~CCipherRA4PskFactory() override;
};

// 0x0402, 0x0403 and 0x0C03, for assistance sessions.
class CCipherRA4PskOnlyFactory : public CCipherPskFactory {
 public:
  CCipherRA4PskOnlyFactory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier);
  ~CCipherRA4PskOnlyFactory() override;
};

// The hints of an offer as the server's check reads them.
std::vector<PskHint> pskHintsOf(const rfb::CipherSuiteParams& params, uint32_t suite);

}  // namespace rfbsec
