#include "rfbsec/CSecTypeArd.h"

#include <cstring>
#include <vector>

#include "crypto/AesBlock.h"
#include "crypto/Dh.h"
#include "crypto/RandomStream.h"
#include "crypto/Sha.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/SecureString.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"
#include "rfbsec/CSecTypeRA2.h"

namespace rfbsec {

namespace {

constexpr size_t kFieldLen = 64;

// A NUL-terminated UTF-8 field, the rest random; longer texts are cut.
void fillField(uint8_t* field, const char* text, crypto::RandomStream& random) {
  random.copyBytes(field, kFieldLen);
  size_t n = std::strlen(text);
  if (n > kFieldLen - 1) n = kFieldLen - 1;
  std::memcpy(field, text, n);
  field[n] = 0;
}

}  // namespace

bool CSecTypeArd::processMsg() {
  rdr::InStream& in = *conn().inStream();
  uint16_t generator = in.readU16();
  uint16_t keyLen = in.readU16();
  if (keyLen < kMinKeyLength || keyLen > kMaxKeyLength)
    throw plat::ProtocolError("bad Diffie-Hellman key length ").appendf("%d", keyLen);
  std::vector<uint8_t> prime(keyLen), serverPublic(keyLen);
  in.copyBytes(prime.data(), keyLen);
  in.copyBytes(serverPublic.data(), keyLen);
  in.setCheckpoint();

  crypto::Dh dh;
  dh.generate(generator, keyLen, prime.data());
  plat::MBuf secret;
  secret.setSecure(true);
  dh.computeSecret(keyLen, serverPublic.data(), secret);
  uint8_t key[16];
  crypto::Md5 md5;
  md5.update(static_cast<size_t>(secret.size()), secret.data());
  md5.final(key, sizeof key);

  plat::SecureString user, passwd;
  if (!credentials_ || !credentials_->getUserPasswd(true, true, user, passwd))
    throw rfb::ConnClose("Authentication cancelled", "AuthCancelled", 0);
  uint8_t block[2 * kFieldLen];
  {
    crypto::RandomStream random;
    fillField(block, user.c_str(), random);
    fillField(block + kFieldLen, passwd.c_str(), random);
  }
  uint8_t sealed[sizeof block];
  for (size_t i = 0; i < sizeof block; i += 16)
    crypto::aesEncryptBlock(key, sizeof key, block + i, sealed + i);
  plat::secureZero(block, sizeof block);
  plat::secureZero(key, sizeof key);

  rdr::OutStream& out = *conn().outStream();
  out.writeBytes(sealed, sizeof sealed);
  const plat::MBuf& ours = dh.publicValue();
  out.writeBytes(ours.data(), ours.size());
  out.flush();
  return true;
}

}  // namespace rfbsec
