/*
 * Runs a three-message key exchange as a state machine for either end. The server's start sends
 * S1, the client answers with C1 and the server closes with S2, so the server goes through kStart,
 * kReadC1 and kDone, the client through kReadS1, kReadS2 and kDone. Both ends agree on Z from
 * ephemeral curve keys and swap nonces under each other's RSA key. The secret and the transcript
 * of raw message bytes have to come out the same on both sides; the caller copies them once
 * complete() holds and then calls forgetSecrets.
 */
#include "rfbsec/CipherRA4.h"

#include <cstring>

#include "crypto/RandomStream.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"

namespace rfbsec {

namespace {

// The digest size for OAEP in both directions. The two ends have to use the same one, or
// decryptNonce fails.
constexpr int kOaepDigestBits = 256;

void secureBuf(plat::MBuf& b) { b.setSecure(true); }

void append(plat::MBuf& b, const uint8_t* data, size_t n) {
  int32_t old = b.size();
  b.resize(old + static_cast<int32_t>(n));
  // An empty buffer may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) std::memcpy(b.data() + old, data, n);
}
void append(plat::MBuf& b, const plat::MBuf& more) {
  append(b, more.data(), static_cast<size_t>(more.size()));
}

void takeStream(plat::MBuf& b, const rdr::MemOutStream& mem) {
  append(b, static_cast<const uint8_t*>(mem.data()), static_cast<size_t>(mem.length()));
}

void randomBytes(plat::MBuf& b, size_t n) {
  // Set before the buffer gets its size, so the random bytes are written to secure storage from
  // the start.
  secureBuf(b);
  b.resize(static_cast<int32_t>(n));
  crypto::RandomStream random;
  random.copyBytes(b.data(), static_cast<int32_t>(n));
}

// Appends n bytes of the stream to the record (a short stream throws before
// anything is kept by the caller).
void readInto(rdr::InStream& in, plat::MBuf& record, int32_t n) {
  int32_t old = record.size();
  record.resize(old + n);
  in.copyBytes(record.data() + old, n);
}

}  // namespace

CipherRA4::CipherRA4(uint32_t suite, Role role, const crypto::RsaPrivateKey* ownKey)
    : suite_(suite),
      role_(role),
      curve_(rfb::cipherSuiteUsesCurve448(suite) ? crypto::kCurve448 : crypto::kCurve25519),
      state_(role == kServer ? State::kStart : State::kReadS1) {
  // CipherRA4Psk clears the PSK bit before it makes one of these, so a suite that still has it is
  // a caller's mistake.
  uint32_t bulk = rfb::cipherSuiteBulk(suite);
  if ((bulk != 2 && bulk != 3 && bulk != 4) || rfb::cipherSuiteUsesPsk(suite))
    throw plat::ExceptionFmt("Cipher suite %d is not an RA4 suite", static_cast<int>(suite));
  // A state read back runs no exchange: the key is needed only by one that runs.
  if (ownKey && !ownKey->empty()) {
    ownKey_ = std::make_unique<crypto::RsaPrivateKey>();
    ownKey_->assign(*ownKey);
  }
  for (plat::MBuf* b : {&clientNonce_, &serverNonce_, &z_, &secret_, &transcript_}) secureBuf(*b);
}

CipherRA4::~CipherRA4() = default;

crypto::RsaPrivateKey& CipherRA4::key() {
  if (!ownKey_) throw plat::Exception("RA4 needs an RSA key");
  return *ownKey_;
}

void CipherRA4::send(rfb::MsgWriter& writer, const plat::MBuf& body) {
  rdr::OutStream& out = writer.startMsg(kMsgType);
  out.writeBytes(body.data(), body.size());
  writer.endMsg(true);
}

void CipherRA4::readPeerKey(rdr::InStream& in, plat::MBuf& record) {
  int32_t start = record.size();
  readInto(in, record, 4);
  const uint8_t* p = record.data() + start;
  uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  // The range is checked before the length sizes a buffer. A field of 00 00 08 00 means 2048 bits
  // and asks for 2 * 256 = 512 more bytes, two numbers of equal width; 2049 bits would round up to
  // 257 bytes each.
  if (bits < crypto::RsaKey::kMinBits || bits > crypto::RsaKey::kMaxBits)
    throw plat::ProtocolError("Unsupported RSA key length");
  readInto(in, record, 2 * static_cast<int32_t>((bits + 7) / 8));
}

void CipherRA4::readOwnBlock(rdr::InStream& in, plat::MBuf& record) {
  int32_t start = record.size();
  readInto(in, record, 2);
  int32_t len = (record[start] << 8) | record[start + 1];
  // An RSA block is as long as the modulus, so another length cannot be one made for our key. For
  // a 2048-bit key the prefix is 01 00. It stays in the record, because decryptNonce parses it and
  // the transcript covers it.
  if (len != key().byteLength()) throw plat::ProtocolError("Bad length");
  readInto(in, record, len);
}

void CipherRA4::readPeerEc(rdr::InStream& in, plat::MBuf& record, crypto::EcKey& peerEc) {
  int32_t start = record.size();
  readInto(in, record, 1);
  int32_t len = record[start];
  readInto(in, record, len);
  rdr::MemInStream mem(record.data() + start, record.size() - start);
  crypto::EcKey::create(curve_, peerEc);
  peerEc.readPublicKey(mem);
}

void CipherRA4::decryptNonce(const plat::MBuf& block, plat::MBuf& nonce) {
  rdr::MemInStream mem(block.data(), block.size());
  secureBuf(nonce);
  if (!key().decryptOaep(mem, nonce, kOaepDigestBits))
    throw plat::ProtocolError("RSA decrypt error");
  // The secret is joined without length fields, so a nonce of another size would shift the parts
  // after it.
  if (static_cast<size_t>(nonce.size()) != kNonceLen)
    throw plat::ProtocolError("RA4 nonce has the wrong length");
}

void CipherRA4::agree(const crypto::EcKey& peerEc, plat::MBuf& z) {
  secureBuf(z);
  ownEc_.agree(peerEc, z);
  // A low-order peer value gives an all-zero output: refuse it.
  uint8_t any = 0;
  // All bytes are combined without an early exit, so the loop's time does not depend on where the
  // first non-zero byte is.
  for (int32_t i = 0; i < z.size(); i++) any |= z[i];
  if (z.empty() || any == 0) throw plat::ProtocolError("Invalid public key");
}

// The order goes by role, not by who is calling, so both ends build the same bytes. With X25519
// that is 32 + 32 + 32 = 96 bytes, with X448 56 + 64 = 120. Both nonces must be stored before this
// is called.
void CipherRA4::makeSecret(const plat::MBuf& z) {
  secret_.clear();
  append(secret_, z);
  append(secret_, clientNonce_);
  append(secret_, serverNonce_);
}

void CipherRA4::start(rfb::MsgWriter& writer) {
  // A second call does nothing, so the ephemeral key that S1 announced cannot be replaced while C1
  // is on its way.
  if (role_ != kServer || state_ != State::kStart) return;
  crypto::EcKey::create(curve_, ownEc_);
  ownEc_.generate();
  rdr::MemOutStream mem;
  key().writePublic(mem, false);
  ownEc_.writePublicKey(mem);
  plat::MBuf s1;
  takeStream(s1, mem);
  send(writer, s1);
  transcript_.clear();
  append(transcript_, s1);
  state_ = State::kReadC1;
}

bool CipherRA4::processMsg(rdr::InStream& in, rfb::MsgWriter& writer) {
  // Each message is read whole into local buffers before anything changes,
  // so that a short read can start again from the checkpoint.
  switch (state_) {
    case State::kReadS1: {
      plat::MBuf s1;
      readPeerKey(in, s1);
      // The record ends exactly at the key here, which marks the part to parse and keep as the
      // peer's key: 4 + 512 = 516 bytes for 2048 bits.
      int32_t keyLen = s1.size();
      crypto::EcKey peerEc;
      readPeerEc(in, s1, peerEc);

      crypto::RsaKey serverKey;
      rdr::MemInStream keyIn(s1.data(), keyLen);
      if (!serverKey.readPublic(keyIn, false) || serverKey.empty())
        throw plat::ProtocolError("RA4 server sent no key");

      crypto::EcKey::create(curve_, ownEc_);
      ownEc_.generate();
      plat::MBuf z;
      // Done before C1 is sent, so a refused curve value ends the exchange without a reply.
      agree(peerEc, z);
      plat::MBuf rc;
      randomBytes(rc, kNonceLen);
      rdr::MemOutStream mem;
      key().writePublic(mem, false);
      ownEc_.writePublicKey(mem);
      serverKey.encryptOaep(mem, kNonceLen, rc.data(), kOaepDigestBits);
      plat::MBuf c1;
      takeStream(c1, mem);
      send(writer, c1);

      peerKey_.copy(serverKey);
      peerKeyBytes_.assign(keyLen, s1.data());
      clientNonce_ = std::move(rc);
      z_ = std::move(z);
      transcript_.clear();
      append(transcript_, s1);
      append(transcript_, c1);
      state_ = State::kReadS2;
      return true;
    }

    case State::kReadS2: {
      plat::MBuf s2;
      readOwnBlock(in, s2);
      plat::MBuf rs;
      decryptNonce(s2, rs);
      serverNonce_ = std::move(rs);
      append(transcript_, s2);
      // The curve agreement was made when S1 came and z_ carried it until the server's nonce was
      // known. It has no use after this.
      makeSecret(z_);
      z_.clear();
      state_ = State::kDone;
      return true;
    }

    case State::kReadC1: {
      plat::MBuf c1;
      readPeerKey(in, c1);
      int32_t keyLen = c1.size();
      crypto::EcKey peerEc;
      readPeerEc(in, c1, peerEc);
      // Start of the RSA block with its length prefix, which is copied along for decryptNonce.
      // With a 2048-bit key and a 32-byte curve value it is 516 + 1 + 32 = 549.
      int32_t blockStart = c1.size();
      readOwnBlock(in, c1);

      crypto::RsaKey clientKey;
      rdr::MemInStream keyIn(c1.data(), keyLen);
      if (!clientKey.readPublic(keyIn, false) || clientKey.empty())
        throw plat::ProtocolError("RA4 client sent no key");
      plat::MBuf block;
      block.assign(c1.size() - blockStart, c1.data() + blockStart);
      plat::MBuf rc;
      decryptNonce(block, rc);
      plat::MBuf z;
      agree(peerEc, z);
      plat::MBuf rs;
      randomBytes(rs, kNonceLen);
      rdr::MemOutStream mem;
      clientKey.encryptOaep(mem, kNonceLen, rs.data(), kOaepDigestBits);
      plat::MBuf s2;
      takeStream(s2, mem);
      send(writer, s2);

      peerKey_.copy(clientKey);
      peerKeyBytes_.assign(keyLen, c1.data());
      clientNonce_ = std::move(rc);
      serverNonce_ = std::move(rs);
      // start already put S1 in the transcript, so appending C1 and S2 gives the same order as on
      // the client.
      append(transcript_, c1);
      append(transcript_, s2);
      makeSecret(z);
      state_ = State::kDone;
      return true;
    }

    // A server that has not sent S1 and either end after completion refuse a message: one object
    // runs one exchange.
    case State::kStart:
    case State::kDone:
      break;
  }
  throw plat::ProtocolError("Unexpected SecExchange message");
}

// state_ and peerKeyBytes_ stay, so complete() still holds and serialise still works.
// sharedSecret() and transcript() are empty from here on, so they must be copied first.
void CipherRA4::forgetSecrets() {
  secret_.clear();
  transcript_.clear();
  clientNonce_.clear();
  serverNonce_.clear();
  z_.clear();
  ownEc_.destroy();
}

void CipherRA4::serialise(rdr::OutStream& out) const {
  PLAT_ASSERTF(complete(), "!sm.getState()");
  out.writeU16(static_cast<uint16_t>(peerKeyBytes_.size()));
  out.writeBytes(peerKeyBytes_.data(), peerKeyBytes_.size());
}

void CipherRA4::unserialise(rdr::InStream& in) {
  int32_t len = in.readU16();
  // The bound is checked before the buffer is sized. Only the peer's key bytes come back: the
  // object counts as complete, but no secret or transcript is restored.
  if (len > kMaxRsaKeyBytes) throw plat::Exception("Invalid RA4 state");
  plat::MBuf bytes;
  bytes.resize(len);
  in.copyBytes(bytes.data(), len);
  peerKeyBytes_ = std::move(bytes);
  state_ = State::kDone;
}

}  // namespace rfbsec
