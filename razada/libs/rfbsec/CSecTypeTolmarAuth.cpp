/*
 * Answers a 16-byte server challenge. The credential steps must finish first; then the challenge
 * is read and encrypted under the password, and the response is sent and flushed. From then on
 * calls only report that the type is done.
 */
#include "rfbsec/CSecTypeTolmarAuth.h"

#include <cstring>

#include "crypto/Des.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"

namespace rfbsec {

void CSecTypeTolmarAuth::encryptChallenge(const char* password, const uint8_t challenge[16],
                                          uint8_t response[16]) {
  uint8_t key[8] = {};
  size_t n = std::strlen(password);
  // Shorter passwords are padded with zero bytes and longer ones cut: "abc" gives the key 61 62 63
  // 00 00 00 00 00, and characters after the eighth change nothing.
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
  if (done_) return true;
  if (!steps_.run()) return false;
  rdr::InStream& in = *conn().inStream();
  uint8_t challenge[16];
  in.copyBytes(challenge, sizeof challenge);
  in.setCheckpoint();
  uint8_t response[16];
  encryptChallenge(steps_.passwd.c_str(), challenge, response);
  steps_.user.reset();
  steps_.passwd.reset();
  rdr::OutStream& out = *conn().outStream();
  out.writeBytes(response, sizeof response);
  out.flush();
  plat::secureZero(response, sizeof response);
  done_ = true;
  return true;
}

}  // namespace rfbsec
