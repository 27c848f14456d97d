/*
 * Answers the server's Diffie-Hellman parameters with the user name and password, encrypted under
 * a key made from the shared secret. processMsg reads the parameters once, then calls steps_.run()
 * until it succeeds, and send() writes the reply. key_ and ownPublic_ carry the result of the
 * first stage over the calls in between.
 */
#include "rfbsec/CSecTypeArd.h"

#include <cstring>
#include <vector>

#include "crypto/AesBlock.h"
#include "crypto/Dh.h"
#include "crypto/RandomStream.h"
#include "crypto/Sha.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/StrUtil.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"

namespace rfbsec {

namespace {

constexpr size_t kFieldLen = 64;

// A NUL-terminated UTF-8 field, the rest random; longer texts are cut
// before a character, never inside one.
void fillField(uint8_t* field, const char* text, crypto::RandomStream& random) {
  random.copyBytes(field, kFieldLen);
  size_t n = std::strlen(text);
  if (n > kFieldLen - 1) {
    // At most 63 bytes fit beside the NUL. A 70-byte ASCII text is cut to 63. If a three-byte
    // character starts at offset 62, offset 63 is a continuation byte, so cut steps back to 62,
    // the NUL lands there and byte 63 stays random.
    const char* cut = text + kFieldLen - 1;
    while (cut > text && (static_cast<uint8_t>(*cut) & 0xC0) == 0x80) cut--;
    n = static_cast<size_t>(cut - text);
  }
  std::memcpy(field, text, n);
  field[n] = 0;
}

}  // namespace

CSecTypeArd::CSecTypeArd(rfb::CConnection& conn, rfb::SecVerifier* verifier,
                         qvauth::UserPasswdPrompt* prompt)
    : CSecType(30, conn), steps_(conn, verifier, prompt, true) {}

// Covers an exchange that ends before send(), which otherwise wipes the key itself.
CSecTypeArd::~CSecTypeArd() { plat::secureZero(key_, sizeof key_); }

bool CSecTypeArd::processMsg() {
  if (state_ == State::kParams) {
    readParams();
    state_ = State::kCredentials;
  }
  if (state_ == State::kCredentials) {
    if (!steps_.run()) return false;
    send();
    state_ = State::kDone;
  }
  return true;
}

void CSecTypeArd::readParams() {
  rdr::InStream& in = *conn().inStream();
  uint16_t generator = in.readU16();
  uint16_t keyLen = in.readU16();
  // Lengths of 32 to 512 bytes pass; the check comes before the length sizes any buffer or read.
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
  crypto::Md5 md5;
  md5.update(static_cast<size_t>(secret.size()), secret.data());
  // An MD5 digest is 16 bytes, exactly the size of key_ and of an AES-128 key.
  md5.final(key_, sizeof key_);
  const plat::MBuf& ours = dh.publicValue();
  ownPublic_.assign(ours.begin(), ours.end());
}

void CSecTypeArd::send() {
  uint8_t block[2 * kFieldLen];
  {
    crypto::RandomStream random;
    fillField(block, steps_.user.c_str(), random);
    fillField(block + kFieldLen, steps_.passwd.c_str(), random);
  }
  steps_.user.reset();
  steps_.passwd.reset();
  uint8_t sealed[sizeof block];
  // The 128 bytes are encrypted as eight separate AES blocks without chaining: the first four hold
  // the user name, the last four the password.
  for (size_t i = 0; i < sizeof block; i += 16)
    crypto::aesEncryptBlock(key_, sizeof key_, block + i, sealed + i);
  plat::secureZero(block, sizeof block);
  plat::secureZero(key_, sizeof key_);

  rdr::OutStream& out = *conn().outStream();
  out.writeBytes(sealed, sizeof sealed);
  out.writeBytes(ownPublic_.data(), static_cast<int32_t>(ownPublic_.size()));
  out.flush();
}

}  // namespace rfbsec
