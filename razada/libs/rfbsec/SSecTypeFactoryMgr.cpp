/*
 * Decides which security types a server connection is offered and which it may use. Factories are
 * held as unowned pointers in a map keyed by type number. getSecTypes filters the configured list
 * through lookup, and create puts the requested type through the same lookup before it consults
 * that list and calls the factory. The connection's properties choose between the two lists and
 * tighten the rules, so both calls agree only when given the same set.
 */
#include "rfbsec/SSecTypeFactoryMgr.h"

#include <algorithm>

#include "plat/Exception.h"
#include "rfb/SProtoV4Down.h"
#include "rfb/SecTypes.h"

namespace rfbsec {

namespace {

bool has(const plat::StringSet& properties, const char* name) {
  return properties.count(plat::String(name)) != 0;
}

// A fixed list: under protectedOnly a type missing here is refused even when a factory is
// registered for it, so 5 fails and 13 passes.
bool isProtectedType(uint32_t number) {
  for (uint32_t t : {6u, 12u, 13u, 14u, 130u, 132u, 133u, 134u})
    if (t == number) return true;
  return false;
}

}  // namespace

SSecTypeFactory::~SSecTypeFactory() {
  // The manager must outlive its factories, since this call reaches into it.
  if (mgr_) mgr_->unregisterFactory(this);
}

SSecTypeFactoryMgr::~SSecTypeFactoryMgr() = default;

void SSecTypeFactoryMgr::registerFactory(uint32_t number, rfbsec::SSecTypeFactory* factory) {
  if (factory)
    factories_[number] = factory;
  else
    factories_.erase(number);
}

void SSecTypeFactoryMgr::unregisterFactory(rfbsec::SSecTypeFactory* factory) {
  // One factory can stand under several numbers, so the whole map is walked.
  for (auto it = factories_.begin(); it != factories_.end();) {
    if (it->second == factory)
      it = factories_.erase(it);
    else
      ++it;
  }
}

rfbsec::SSecTypeFactory* SSecTypeFactoryMgr::lookup(uint32_t number,
                                                    const plat::StringSet& properties) const {
  auto it = factories_.find(number);
  if (it == factories_.end()) return nullptr;
  int bits = rfb::secTypeEncryptionBits(number);
  if (!allow256 && bits > 128) return nullptr;
  if (protectedOnly && !isProtectedType(number)) return nullptr;
  // No security type carries a pre-shared key.
  if (has(properties, "requiresPsk")) return nullptr;
  if (has(properties, "requiresEnc") && bits == 0) return nullptr;
  if (!it->second->isAvailable(number, properties)) return nullptr;
  return it->second;
}

std::unique_ptr<rfb::SSecType> SSecTypeFactoryMgr::create(uint32_t number,
                                                          rfb::SProtoV4Down& proto) {
  const plat::StringSet& properties = proto.ioProperties();
  rfbsec::SSecTypeFactory* factory = lookup(number, properties);
  if (!factory)
    throw plat::ExceptionFmt("Security type %d not supported", static_cast<int>(number));
  const std::vector<uint32_t>& list = has(properties, "skipAuth") ? skipAuthOffered : offered;
  bool accepted;
  if (has(properties, "connTransfer")) {
    // A connection handed over keeps its type when one of the same
    // strength is offered.
    int bits = rfb::secTypeEncryptionBits(number);
    // Strength must be equal, not merely sufficient: an offered 256-bit type does not admit a
    // 128-bit one. The object is still made for the requested number.
    accepted = std::any_of(list.begin(), list.end(),
                           [bits](uint32_t t) { return rfb::secTypeEncryptionBits(t) == bits; });
  } else {
    accepted = std::find(list.begin(), list.end(), number) != list.end();
  }
  if (!accepted)
    throw plat::ExceptionFmt("Security type %s not configured", rfb::secTypeName(number).c_str());
  return factory->create(number, proto);
}

void SSecTypeFactoryMgr::getSecTypes(const plat::StringSet& properties,
                                     std::vector<uint32_t>& types,
                                     std::vector<plat::String>& names) {
  bool skipAuth = has(properties, "skipAuth");
  bool requiresAuth = has(properties, "requiresAuth");
  for (uint32_t t : skipAuth ? skipAuthOffered : offered) {
    if (t == 1 && requiresAuth) continue;
    // Appended to what the caller's list already holds, in offered order, whereas names is
    // replaced whole.
    if (lookup(t, properties)) types.push_back(t);
  }
  names = skipAuth ? skipAuthVerifierNames : verifierNames;
}

}  // namespace rfbsec
