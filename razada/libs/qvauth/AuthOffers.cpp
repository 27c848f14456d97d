#include "qvauth/AuthOffers.h"

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvauth {

void AuthOffers::read(rdr::InStream& in) {
  std::vector<AuthOffer> offers;
  uint32_t count = in.readU16();
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; i++) {
    AuthOffer offer;
    offer.method = in.readU16();
    uint32_t len = in.readU16();
    total += len;
    if (total > kMaxDataTotal) throw PLAT_PROTOCOL_ERROR("auth offer list too long");
    offer.data.resize(len);
    if (len) in.copyBytes(offer.data.data(), static_cast<int32_t>(len));
    offers.push_back(std::move(offer));
  }
  offers_ = std::move(offers);
}

void AuthOffers::write(rdr::OutStream& out) const {
  PLAT_ASSERT(offers_.size() < 65536);
  out.writeU16(static_cast<uint16_t>(offers_.size()));
  for (const AuthOffer& o : offers_) {
    PLAT_ASSERT(o.data.size() < 65536);
    out.writeU16(static_cast<uint16_t>(o.method));
    out.writeU16(static_cast<uint16_t>(o.data.size()));
    if (!o.data.empty()) out.writeBytes(o.data.data(), static_cast<int32_t>(o.data.size()));
  }
}

void AuthOffers::add(uint32_t method, std::vector<uint8_t> data) {
  offers_.push_back(AuthOffer{method, std::move(data)});
}

const AuthOffer* AuthOffers::find(uint32_t method) const {
  for (const AuthOffer& o : offers_)
    if (o.method == method) return &o;
  return nullptr;
}

}  // namespace qvauth
