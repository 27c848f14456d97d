/*
 * Connects the key exchanges to a server connection. start() sends the server's first message,
 * processMsg() feeds the client's messages to the exchange until it completes, and the shared
 * secret and transcript then go to core(), which the protection object works from whenever the
 * keys of a direction change. serialise() and unserialise() carry a cipher's state over to another
 * object. The factories at the end register themselves with the manager and build ciphers for
 * their own suites.
 */
#include "rfbsec/SCipherRA4.h"

#include "crypto/PskEntries.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"
#include "rfb/SConnection.h"
#include "rfbsec/CCipherPsk.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/PskKeys.h"
#include "rfbsec/SCipherFactoryMgr.h"

namespace rfbsec {

namespace {

crypto::Bytes bytes(const plat::MBuf& b) {
  return crypto::Bytes(b.data(), static_cast<size_t>(b.size()));
}

// The viewer's key as the exchange received it: a u16 length and the bytes.
void writePeerKey(rdr::OutStream& out, const plat::MBuf& key) {
  out.writeU16(static_cast<uint16_t>(key.size()));
  out.writeBytes(key.data(), key.size());
}

void readPeerKey(rdr::InStream& in, plat::MBuf& key) {
  int32_t len = in.readU16();
  // The length field can say up to 65535, so it is held to the limit before the buffer is sized by
  // it.
  if (len > CipherRA4::kMaxRsaKeyBytes) throw plat::Exception("bad peer key in a cipher state");
  key.resize(len);
  in.copyBytes(key.data(), len);
}

bool authenticatedState(const rfb::SConnection& conn) {
  uint32_t s = conn.state();
  // Relies on the numeric order of the connection states: everything from kClientInit to kNormal,
  // both included, counts as authenticated.
  return s >= rfb::SConnection::kClientInit && s <= rfb::SConnection::kNormal;
}

}  // namespace

// RA4

SCipherRA4::SCipherRA4(uint32_t suite, rfb::SConnection& conn, rfb::SecVerifier* verifier,
                       const crypto::RsaPrivateKey* ownKey)
    : SCipherRA4(suite, conn, verifier, ownKey, std::make_unique<CipherAesGcm>(suite, conn, 1)) {}

// Lets a derived suite bring its own protection while the exchange and the saving of state stay
// the same; the other constructor comes here with a plain CipherAesGcm.
SCipherRA4::SCipherRA4(uint32_t suite, rfb::SConnection& conn, rfb::SecVerifier* verifier,
                       const crypto::RsaPrivateKey* ownKey,
                       std::unique_ptr<CipherAesGcm> protection)
    : rfb::SCipher(suite, conn, verifier),
      ra4_(std::make_unique<CipherRA4>(suite, CipherRA4::kServer, ownKey)),
      protection_(std::move(protection)) {}

SCipherRA4::~SCipherRA4() = default;

void SCipherRA4::start(crypto::Bytes clientRandom, crypto::Bytes serverRandom,
                       const rfb::CipherSuiteParams& params, crypto::Bytes transcript) {
  rfb::SCipher::start(clientRandom, serverRandom, params, transcript);
  rfb::MsgWriter* writer = msgWriter();
  PLAT_ASSERT(writer);
  ra4_->start(*writer);
}

bool SCipherRA4::processMsg() {
  rdr::InStream* in = inStream();
  rfb::MsgWriter* writer = msgWriter();
  PLAT_ASSERT(in && writer);
  // False asks the caller to come back with more input; true means that a message was taken, not
  // that the exchange is over.
  if (!ra4_->processMsg(*in, *writer)) return false;
  if (ra4_->complete()) {
    // The secret goes to the core first, since forgetSecrets() drops the exchange's copy;
    // exchangeDone() comes last, when the core already has it.
    core().establishSharedSecret(bytes(ra4_->sharedSecret()), bytes(ra4_->transcript()));
    ra4_->forgetSecrets();
    exchangeDone();
  }
  return true;
}

void SCipherRA4::outgoingKeysChanged() { protection_->outgoingKeysChanged(core()); }

void SCipherRA4::protectInput() { protection_->incomingKeysChanged(core()); }

std::vector<uint8_t> SCipherRA4::getPeerId() const {
  // Read from the exchange itself, so ra4_ has to keep the peer's key after forgetSecrets() and
  // carry it through serialise().
  const plat::MBuf& b = ra4_->peerKeyBytes();
  return std::vector<uint8_t>(b.begin(), b.end());
}

// Nothing written here marks where a part begins, so unserialise() must read the three in this
// same order.
void SCipherRA4::serialise(rdr::OutStream& out) {
  core().saveState(out);
  ra4_->serialise(out);
  protection_->serialise(out);
}

void SCipherRA4::unserialise(rdr::InStream& in) {
  core().loadState(in);
  ra4_->unserialise(in);
  protection_->unserialise(in);
  // Last, because it works from the core and the protection, whose states are loaded above.
  protection_->restoreMedia(core());
}

// RA4ne

SCipherRA4ne::SCipherRA4ne(rfb::SConnection& conn, rfb::SecVerifier* verifier,
                           const crypto::RsaPrivateKey* ownKey)
    : SCipherRA4(rfb::cipherSuite::kRA4ne_128, conn, verifier, ownKey,
                 std::make_unique<CipherAesGcmHmacSha1>(conn, 1)) {}

SCipherRA4ne::~SCipherRA4ne() = default;

void SCipherRA4ne::checkIncomingAlgorithm(uint32_t index) {
  // What the client may switch to depends on the algorithm in use now and on whether the
  // connection is authenticated, so both go along with the requested index.
  checkRA4neLevel(core().inAlgorithm(), index, authenticatedState(conn()));
}

void SCipherRA4ne::authenticated() {
  PLAT_ASSERTF(authenticatedState(conn()), "conn->authenticated()");
  // Makes a repeated call harmless: once outgoing data is under HMAC-SHA1, nothing is changed or
  // flushed again.
  if (core().outAlgorithm() == rfb::kCipherAlgorithmHmacSha1) return;
  core().changeOutgoingAlgorithm(rfb::kCipherAlgorithmHmacSha1);
  if (rfb::MsgWriter* writer = msgWriter()) writer->flush();
}

// Pre-shared keys

SCipherPsk::SCipherPsk(uint32_t suite, rfb::SConnection& conn, rfb::SecVerifier* verifier,
                       const crypto::RsaPrivateKey* ownKey)
    : rfb::SCipher(suite, conn, verifier),
      ownKey_(ownKey),
      protection_(std::make_unique<CipherAesGcm>(suite, conn, 1)) {
  // Settled here so that start() can take a suite that is not an RA4 one for a pre-shared-key-only
  // one.
  if (!isRA4PskSuite(suite) && !isPskOnlySuite(suite))
    throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
}

SCipherPsk::~SCipherPsk() = default;

void SCipherPsk::start(crypto::Bytes clientRandom, crypto::Bytes serverRandom,
                       const rfb::CipherSuiteParams& params, crypto::Bytes transcript) {
  rfb::SCipher::start(clientRandom, serverRandom, params, transcript);
  uint32_t suite = getNumber();
  bool ra4 = isRA4PskSuite(suite);
  std::vector<PskHint> hints = pskHintsOf(params, suite);
  PskKeys keys;
  // Must come before the entries are dropped below, as the keys are read from those properties. A
  // hint that does not match throws here, leaving the entries in place and exchange_ unset.
  checkPskHints(kPskServer, hints, conn().getIoProperties(), ra4, keys);
  // The cipher holds the keys now; their text stays nowhere else.
  for (const char* prefix : crypto::kPskKeyEntryPrefixes) conn().forgetIoProperties(prefix);
  if (ra4)
    exchange_ = std::make_unique<CipherRA4Psk>(suite, CipherRA4::kServer, ownKey_, std::move(keys));
  else
    exchange_ = std::make_unique<CipherPskOnly>(suite, CipherRA4::kServer, std::move(keys));
  rfb::MsgWriter* writer = msgWriter();
  PLAT_ASSERT(writer);
  exchange_->start(*writer);
}

bool SCipherPsk::processMsg() {
  rdr::InStream* in = inStream();
  rfb::MsgWriter* writer = msgWriter();
  PLAT_ASSERT(in && writer && exchange_);
  if (!exchange_->processMsg(*in, *writer)) return false;
  if (exchange_->complete()) {
    core().establishSharedSecret(bytes(exchange_->sharedSecret()), bytes(exchange_->transcript()));
    // Copied out because getPeerId() and serialise() read peerKey_ and not the exchange, which
    // unserialise() does not rebuild. It stays empty for suites without RSA.
    peerKey_.assign(exchange_->peerKeyBytes());
    exchange_->forgetSecrets();
    exchangeDone();
  }
  return true;
}

void SCipherPsk::outgoingKeysChanged() { protection_->outgoingKeysChanged(core()); }

void SCipherPsk::protectInput() { protection_->incomingKeysChanged(core()); }

std::vector<uint8_t> SCipherPsk::getPeerId() const {
  return std::vector<uint8_t>(peerKey_.begin(), peerKey_.end());
}

void SCipherPsk::serialise(rdr::OutStream& out) {
  core().saveState(out);
  writePeerKey(out, peerKey_);
  protection_->serialise(out);
}

void SCipherPsk::unserialise(rdr::InStream& in) {
  core().loadState(in);
  readPeerKey(in, peerKey_);
  protection_->unserialise(in);
  protection_->restoreMedia(core());
}

// Factories

SCipherSuiteFactory::SCipherSuiteFactory(SCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                                         const crypto::RsaPrivateKey* ownKey,
                                         std::initializer_list<uint32_t> suites)
    : mgr_(mgr), verifier_(verifier), ownKey_(ownKey), suites_(suites) {
  // Registering from the base constructor works because the manager only stores the pointer and
  // calls nothing on it. A suite that is already mapped goes over to this factory.
  if (mgr_)
    for (uint32_t suite : suites_) mgr_->registerFactory(suite, this);
}

SCipherSuiteFactory::~SCipherSuiteFactory() {
  // Goes by pointer, so a suite that another factory has taken over in the meantime keeps its new
  // mapping.
  if (mgr_) mgr_->unregisterFactory(this);
}

void SCipherSuiteFactory::checkMine(uint32_t suite) const {
  if (!mine(suite))
    throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
}

SCipherRA4Factory::SCipherRA4Factory(SCipherFactoryMgr* mgr, const crypto::RsaPrivateKey* ownKey)
    : SCipherSuiteFactory(
          mgr, nullptr, ownKey,
          {rfb::cipherSuite::kRA4_128, rfb::cipherSuite::kRA4_256, rfb::cipherSuite::kRA4b_256}) {}

SCipherRA4Factory::~SCipherRA4Factory() = default;

std::unique_ptr<rfb::SCipher> SCipherRA4Factory::create(uint32_t suite, rfb::SConnection& conn) {
  checkMine(suite);
  return std::make_unique<SCipherRA4>(suite, conn, verifier_, ownKey_);
}

SCipherRA4neFactory::SCipherRA4neFactory(SCipherFactoryMgr* mgr,
                                         const crypto::RsaPrivateKey* ownKey)
    : SCipherSuiteFactory(mgr, nullptr, ownKey, {rfb::cipherSuite::kRA4ne_128}) {}

SCipherRA4neFactory::~SCipherRA4neFactory() = default;

std::unique_ptr<rfb::SCipher> SCipherRA4neFactory::create(uint32_t suite, rfb::SConnection& conn) {
  checkMine(suite);
  // The suite number is not passed on, since SCipherRA4ne builds itself for kRA4ne_128.
  return std::make_unique<SCipherRA4ne>(conn, verifier_, ownKey_);
}

SCipherRA4PskFactory::SCipherRA4PskFactory(SCipherFactoryMgr* mgr,
                                           const crypto::RsaPrivateKey* ownKey)
    : SCipherSuiteFactory(mgr, nullptr, ownKey,
                          {rfb::cipherSuite::kRA4Psk_128, rfb::cipherSuite::kRA4Psk_256,
                           rfb::cipherSuite::kRA4bPsk_256}) {}

SCipherRA4PskFactory::~SCipherRA4PskFactory() = default;

std::unique_ptr<rfb::SCipher> SCipherRA4PskFactory::create(uint32_t suite, rfb::SConnection& conn) {
  checkMine(suite);
  return std::make_unique<SCipherPsk>(suite, conn, verifier_, ownKey_);
}

bool SCipherRA4PskFactory::isAvailable(uint32_t suite, const rfb::CipherSuiteParams& params,
                                       rfb::SConnection& conn) {
  std::vector<PskHint> hints = pskHintsOf(params, suite);
  // The true demands a peerRsaHash entry, which CipherRA4Psk needs to check the client's RSA key.
  // The keys read for this answer are discarded, and SCipherPsk::start() reads them again.
  return mine(suite) && pskAvailable(kPskServer, hints, conn.getIoProperties(), true);
}

SCipherPskOnlyFactory::SCipherPskOnlyFactory(SCipherFactoryMgr* mgr)
    : SCipherSuiteFactory(mgr, nullptr, nullptr,
                          {rfb::cipherSuite::kRA4PskOnly_128, rfb::cipherSuite::kRA4PskOnly_256,
                           rfb::cipherSuite::kRA4bPskOnly_256}) {}

SCipherPskOnlyFactory::~SCipherPskOnlyFactory() = default;

std::unique_ptr<rfb::SCipher> SCipherPskOnlyFactory::create(uint32_t suite,
                                                            rfb::SConnection& conn) {
  checkMine(suite);
  return std::make_unique<SCipherPsk>(suite, conn, verifier_, nullptr);
}

bool SCipherPskOnlyFactory::isAvailable(uint32_t suite, const rfb::CipherSuiteParams& params,
                                        rfb::SConnection& conn) {
  std::vector<PskHint> hints = pskHintsOf(params, suite);
  // With false, a peerRsaHash entry makes the answer no, so a connection set up with one does not
  // end up on a suite that has no RSA key to check.
  return mine(suite) && pskAvailable(kPskServer, hints, conn.getIoProperties(), false);
}

}  // namespace rfbsec
