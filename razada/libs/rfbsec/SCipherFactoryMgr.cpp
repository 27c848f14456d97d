/*
 * Maps suite numbers to factories and decides which suite may serve a connection. The questions
 * all go through lookup(), which applies the rules to the connection's properties; usableSuites
 * and createCipher also demand that the suite is configured, while isAvailable asks the factory
 * instead. Factories are held by plain pointer and not deleted here, so each must be unregistered
 * before it goes away.
 */
#include "rfbsec/SCipherFactoryMgr.h"

#include "plat/Exception.h"
#include "rfb/CipherSuites.h"
#include "rfb/SConnection.h"

namespace rfbsec {

namespace {

bool has(const plat::StringSet& properties, const char* name) {
  return properties.count(plat::String(name)) != 0;
}

}  // namespace

SCipherFactoryMgr::~SCipherFactoryMgr() = default;

void SCipherFactoryMgr::registerFactory(uint32_t suite, rfb::SCipherFactory* factory) {
  if (factory)
    factories_[suite] = factory;
  else
    factories_.erase(suite);
}

void SCipherFactoryMgr::unregisterFactory(rfb::SCipherFactory* factory) {
  // One factory may stand under several suites, so the whole map is walked; erase returns the next
  // entry, which keeps the iterator valid.
  for (auto it = factories_.begin(); it != factories_.end();) {
    if (it->second == factory)
      it = factories_.erase(it);
    else
      ++it;
  }
}

rfb::SCipherFactory* SCipherFactoryMgr::lookup(uint32_t suite,
                                               const plat::StringSet& properties) const {
  auto it = factories_.find(suite);
  if (it == factories_.end()) return nullptr;
  int keyBits = rfb::cipherSuiteGcmKeyBits(suite);
  if (!allow256 && keyBits > 128) return nullptr;
  // Bit 0x100 is masked out so that one comparison refuses both kNull and the suite that differs
  // from it in that bit alone.
  if (rejectUnprotected && (suite & ~0x100u) == rfb::cipherSuite::kNull) return nullptr;
  if (has(properties, "requiresEnc") && keyBits == 0) return nullptr;
  if (has(properties, "requiresPsk") && !rfb::cipherSuiteUsesPsk(suite)) return nullptr;
  // Without strength a suite is only for a transport that is secure already.
  if (!has(properties, "secureTransport") && rfb::cipherSuiteStrength(suite) == 0) return nullptr;
  return it->second;
}

std::unique_ptr<rfb::SCipher> SCipherFactoryMgr::createCipher(uint32_t suite,
                                                              rfb::SConnection& conn) {
  rfb::SCipherFactory* factory = lookup(suite, conn.getIoProperties());
  if (!factory) throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
  if (!configured.contains(suite))
    throw plat::ExceptionFmt("Cipher suite %s not configured", rfb::cipherSuiteName(suite).c_str());
  return factory->create(suite, conn);
}

void SCipherFactoryMgr::usableSuites(qvutil::SecNums& out, const plat::StringSet& properties) {
  // Walking the configured list keeps the server's order; suites are appended to whatever out
  // already holds.
  for (uint32_t suite : configured)
    if (lookup(suite, properties)) out.push_back(suite);
}

bool SCipherFactoryMgr::isAvailable(uint32_t suite, const rfb::CipherSuiteParams& params,
                                    rfb::SConnection& conn) {
  rfb::SCipherFactory* factory = lookup(suite, conn.getIoProperties());
  return factory && factory->isAvailable(suite, params, conn);
}

bool SCipherFactoryMgr::anyUsableOverSecureTransport() {
  plat::StringSet properties;
  // With no other property set, the rules for requiresEnc and requiresPsk do not apply, and suites
  // of strength 0 are let through.
  properties.insert(plat::String("secureTransport"));
  qvutil::SecNums suites;
  usableSuites(suites, properties);
  return !suites.empty();
}

}  // namespace rfbsec
