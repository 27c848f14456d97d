/*
 * Runs the viewer's side of the RA4 suites, from key exchange to record protection. Incoming
 * messages go to CipherRA4, and once it is complete the core receives the shared secret and
 * transcript; the protection object is then handed the core whenever the keys of a direction
 * change. CCipherRA4ne reuses all of this with another protection object and adds the rules for
 * switching between encryption and HMAC-SHA1. The two factories create these ciphers and, given a
 * manager, stay registered with it for their lifetime.
 */
#include "rfbsec/CCipherRA4.h"

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/CConnection.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CCipherFactoryMgr.h"

namespace rfbsec {

namespace {

crypto::Bytes bytes(const plat::MBuf& b) {
  return crypto::Bytes(b.data(), static_cast<size_t>(b.size()));
}

// Does not count kRA4ne_128: that suite needs CCipherRA4ne, so CCipherRA4Factory has to refuse it.
bool isRA4(uint32_t suite) {
  return suite == rfb::cipherSuite::kRA4_128 || suite == rfb::cipherSuite::kRA4_256 ||
         suite == rfb::cipherSuite::kRA4b_256;
}

}  // namespace

// Staying at the current level is accepted first, whatever the authentication state. At level 1
// before authentication, index 2 throws "cannot drop encryption yet" and index 3 throws "invalid
// level"; after authentication 2 passes and 3 still throws. Going back from 2 to 1 needs no
// authentication, since the second check concerns HMAC-SHA1 only.
void checkRA4neLevel(uint32_t current, uint32_t index, bool authenticated) {
  if (index == current) return;
  if (index != rfb::kCipherAlgorithmNormal && index != rfb::kCipherAlgorithmHmacSha1)
    throw plat::ProtocolError("invalid level");
  if (index == rfb::kCipherAlgorithmHmacSha1 && !authenticated)
    throw plat::ProtocolError("cannot drop encryption yet");
}

CCipherRA4::CCipherRA4(uint32_t suite, rfb::CConnection& conn, rfb::SecVerifier* verifier,
                       const crypto::RsaPrivateKey* ownKey)
    : CCipherRA4(suite, conn, verifier, ownKey, std::make_unique<CipherAesGcm>(suite, conn, 0)) {}

// Lets a subclass supply its own record protection while the key exchange stays the same. The
// object is taken over and must not be null, because the key-change methods use it unchecked.
CCipherRA4::CCipherRA4(uint32_t suite, rfb::CConnection& conn, rfb::SecVerifier* verifier,
                       const crypto::RsaPrivateKey* ownKey,
                       std::unique_ptr<CipherAesGcm> protection)
    : rfb::CCipher(suite, conn, verifier),
      ra4_(std::make_unique<CipherRA4>(suite, CipherRA4::kClient, ownKey)),
      protection_(std::move(protection)) {}

CCipherRA4::~CCipherRA4() = default;

void CCipherRA4::startKeyExchange(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                                  const rfb::CipherSuiteParams& params, crypto::Bytes transcript) {
  rfb::CCipher::startKeyExchange(ownRandom, peerRandom, params, transcript);
  // The server speaks first; the client's exchange begins with its S1.
}

bool CCipherRA4::processKeyExchangeMsg() {
  rdr::InStream* in = inStream();
  rfb::MsgWriter* writer = getWriter();
  PLAT_ASSERT(in && writer);
  if (!ra4_->processMsg(*in, *writer)) return false;
  if (ra4_->complete()) {
    // The secret is read here before forgetSecrets discards it; with the two swapped the core
    // would have nothing to derive keys from.
    core().establishSharedSecret(bytes(ra4_->sharedSecret()), bytes(ra4_->transcript()));
    ra4_->forgetSecrets();
    keyExchangeDone();
  }
  return true;
}

void CCipherRA4::outgoingKeysChanged() { protection_->outgoingKeysChanged(core()); }

void CCipherRA4::incomingKeysChanged() { protection_->incomingKeysChanged(core()); }

std::vector<uint8_t> CCipherRA4::getPeerId() const {
  const plat::MBuf& b = ra4_->peerKeyBytes();
  return std::vector<uint8_t>(b.begin(), b.end());
}

CCipherRA4ne::CCipherRA4ne(rfb::CConnection& conn, rfb::SecVerifier* verifier,
                           const crypto::RsaPrivateKey* ownKey)
    : CCipherRA4(rfb::cipherSuite::kRA4ne_128, conn, verifier, ownKey,
                 std::make_unique<CipherAesGcmHmacSha1>(conn, 0)) {}

CCipherRA4ne::~CCipherRA4ne() = default;

// Either sign is enough: our own authenticated() call, or a connection state that has reached
// kExtensions. This judges the incoming direction only and switches nothing itself.
void CCipherRA4ne::checkIncomingAlgorithm(uint32_t index) {
  checkRA4neLevel(core().inAlgorithm(), index,
                  authenticated_ || conn().state() >= rfb::CConnection::kExtensions);
}

void CCipherRA4ne::authenticated() {
  // Set before the early return, so that incoming level 2 is accepted even if our outgoing
  // direction has already switched.
  authenticated_ = true;
  if (core().outAlgorithm() == rfb::kCipherAlgorithmHmacSha1) return;
  core().changeOutgoingAlgorithm(rfb::kCipherAlgorithmHmacSha1);
  if (rfb::MsgWriter* writer = getWriter()) writer->flush();
}

CCipherRA4Factory::CCipherRA4Factory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                                     const crypto::RsaPrivateKey* ownKey)
    : mgr_(mgr), verifier_(verifier), ownKey_(ownKey) {
  if (mgr_)
    for (uint32_t suite :
         {rfb::cipherSuite::kRA4_128, rfb::cipherSuite::kRA4_256, rfb::cipherSuite::kRA4b_256})
      mgr_->registerFactory(suite, this);
}

CCipherRA4Factory::~CCipherRA4Factory() {
  // The manager was given this pointer, so the registration must end before the factory does.
  if (mgr_) mgr_->unregisterFactory(this);
}

std::unique_ptr<rfb::CCipher> CCipherRA4Factory::create(uint32_t suite, rfb::CConnection& conn) {
  if (!isRA4(suite))
    throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
  return std::make_unique<CCipherRA4>(suite, conn, verifier_, ownKey_);
}

CCipherRA4neFactory::CCipherRA4neFactory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                                         const crypto::RsaPrivateKey* ownKey)
    : mgr_(mgr), verifier_(verifier), ownKey_(ownKey) {
  if (mgr_) mgr_->registerFactory(rfb::cipherSuite::kRA4ne_128, this);
}

CCipherRA4neFactory::~CCipherRA4neFactory() {
  if (mgr_) mgr_->unregisterFactory(this);
}

std::unique_ptr<rfb::CCipher> CCipherRA4neFactory::create(uint32_t suite, rfb::CConnection& conn) {
  // CCipherRA4ne takes no suite argument, so without this check a wrong number would quietly
  // produce a kRA4ne_128 cipher.
  if (suite != rfb::cipherSuite::kRA4ne_128)
    throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
  return std::make_unique<CCipherRA4ne>(conn, verifier_, ownKey_);
}

}  // namespace rfbsec
