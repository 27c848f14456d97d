#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rfb/CCipher.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4.h"

namespace crypto {
class RsaPrivateKey;
}

namespace rfbsec {

class CCipherFactoryMgr;

// RA4ne's levels, the same rule at both ends: 1 always, 2 (no encryption)
// only once the connection is authenticated.
void checkRA4neLevel(uint32_t current, uint32_t index, bool authenticated);

// The viewer's RA4 suites 0x0202, 0x0303 and 0x0B03: the RA4 key exchange
// and AES-GCM record protection.
class CCipherRA4 : public rfb::CCipher {
 public:
  CCipherRA4(uint32_t suite, rfb::CConnection& conn, rfb::SecVerifier* verifier,
             const crypto::RsaPrivateKey* ownKey);
  ~CCipherRA4() override;

  void startKeyExchange(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                        const rfb::CipherSuiteParams& params, crypto::Bytes transcript) override;
  bool processKeyExchangeMsg() override;
  void incomingKeysChanged() override;
  void outgoingKeysChanged() override;
  bool protectsMedia() const override { return true; }
  // The server's RSA public key in its fixed-width form, as received.
  std::vector<uint8_t> getPeerId() const override;

  CipherRA4& keyExchange() { return *ra4_; }
  CipherAesGcm& protection() { return *protection_; }

 protected:
  CCipherRA4(uint32_t suite, rfb::CConnection& conn, rfb::SecVerifier* verifier,
             const crypto::RsaPrivateKey* ownKey, std::unique_ptr<CipherAesGcm> protection);

 private:
  std::unique_ptr<CipherRA4> ra4_;
  std::unique_ptr<CipherAesGcm> protection_;
};

// The switchable suite 0x0204: AES-GCM-128 until authentication, then NULL
// encryption with HMAC-SHA1 in each direction that its sender switches.
class CCipherRA4ne : public CCipherRA4 {
 public:
  CCipherRA4ne(rfb::CConnection& conn, rfb::SecVerifier* verifier,
               const crypto::RsaPrivateKey* ownKey);
  ~CCipherRA4ne() override;

  void checkIncomingAlgorithm(uint32_t index) override;
  // Our outgoing direction drops to HMAC-SHA1 as well.
  void authenticated() override;

 private:
  bool authenticated_ = false;
};

// Makes CCipherRA4 for 0x0202, 0x0303 and 0x0B03; registers them with the
// manager, when given, until destroyed.
class CCipherRA4Factory : public rfb::CCipherFactory {
 public:
  CCipherRA4Factory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                    const crypto::RsaPrivateKey* ownKey);
  ~CCipherRA4Factory() override;
  std::unique_ptr<rfb::CCipher> create(uint32_t suite, rfb::CConnection& conn) override;

 private:
  CCipherFactoryMgr* mgr_;
  rfb::SecVerifier* verifier_;
  const crypto::RsaPrivateKey* ownKey_;
};

// Makes CCipherRA4ne for 0x0204.
class CCipherRA4neFactory : public rfb::CCipherFactory {
 public:
  CCipherRA4neFactory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                      const crypto::RsaPrivateKey* ownKey);
  ~CCipherRA4neFactory() override;
  std::unique_ptr<rfb::CCipher> create(uint32_t suite, rfb::CConnection& conn) override;

 private:
  CCipherFactoryMgr* mgr_;
  rfb::SecVerifier* verifier_;
  const crypto::RsaPrivateKey* ownKey_;
};

}  // namespace rfbsec
