#include "pubKey/CAuthPubkey.h"

#include <cstring>

#include "crypto/Kdf.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Utf8.h"
#include "qvauth/AuthMethods.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace pubKey {

namespace {

plat::LogSrc vlog("CAuthPubkey");

constexpr size_t kLabelLength = sizeof kMethodLabel - 1;

}  // namespace

plat::String signedUsername(const char* username) {
  if (!username) return plat::String("");
  size_t n = std::strlen(username);
  if (n <= 255) return plat::String(username);
  n = 255;
  // Back over continuation bytes to the start of the character cut in two.
  const auto* u = reinterpret_cast<const unsigned char*>(username);
  while (n > 0 && (u[n] & 0xC0) == 0x80) n--;
  return plat::String(username, int(n));
}

void makeSignedData(const plat::MBuf& sessionId, const char* username, plat::MBuf& out) {
  const size_t userLength = username ? std::strlen(username) : 0;
  const size_t total = kLabelLength + size_t(sessionId.size()) + userLength;
  plat::MBuf data;
  data.setSecure(true);
  data.assign(0, nullptr, int32_t(total));
  std::memcpy(data.data(), kMethodLabel, kLabelLength);
  if (sessionId.size()) std::memcpy(data.data() + kLabelLength, sessionId.data(), sessionId.size());
  if (userLength) std::memcpy(data.data() + kLabelLength + sessionId.size(), username, userLength);
  plat::MBuf key;
  crypto::hkdfSha(key, 256, total,
                  crypto::Bytes(reinterpret_cast<const uint8_t*>(kMethodLabel), kLabelLength),
                  crypto::Bytes(sessionId.data(), size_t(sessionId.size())), crypto::Bytes());
  for (size_t i = 0; i < total; i++) data.data()[i] ^= key.data()[i];
  key.clear();
  out.setSecure(true);
  out = std::move(data);
}

PubkeyPrompt::~PubkeyPrompt() = default;

CAuthPubkey::CAuthPubkey(qvauth::CConn& conn, PubkeyPrompt* prompt)
    : CAuth(qvauth::authMethodPublicKey, conn), prompt_(prompt) {}

CAuthPubkey::~CAuthPubkey() = default;

void CAuthPubkey::start(rdr::InStream& data) {
  const uint8_t count = data.readU8();
  types_.clear();
  for (uint8_t i = 0; i < count; i++) types_.push_back(data.readU8());
  // Discovery may ask for a PIN; the server waits for its answer.
  conn_.waitForUser(true);
  prompt_->start(this);
}

bool CAuthPubkey::processMsg() {
  try {
    while (state_ != kNone) {
      switch (state_) {
        case kReadType: {
          const int32_t type = in_.readU8();
          if (type != expected_) throw plat::ProtocolError("unexpected message type");
          expected_ = -1;
          state_ = type == 1 ? kReadCount : kReadResult;
          break;
        }
        case kReadCount:
          remaining_ = in_.readU16();
          received_.clear();
          state_ = kReadEntry;
          break;
        case kReadEntry: {
          if (remaining_ == 0) {
            state_ = kNone;
            KeyHashList keys = std::move(received_);
            received_.clear();
            in_.setCheckpoint();
            conn_.waitForUser(true);
            prompt_->keysRequested(std::move(keys), this);
            continue;
          }
          KeyHash entry = KeyHash::read(in_);
          remaining_--;
          // Entries of forms this viewer does not know are read and left out.
          if (entry.pubkeySha256.size() || entry.spkiSha1.size())
            received_.emplace_back(new KeyHash(std::move(entry)));
          break;
        }
        case kReadResult: {
          const bool accepted = in_.readU8() != 0;
          state_ = kNone;
          in_.setCheckpoint();
          prompt_->authResult(accepted);
          conn_.authDone(false);
          continue;
        }
        case kNone:
          break;
      }
      in_.setCheckpoint();
    }
  } catch (const rdr::BlockException&) {
    in_.rewind();
    return false;
  }
  state_ = kReadType;
  return true;
}

void CAuthPubkey::sendCancel() {
  rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
  out.writeU8(3);
  conn_.endMsg(true);
  state_ = kNone;
  conn_.authDone(false);
}

void CAuthPubkey::keysDiscovered(KeyHashList keys, const char* username) {
  conn_.waitForUser(false);
  try {
    if (!username && keys.empty()) {
      sendCancel();
      return;
    }
    rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
    out.writeU8(1);
    out.writeU16(static_cast<uint16_t>(std::min<size_t>(keys.size(), 65535)));
    size_t n = 0;
    for (const KeyHashPtr& k : keys)
      if (n++ < 65535) k->write(out);
    out.writeU8(username ? 1 : 0);
    if (username) out.writeString8(signedUsername(username).c_str());
    conn_.endMsg(true);
    expected_ = 1;
  } catch (const plat::Exception& e) {
    conn_.error(e);
  }
}

void CAuthPubkey::signatureReady(const AuthPublicKey* key, int32_t type,
                                 const plat::MBuf& signature) {
  conn_.waitForUser(false);
  try {
    if (!key || signature.size() == 0) {
      sendCancel();
      return;
    }
    if (!isSignatureTypeSupported(type))
      throw plat::Exception("Signature type not supported by server");
    if (signature.size() > 65535) throw plat::Exception("Signature too long");
    rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
    out.writeU8(2);
    out.writeU8(static_cast<uint8_t>(type));
    key->writePublic(out);
    // Exactly the bytes the data was signed over.
    out.writeString8(signedUsername(key->username.c_str()).c_str());
    out.writeU16(static_cast<uint16_t>(signature.size()));
    out.writeBytes(signature.data(), signature.size());
    conn_.endMsg(true);
    expected_ = 2;
  } catch (const plat::Exception& e) {
    conn_.error(e);
  }
}

void CAuthPubkey::dataToSign(const char* username, plat::MBuf& out) {
  makeSignedData(conn_.sessionId(), signedUsername(username).c_str(), out);
}

bool CAuthPubkey::isSignatureTypeSupported(int32_t type) {
  for (uint32_t t : types_)
    if (int64_t(t) == type) return true;
  return false;
}

CAuthPubkeyFactory::CAuthPubkeyFactory(qvauth::CAuthFactoryMgr* mgr, PubkeyPrompt* prompt)
    : CAuthFactory(mgr, qvauth::authMethodPublicKey), prompt_(prompt) {}

CAuthPubkeyFactory::~CAuthPubkeyFactory() = default;

std::unique_ptr<qvauth::CAuth> CAuthPubkeyFactory::create(uint32_t, qvauth::CConn& conn) {
  return std::make_unique<CAuthPubkey>(conn, prompt_);
}

}  // namespace pubKey
