/*
 * Supplies what the viewer's cipher suites share around their CipherCore: properties looked up by
 * suite number, the core's callbacks, and both ends of a key exchange. startKeyExchange seeds the
 * core, a subclass establishes the secret, and keyExchangeDone then finishes.
 */
#include "rfb/CCipher.h"

#include "plat/Exception.h"
#include "rfb/CConnection.h"
#include "rfb/CProto.h"
#include "rfb/CipherSuites.h"

namespace rfb {

CCipher::CCipher(uint32_t suite, CConnection& conn, SecVerifier* verifier)
    : suite_(suite),
      conn_(conn),
      core_(std::make_unique<CipherCore>(suite, false, this)),
      verifier_(verifier),
      in_(conn.getProto() ? conn.getProto()->inStream() : nullptr) {}

CCipher::~CCipher() = default;

bool CCipher::isEncrypted() const { return cipherSuiteGcmKeyBits(suite_) != 0; }

int CCipher::encryptionBits() const { return cipherSuiteGcmKeyBits(suite_); }

plat::String CCipher::getName() const { return cipherSuiteName(suite_); }

plat::String CCipher::getLevelText() const { return cipherSuiteLevelText(suite_); }

void CCipher::startKeyExchange(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                               const CipherSuiteParams& /*params*/, crypto::Bytes transcript) {
  core_->setInitialCookies(ownRandom, peerRandom, transcript);
}

bool CCipher::processKeyExchangeMsg() {
  // A suite that exchanges no messages keeps this default, so a message 23 arriving under it is a
  // protocol error.
  throw plat::ProtocolError("Unexpected SecExchange message");
}

void CCipher::checkIncomingAlgorithm(uint32_t index) {
  if (index != core_->inAlgorithm()) throw plat::ProtocolError("level not defined");
}

MsgWriter* CCipher::getWriter() { return conn_.getWriter(); }

void CCipher::keyExchangeDone() {
  // Sent first, so that the notification precedes whatever the protocol object writes once it is
  // told.
  core_->sendNotification(false);
  if (Proto* proto = conn_.getProto()) static_cast<CProto*>(proto)->keyExchangeDone();
}

CCipherFactory::~CCipherFactory() = default;

}  // namespace rfb
