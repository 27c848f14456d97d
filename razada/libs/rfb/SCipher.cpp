#include "rfb/SCipher.h"

#include "plat/Exception.h"
#include "rfb/CipherSuites.h"
#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProto.h"

namespace rfb {

SCipher::SCipher(uint32_t suite, SConnection& conn, SecVerifier* verifier)
    : suite_(suite),
      conn_(conn),
      core_(std::make_unique<CipherCore>(suite, true, static_cast<CipherCoreCallback*>(this))),
      verifier_(verifier),
      in_(conn.getProto() ? conn.getProto()->inStream() : nullptr) {}

SCipher::~SCipher() = default;

bool SCipher::isEncrypted() const { return cipherSuiteGcmKeyBits(suite_) != 0; }

int SCipher::encryptionBits() const { return cipherSuiteGcmKeyBits(suite_); }

plat::String SCipher::getName() const { return cipherSuiteName(suite_); }

plat::String SCipher::getLevelText() const { return cipherSuiteLevelText(suite_); }

void SCipher::start(crypto::Bytes clientRandom, crypto::Bytes serverRandom,
                    const CipherSuiteParams& /*params*/, crypto::Bytes transcript) {
  core_->setInitialCookies(serverRandom, clientRandom, transcript);
}

bool SCipher::processMsg() { throw plat::ProtocolError("Unexpected SecExchange message"); }

void SCipher::checkIncomingAlgorithm(uint32_t index) {
  if (index != core_->inAlgorithm()) throw plat::ProtocolError("level not defined");
}

MsgWriter* SCipher::msgWriter() { return conn_.getAnyMsgWriter(); }

void SCipher::exchangeDone() {
  core_->sendNotification(false);
  if (SProto* proto = conn_.proto()) proto->securityExchangeDone();
}

SCipherFactory::~SCipherFactory() = default;

SCipherFactoryMgr::~SCipherFactoryMgr() = default;

}  // namespace rfb
