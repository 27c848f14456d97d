#include "AuthServerRole.h"

#include <cstring>

#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvauthtest {

void writeAuthRequest(rdr::OutStream& out, const qvauth::AuthOffers& offers) {
  out.writeU8(1);
  out.writeU16(static_cast<uint16_t>(offers.size()));
  for (const auto& o : offers) {
    out.writeU16(static_cast<uint16_t>(o.method));
    out.writeU16(static_cast<uint16_t>(o.data.size()));
    if (!o.data.empty()) out.writeBytes(o.data.data(), static_cast<int32_t>(o.data.size()));
  }
}

void writeAuthComplete(rdr::OutStream& out) {
  out.writeU8(0);
  out.writeU16(0);
}

std::vector<uint8_t> userPasswdOfferData(bool wantUser, bool wantPasswd) {
  return {static_cast<uint8_t>(wantUser), static_cast<uint8_t>(wantPasswd)};
}

uint32_t readAuthChoice(rdr::InStream& in) { return in.readU16(); }

UserPasswd readUserPasswd(rdr::InStream& in) {
  char fields[2][256];
  in.copyBytes(fields[0], 256);
  in.copyBytes(fields[1], 256);
  UserPasswd r;
  for (int i = 0; i < 2; i++) {
    if (!std::memchr(fields[i], 0, 256)) {
      plat::secureZero(fields, sizeof fields);
      throw plat::ProtocolError("secure string not terminated");
    }
  }
  r.user = fields[0];
  r.password = fields[1];
  plat::secureZero(fields, sizeof fields);
  return r;
}

}  // namespace qvauthtest
