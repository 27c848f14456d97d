/*
 * Runs the viewer's side of the pre-shared-key suites, in the offer and in the key exchange. A
 * factory registers one family of suites, adds a hint about the connection's keys to the offer,
 * and later creates the cipher for the chosen suite. The cipher reads the keys while it is
 * constructed, feeds incoming messages to its PskExchange and passes the resulting secret to the
 * core, which the AES-GCM protection is given at each key change. addParams has to run before
 * create, because creating a cipher makes the connection forget its key properties.
 */
#include "rfbsec/CCipherPsk.h"

#include "crypto/PskEntries.h"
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

// The factory registers from these two lists, but mine() decides by isRA4PskSuite and
// isPskOnlySuite. A suite added here must be known to those as well, or create throws for a number
// the factory itself registered.
constexpr uint32_t kRA4PskSuites[] = {rfb::cipherSuite::kRA4Psk_128, rfb::cipherSuite::kRA4Psk_256,
                                      rfb::cipherSuite::kRA4bPsk_256};
constexpr uint32_t kPskOnlySuites[] = {rfb::cipherSuite::kRA4PskOnly_128,
                                       rfb::cipherSuite::kRA4PskOnly_256,
                                       rfb::cipherSuite::kRA4bPskOnly_256};

std::unique_ptr<PskExchange> makeExchange(uint32_t suite, rfb::CConnection& conn,
                                          const crypto::RsaPrivateKey* ownKey) {
  bool ra4 = isRA4PskSuite(suite);
  // Anything outside both families is refused before the properties are touched, so a wrong suite
  // does not cost the connection its keys.
  if (!ra4 && !isPskOnlySuite(suite))
    throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
  PskKeys keys;
  // If this throws, the cipher's construction fails and the loop that forgets the properties is
  // not reached.
  readPskKeys(kPskClient, conn.getIoProperties(), ra4, keys);
  // The cipher holds the keys now; their text stays nowhere else.
  for (const char* prefix : crypto::kPskKeyEntryPrefixes) conn.forgetIoProperties(prefix);
  if (ra4)
    return std::make_unique<CipherRA4Psk>(suite, CipherRA4::kClient, ownKey, std::move(keys));
  return std::make_unique<CipherPskOnly>(suite, CipherRA4::kClient, std::move(keys));
}

}  // namespace

CCipherPsk::CCipherPsk(uint32_t suite, rfb::CConnection& conn, rfb::SecVerifier* verifier,
                       const crypto::RsaPrivateKey* ownKey)
    : rfb::CCipher(suite, conn, verifier),
      exchange_(makeExchange(suite, conn, ownKey)),
      protection_(std::make_unique<CipherAesGcm>(suite, conn, 0)) {}

CCipherPsk::~CCipherPsk() = default;

bool CCipherPsk::processKeyExchangeMsg() {
  rdr::InStream* in = inStream();
  rfb::MsgWriter* writer = getWriter();
  PLAT_ASSERT(in && writer);
  if (!exchange_->processMsg(*in, *writer)) return false;
  if (exchange_->complete()) {
    // The core must take the secret and transcript before forgetSecrets drops them, and
    // keyExchangeDone comes last, when the core already has what it needs.
    core().establishSharedSecret(bytes(exchange_->sharedSecret()), bytes(exchange_->transcript()));
    exchange_->forgetSecrets();
    keyExchangeDone();
  }
  return true;
}

void CCipherPsk::outgoingKeysChanged() { protection_->outgoingKeysChanged(core()); }

void CCipherPsk::incomingKeysChanged() { protection_->incomingKeysChanged(core()); }

std::vector<uint8_t> CCipherPsk::getPeerId() const {
  const plat::MBuf& b = exchange_->peerKeyBytes();
  return std::vector<uint8_t>(b.begin(), b.end());
}

// Factories

CCipherPskFactory::CCipherPskFactory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                                     const crypto::RsaPrivateKey* ownKey, bool ra4)
    : mgr_(mgr), verifier_(verifier), ownKey_(ownKey), ra4_(ra4) {
  if (!mgr_) return;
  for (uint32_t suite : ra4_ ? kRA4PskSuites : kPskOnlySuites) mgr_->registerFactory(suite, this);
}

CCipherPskFactory::~CCipherPskFactory() {
  // The manager is used again here, so one that was passed in must outlive the factory.
  if (mgr_) mgr_->unregisterFactory(this);
}

bool CCipherPskFactory::mine(uint32_t suite) const {
  return ra4_ ? isRA4PskSuite(suite) : isPskOnlySuite(suite);
}

std::unique_ptr<rfb::CCipher> CCipherPskFactory::create(uint32_t suite, rfb::CConnection& conn) {
  if (!mine(suite))
    throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
  return std::make_unique<CCipherPsk>(suite, conn, verifier_, ra4_ ? ownKey_ : nullptr);
}

// Leaves params unchanged when no suite belongs to this family or the keys cannot be read; missing
// keys are no error at this stage, though create would throw for them. With ra4_ false, suites
// 0x0402 and 0x0602 give one parameter that lists only 0x0402.
void CCipherPskFactory::addParams(rfb::CConnection& conn, const qvutil::SecNums& suites,
                                  rfb::CipherSuiteParams& params) {
  qvutil::SecNums offered;
  for (uint32_t suite : suites)
    if (mine(suite)) offered.push_back(suite);
  if (offered.empty()) return;
  PskKeys keys;
  try {
    readPskKeys(kPskClient, conn.getIoProperties(), ra4_, keys);
  } catch (const plat::Exception&) {
    return;
  }
  rfb::CipherSuiteParam param;
  param.setName(kPskHintName);
  makePskHint(keys, param.data);
  param.suites = std::move(offered);
  params.push_back(std::move(param));
}

CCipherRA4PskFactory::CCipherRA4PskFactory(CCipherFactoryMgr* mgr, rfb::SecVerifier* verifier,
                                           const crypto::RsaPrivateKey* ownKey)
    : CCipherPskFactory(mgr, verifier, ownKey, true) {}

CCipherRA4PskFactory::~CCipherRA4PskFactory() = default;

CCipherRA4PskOnlyFactory::CCipherRA4PskOnlyFactory(CCipherFactoryMgr* mgr,
                                                   rfb::SecVerifier* verifier)
    : CCipherPskFactory(mgr, verifier, nullptr, false) {}

CCipherRA4PskOnlyFactory::~CCipherRA4PskOnlyFactory() = default;

// Keeps the order of params; the result is empty when no parameter lists the suite.
std::vector<PskHint> pskHintsOf(const rfb::CipherSuiteParams& params, uint32_t suite) {
  std::vector<PskHint> hints;
  for (const rfb::CipherSuiteParam& p : params)
    if (p.suites.contains(suite)) hints.push_back({p.name, bytes(p.data)});
  return hints;
}

}  // namespace rfbsec
