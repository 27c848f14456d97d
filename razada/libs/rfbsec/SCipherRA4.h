#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/MBuf.h"
#include "rfb/SCipher.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4.h"
#include "rfbsec/CipherRA4Psk.h"

namespace crypto {
class RsaPrivateKey;
}

namespace rfbsec {

class SCipherFactoryMgr;

// The server's RA4 suites 0x0202, 0x0303 and 0x0B03: the RA4 key exchange
// and AES-GCM record protection.
class SCipherRA4 : public rfb::SCipher {
 public:
  SCipherRA4(uint32_t suite, rfb::SConnection& conn, rfb::SecVerifier* verifier,
             const crypto::RsaPrivateKey* ownKey);
  ~SCipherRA4() override;

  void start(crypto::Bytes clientRandom, crypto::Bytes serverRandom,
             const rfb::CipherSuiteParams& params, crypto::Bytes transcript) override;
  bool processMsg() override;
  void protectInput() override;
  // The core's state, the viewer's key as received, the record protection.
  void serialise(rdr::OutStream& out) override;
  void unserialise(rdr::InStream& in) override;
  std::vector<uint8_t> getPeerId() const override;

  CipherAesGcm& protection() { return *protection_; }

 protected:
  SCipherRA4(uint32_t suite, rfb::SConnection& conn, rfb::SecVerifier* verifier,
             const crypto::RsaPrivateKey* ownKey, std::unique_ptr<CipherAesGcm> protection);
  void outgoingKeysChanged() override;

 private:
  std::unique_ptr<CipherRA4> ra4_;
  std::unique_ptr<CipherAesGcm> protection_;
};

// The switchable suite 0x0204: AES-GCM-128 until the viewer has
// authenticated, then NULL encryption with HMAC-SHA1 tags.
class SCipherRA4ne : public SCipherRA4 {
 public:
  SCipherRA4ne(rfb::SConnection& conn, rfb::SecVerifier* verifier,
               const crypto::RsaPrivateKey* ownKey);
  ~SCipherRA4ne() override;

  void authenticated() override;

 protected:
  void checkIncomingAlgorithm(uint32_t index) override;
};

// The pre-shared-key suites: RA4-PSK (0x0602, 0x0703, 0x0F03) and PSK-only
// (0x0402, 0x0403, 0x0C03), with AES-GCM record protection. The keys come
// from the connection's properties ("myPsk=", "peerPsk=" and, for RA4-PSK,
// "peerRsaHash="), checked against the viewer's hints when the exchange
// starts.
class SCipherPsk : public rfb::SCipher {
 public:
  // ownKey is needed by RA4-PSK only.
  SCipherPsk(uint32_t suite, rfb::SConnection& conn, rfb::SecVerifier* verifier,
             const crypto::RsaPrivateKey* ownKey);
  ~SCipherPsk() override;

  void start(crypto::Bytes clientRandom, crypto::Bytes serverRandom,
             const rfb::CipherSuiteParams& params, crypto::Bytes transcript) override;
  bool processMsg() override;
  void protectInput() override;
  void serialise(rdr::OutStream& out) override;
  void unserialise(rdr::InStream& in) override;
  std::vector<uint8_t> getPeerId() const override;

 protected:
  void outgoingKeysChanged() override;

 private:
  const crypto::RsaPrivateKey* ownKey_;
  std::unique_ptr<PskExchange> exchange_;
  std::unique_ptr<CipherAesGcm> protection_;
  // The viewer's RSA key as received (RA4-PSK), kept past the exchange.
  plat::MBuf peerKey_;
};

// The factories register their suites with the manager, when given, until
// destroyed. The private key stays the caller's and must outlive them.
class SCipherSuiteFactory : public rfb::SCipherFactory {
 public:
  ~SCipherSuiteFactory() override;

 protected:
  SCipherSuiteFactory(SCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                      const crypto::RsaPrivateKey* ownKey, std::initializer_list<uint32_t> suites);
  bool mine(uint32_t suite) const { return suites_.contains(suite); }
  void checkMine(uint32_t suite) const;

  SCipherFactoryMgr* mgr_;
  rfb::SecVerifier* verifier_;
  const crypto::RsaPrivateKey* ownKey_;
  qvutil::SecNums suites_;
};

// 0x0202, 0x0303 and 0x0B03.
class SCipherRA4Factory : public SCipherSuiteFactory {
 public:
  SCipherRA4Factory(SCipherFactoryMgr* mgr, const crypto::RsaPrivateKey* ownKey);
  ~SCipherRA4Factory() override;
  std::unique_ptr<rfb::SCipher> create(uint32_t suite, rfb::SConnection& conn) override;
};

// 0x0204.
class SCipherRA4neFactory : public SCipherSuiteFactory {
 public:
  SCipherRA4neFactory(SCipherFactoryMgr* mgr, const crypto::RsaPrivateKey* ownKey);
  ~SCipherRA4neFactory() override;
  std::unique_ptr<rfb::SCipher> create(uint32_t suite, rfb::SConnection& conn) override;
};

// 0x0602, 0x0703 and 0x0F03: available only when the connection carries
// the keys and the viewer's hints match them.
class SCipherRA4PskFactory : public SCipherSuiteFactory {
 public:
  SCipherRA4PskFactory(SCipherFactoryMgr* mgr, const crypto::RsaPrivateKey* ownKey);
  ~SCipherRA4PskFactory() override;
  std::unique_ptr<rfb::SCipher> create(uint32_t suite, rfb::SConnection& conn) override;
  bool isAvailable(uint32_t suite, const rfb::CipherSuiteParams& params,
                   rfb::SConnection& conn) override;
};

// 0x0402, 0x0403 and 0x0C03, for assistance sessions: as above, without RSA.
class SCipherPskOnlyFactory : public SCipherSuiteFactory {
 public:
  explicit SCipherPskOnlyFactory(SCipherFactoryMgr* mgr);
  ~SCipherPskOnlyFactory() override;
  std::unique_ptr<rfb::SCipher> create(uint32_t suite, rfb::SConnection& conn) override;
  bool isAvailable(uint32_t suite, const rfb::CipherSuiteParams& params,
                   rfb::SConnection& conn) override;
};

}  // namespace rfbsec
