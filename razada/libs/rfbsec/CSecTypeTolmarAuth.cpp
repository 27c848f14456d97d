#include "rfbsec/CSecTypeTolmarAuth.h"

#include <cstring>

#include "crypto/Des.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"

namespace rfbsec {

PasswordSource::~PasswordSource() = default;

void CSecTypeTolmarAuth::encryptChallenge(const char* password, const uint8_t challenge[16],
                                          uint8_t response[16]) {
  uint8_t key[8] = {};
  size_t n = std::strlen(password);
  std::memcpy(key, password, n < 8 ? n : 8);
  // The DES layer numbers key bits from each byte's low bit, which is this
  // challenge's own key convention.
  crypto::DesSchedule schedule;
  schedule.setEncryptKey(key);
  crypto::DesSchedule::cryptBlock(schedule, challenge, response);
  crypto::DesSchedule::cryptBlock(schedule, challenge + 8, response + 8);
  plat::secureZero(key, sizeof key);
}

bool CSecTypeTolmarAuth::processMsg() {
  rdr::InStream& in = *conn().inStream();
  uint8_t challenge[16];
  in.copyBytes(challenge, sizeof challenge);

  plat::SecureString password;
  if (!passwords_ || !passwords_->getPassword(password))
    throw rfb::ConnClose("Authentication cancelled", "AuthCancelled", 0);
  uint8_t response[16];
  encryptChallenge(password.c_str(), challenge, response);
  rdr::OutStream& out = *conn().outStream();
  out.writeBytes(response, sizeof response);
  out.flush();
  plat::secureZero(response, sizeof response);
  return true;
}

}  // namespace rfbsec
