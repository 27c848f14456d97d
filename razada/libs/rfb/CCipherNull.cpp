/*
 * Completes the key exchange in a single call, without any message 23, and makes such a cipher
 * only where the transport qualifies.
 */
#include "rfb/CCipherNull.h"

#include "io/Io.h"
#include "rfb/CConnection.h"

namespace rfb {

CCipherNull::CCipherNull(CConnection& conn, SecVerifier* verifier)
    : CCipher(kSuite, conn, verifier) {}

CCipherNull::~CCipherNull() = default;

void CCipherNull::startKeyExchange(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                                   const CipherSuiteParams& params, crypto::Bytes transcript) {
  // The base call has to come first: it gives the core the randoms and transcript from which the
  // next step derives its keys.
  CCipher::startKeyExchange(ownRandom, peerRandom, params, transcript);
  // No exchange: the keys come from the cookies and transcript alone.
  core().establishSharedSecret(crypto::Bytes(), crypto::Bytes());
  // Runs before this method returns, so the protocol object hears of the end of the exchange from
  // inside its start.
  keyExchangeDone();
}

bool CCipherNull::transportAllows(const CConnection& conn) {
  // Both properties are required: a secure transport to an unidentified peer is refused.
  return conn.ioHasProperty(io::Io::kSecureTransport) && conn.ioHasProperty("peerIdVerified");
}

CCipherNullFactory::~CCipherNullFactory() = default;

std::unique_ptr<CCipher> CCipherNullFactory::create(uint32_t suite, CConnection& conn) {
  if (suite != CCipherNull::kSuite || !CCipherNull::transportAllows(conn)) return nullptr;
  return std::make_unique<CCipherNull>(conn, verifier_);
}

}  // namespace rfb
