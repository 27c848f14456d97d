#include "svr/TolmarAuthUtil.h"

#include <cstring>

#include "crypto/PasswordHash.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/ObfPasswd.h"
#include "plat/StrUtil.h"

namespace svr {

namespace {

plat::LogSrc vlog("TolmarAuthUtil");

const char* labelOf(const char* label) { return label && *label ? label : "default"; }

crypto::Bytes bytesOf(int32_t length, const uint8_t* stored) {
  if (length <= 0 || !stored) return {};
  return crypto::Bytes(stored, static_cast<size_t>(length));
}

plat::SecureString decode(crypto::Bytes stored) {
  return plat::ObfPasswd::unobfuscate(stored.data(), stored.size());
}

// Equal lengths and bytes, the bytes compared in constant time.
bool sameText(const char* a, const char* b) {
  size_t n = std::strlen(a);
  if (n != std::strlen(b)) return false;
  return plat::secureEqual(a, b, n);
}

}  // namespace

plat::MBuf TolmarAuthUtil::makeStoredPassword(const char* plain, bool legacy) {
  plat::MBuf out;
  if (!legacy) {
    // No password is stored as nothing, as the reversible form stores it as
    // a form that decodes empty: a hash of the empty text would let an empty
    // typed password in.
    if (plain && *plain) out = crypto::hashPassword(plain, 0);
    out.setSecure(true);
    return out;
  }
  out.setSecure(true);
  plat::ObfPasswd::obfuscate(out, plain ? plain : "");
  return out;
}

plat::SecureString TolmarAuthUtil::makeStoredPasswordHex(const char* plain, bool legacy) {
  plat::MBuf stored = makeStoredPassword(plain, legacy);
  return plat::SecureString(plat::binToHex(static_cast<size_t>(stored.size()), stored.data()));
}

bool TolmarAuthUtil::hasPassword(int32_t length, const uint8_t* stored) {
  crypto::Bytes bytes = bytesOf(length, stored);
  if (crypto::isPasswordHash(bytes)) return true;
  try {
    plat::SecureString plain = decode(bytes);
    return plain.get() && *plain.get();
  } catch (plat::Exception&) {
    return false;
  }
}

bool TolmarAuthUtil::checkPassword(const char* typed, int32_t length, const uint8_t* stored,
                                   const char* label) {
  crypto::Bytes bytes = bytesOf(length, stored);
  if (crypto::isPasswordHash(bytes)) return crypto::checkPassword(typed, bytes);
  try {
    plat::SecureString plain = decode(bytes);
    if (plain.get() && *plain.get()) return sameText(typed ? typed : "", plain.get());
  } catch (plat::Exception& e) {
    vlog.debug("Error getting password for %s user: %s", labelOf(label), e.msg());
  }
  vlog.error("No password configured for %s user", labelOf(label));
  return false;
}

plat::SecureString TolmarAuthUtil::getLegacyPassword(int32_t length, const uint8_t* stored,
                                                     const char* label, bool log) {
  crypto::Bytes bytes = bytesOf(length, stored);
  try {
    if (crypto::isPasswordHash(bytes))
      throw plat::Exception("TolmarAuth sectype not supported with salted hash");
    return decode(bytes);
  } catch (plat::Exception& e) {
    if (log) vlog.debug("Error getting password for %s user: %s", labelOf(label), e.msg());
    return plat::SecureString();
  }
}

}  // namespace svr
