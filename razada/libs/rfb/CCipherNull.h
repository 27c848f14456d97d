#pragma once

#include <memory>

#include "rfb/CCipher.h"

namespace rfb {

// Suite 0x0001: no key exchange and no record protection. The digests
// still prove that both ends saw the same negotiation. Only for transports
// that are already secure and whose peer is identified ("secureTransport"
// and "peerIdVerified" on the io); made nowhere else.
class CCipherNull : public CCipher {
 public:
  static constexpr uint32_t kSuite = 0x0001;

  CCipherNull(CConnection& conn, SecVerifier* verifier);
  ~CCipherNull() override;

  void startKeyExchange(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                        const CipherSuiteParams& params, crypto::Bytes transcript) override;

  // Whether the connection's transport may carry the null suite.
  static bool transportAllows(const CConnection& conn);
};

class CCipherNullFactory : public CCipherFactory {
 public:
  explicit CCipherNullFactory(SecVerifier* verifier = nullptr) : verifier_(verifier) {}
  ~CCipherNullFactory() override;
  // Null for any other suite, or over a transport that does not allow it.
  std::unique_ptr<CCipher> create(uint32_t suite, CConnection& conn) override;

 private:
  SecVerifier* verifier_;
};

}  // namespace rfb
