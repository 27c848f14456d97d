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
    : CSecType(30, conn), verifier_(verifier), prompt_(prompt) {}

CSecTypeArd::~CSecTypeArd() {
  if (state_ == State::kAsking && prompt_) prompt_->abandon(this);
  plat::secureZero(key_, sizeof key_);
}

void CSecTypeArd::verified() {
  if (state_ != State::kVerifying) return;
  state_ = State::kAsk;
  conn().suspendMsgs(false);
}

void CSecTypeArd::userPasswd(const char* user, const char* password) {
  if (state_ != State::kAsking) return;
  user_ = plat::SecureString(plat::String(user ? user : ""));
  passwd_ = plat::SecureString(plat::String(password ? password : ""));
  state_ = State::kSend;
  conn().suspendMsgs(false);
}

void CSecTypeArd::cancelled() {
  if (state_ != State::kAsking) return;
  state_ = State::kCancelled;
  conn().suspendMsgs(false);
}

bool CSecTypeArd::processMsg() {
  while (state_ != State::kDone)
    if (!runStep()) return false;
  return true;
}

bool CSecTypeArd::runStep() {
  switch (state_) {
    case State::kParams: {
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
      crypto::Md5 md5;
      md5.update(static_cast<size_t>(secret.size()), secret.data());
      md5.final(key_, sizeof key_);
      const plat::MBuf& ours = dh.publicValue();
      ownPublic_.assign(ours.begin(), ours.end());
      state_ = State::kVerify;
      return true;
    }

    case State::kVerify:
      if (!verifier_)
        throw rfb::ConnClose("The server's identity cannot be checked", "NoSecVerifier", 1);
      state_ = State::kVerifying;
      verifier_->verify(conn(), this);
      if (state_ != State::kVerifying) return true;
      conn().suspendMsgs(true);
      return false;

    case State::kAsk:
      if (!prompt_) throw qvauth::AuthCancelled();
      state_ = State::kAsking;
      prompt_->ask(this, true, true);
      if (state_ != State::kAsking) return true;
      conn().suspendMsgs(true);
      return false;

    case State::kVerifying:
    case State::kAsking:
      return false;

    case State::kCancelled:
      throw qvauth::AuthCancelled();

    case State::kSend: {
      uint8_t block[2 * kFieldLen];
      {
        crypto::RandomStream random;
        fillField(block, user_.c_str(), random);
        fillField(block + kFieldLen, passwd_.c_str(), random);
      }
      user_.reset();
      passwd_.reset();
      uint8_t sealed[sizeof block];
      for (size_t i = 0; i < sizeof block; i += 16)
        crypto::aesEncryptBlock(key_, sizeof key_, block + i, sealed + i);
      plat::secureZero(block, sizeof block);
      plat::secureZero(key_, sizeof key_);

      rdr::OutStream& out = *conn().outStream();
      out.writeBytes(sealed, sizeof sealed);
      out.writeBytes(ownPublic_.data(), static_cast<int32_t>(ownPublic_.size()));
      out.flush();
      state_ = State::kDone;
      return true;
    }

    case State::kDone:
      return true;
  }
  return true;
}

}  // namespace rfbsec
