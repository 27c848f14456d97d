#include "rfb/CipherCore.h"

#include <cstring>

#include "crypto/Kdf.h"
#include "crypto/KeySignature.h"
#include "crypto/RandomStream.h"
#include "plat/Assert.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"

namespace rfb {

namespace {

plat::LogSrc vlog("CipherCore");

constexpr int kKeyMsg = 22;
constexpr uint8_t kSubNotify = 0;
constexpr uint8_t kSubAlgorithm = 1;
constexpr uint8_t kSubDigest = 2;

// The HKDF salts of the key schedule: fixed texts, the same at both ends.
constexpr char kMasterLabel[] = "RFB master key.";
constexpr char kSessionIdLabel[] = "RFB sess id.";
constexpr char kClientDigestLabel[] = "RFB client dig.";
constexpr char kServerDigestLabel[] = "RFB server dig.";
constexpr char kClientStreamLabel[] = "RFB client stream keys.";
constexpr char kServerStreamLabel[] = "RFB server stream keys.";
constexpr char kClientDgramLabel[] = "RFB client datagram key data";
constexpr char kServerDgramLabel[] = "RFB server datagram key data";
static_assert(sizeof kMasterLabel - 1 == 15);
static_assert(sizeof kSessionIdLabel - 1 == 12);
static_assert(sizeof kClientDigestLabel - 1 == 15 && sizeof kServerDigestLabel - 1 == 15);
static_assert(sizeof kClientStreamLabel - 1 == 23 && sizeof kServerStreamLabel - 1 == 23);
static_assert(sizeof kClientDgramLabel - 1 == 28 && sizeof kServerDgramLabel - 1 == 28);

crypto::Bytes bytes(const plat::MBuf& b) {
  return crypto::Bytes(b.data(), static_cast<size_t>(b.size()));
}

void secure(plat::MBuf& b) { b.setSecure(true); }

// b = a || c, secure.
void append(plat::MBuf& b, crypto::Bytes more) {
  int32_t old = b.size();
  int32_t n = old + static_cast<int32_t>(more.size());
  b.resize(n);
  if (!more.empty()) std::memcpy(b.data() + old, more.data(), more.size());
}

// A label followed by a counter, big-endian.
void saltWithCounter(plat::MBuf& salt, const char* label, uint32_t counter) {
  secure(salt);
  append(salt, crypto::Bytes(reinterpret_cast<const uint8_t*>(label), std::strlen(label)));
  uint8_t c[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                  static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
  append(salt, crypto::Bytes(c, 4));
}

crypto::Bytes labelBytes(const char* label) {
  return crypto::Bytes(reinterpret_cast<const uint8_t*>(label), std::strlen(label));
}

void randomCookie(plat::MBuf& cookie) {
  secure(cookie);
  cookie.resize(static_cast<int32_t>(CipherCore::kCookieLen));
  crypto::RandomStream random;
  random.copyBytes(cookie.data(), static_cast<int32_t>(CipherCore::kCookieLen));
}

}  // namespace

CipherCoreCallback::~CipherCoreCallback() = default;

CipherCore::CipherCore(uint32_t suite, bool isServer, CipherCoreCallback* callback)
    : suite_(suite),
      hashBits_(cipherSuiteHashBits(suite)),
      isServer_(isServer),
      callback_(callback) {
  for (plat::MBuf* b : {&ownCookie_, &peerCookie_, &ownCookieIn_, &inMaster_, &outMaster_,
                        &transcript_, &sessionId_})
    secure(*b);
}

CipherCore::~CipherCore() = default;

void CipherCore::setInitialCookies(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                                   crypto::Bytes transcript) {
  PLAT_ASSERT(ownRandom.size() == kCookieLen && peerRandom.size() == kCookieLen);
  ownCookie_.assign(kCookieLen, ownRandom.data());
  peerCookie_.assign(kCookieLen, peerRandom.data());
  transcript_.clear();
  append(transcript_, transcript);
}

void CipherCore::cookieContext(plat::MBuf& out, bool incoming, bool withSessionId) const {
  const plat::MBuf& own = incoming ? ownCookieIn_ : ownCookie_;
  PLAT_ASSERT(own.size() == kCookieLen && peerCookie_.size() == kCookieLen);
  secure(out);
  out.clear();
  append(out, bytes(isServer_ ? peerCookie_ : own));
  append(out, bytes(isServer_ ? own : peerCookie_));
  if (withSessionId) append(out, bytes(sessionId_));
}

void CipherCore::deriveSecret(plat::MBuf& out, size_t length, const char* label, bool incoming,
                              crypto::Bytes keyMaterial, bool withSessionId) const {
  plat::MBuf info;
  cookieContext(info, incoming, withSessionId);
  plat::MBuf result;
  crypto::hkdfSha(result, hashBits_, length, labelBytes(label), keyMaterial, bytes(info));
  out = std::move(result);
  secure(out);
}

void CipherCore::establishSharedSecret(crypto::Bytes sharedSecret, crypto::Bytes extra) {
  append(transcript_, extra);
  deriveSecret(outMaster_, kMasterLen, kMasterLabel, false, sharedSecret, false);
  inMaster_.assign(outMaster_);
  deriveSecret(sessionId_, kSessionIdLen, kSessionIdLabel, false, bytes(outMaster_), false);
  vlog.debug("Established unauthenticated shared secret, session id = %s",
             plat::binToHex(kSessionIdLen, sessionId_.data()).c_str());
}

void CipherCore::deriveKeyingMaterial(plat::MBuf& out, size_t length, bool incoming,
                                      bool stream) const {
  PLAT_ASSERT(outMaster_.size() == kMasterLen);
  // Each direction is named after the side that sends on it.
  bool clientSends = incoming ? isServer_ : !isServer_;
  const char* label = stream ? (clientSends ? kClientStreamLabel : kServerStreamLabel)
                             : (clientSends ? kClientDgramLabel : kServerDgramLabel);
  plat::MBuf salt;
  saltWithCounter(salt, label, incoming ? inCounter_ : outCounter_);
  plat::MBuf info;
  cookieContext(info, incoming, true);
  plat::MBuf result;
  crypto::hkdfSha(result, hashBits_, length, bytes(salt), bytes(incoming ? inMaster_ : outMaster_),
                  bytes(info));
  out = std::move(result);
  secure(out);
}

void CipherCore::makeDigest(uint8_t* digest) const {
  if (initialCookies_)
    vlog.debug(
        "Sending key establishment notification - changing outgoing encryption "
        "(algorithm: %s)",
        cipherAlgorithmName(suite_, outAlgorithm_));
  plat::MBuf info;
  cookieContext(info, false, false);
  append(info, bytes(transcript_));
  plat::MBuf salt;
  saltWithCounter(salt, isServer_ ? kServerDigestLabel : kClientDigestLabel, outCounter_);
  plat::MBuf result;
  crypto::hkdfSha(result, hashBits_, kDigestLen, bytes(salt), bytes(outMaster_), bytes(info));
  std::memcpy(digest, result.data(), kDigestLen);
}

void CipherCore::sendKeyMsg(bool withCookie, bool digestFollows) {
  MsgWriter* w = callback_->getWriter();
  PLAT_ASSERT(w);
  rdr::OutStream& out = w->startMsg(kKeyMsg);
  out.writeU8(kSubNotify);
  out.writeU8(withCookie ? 1 : 0);
  out.writeU8(digestFollows ? 1 : 0);
  if (withCookie) out.writeBytes(ownCookie_.data(), static_cast<int32_t>(kCookieLen));
  w->endMsg(!digestFollows);
}

void CipherCore::sendDigest(crypto::Bytes digest, bool flush) {
  MsgWriter* w = callback_->getWriter();
  PLAT_ASSERT(w);
  rdr::OutStream& out = w->startMsg(kKeyMsg);
  out.writeU8(kSubDigest);
  out.writeBytes(digest.data(), static_cast<int32_t>(digest.size()));
  w->endMsg(flush);
}

void CipherCore::sendNotification(bool withCookie) {
  sendKeyMsg(withCookie, true);
  callback_->outgoingKeysChanged();
  uint8_t digest[kDigestLen];
  makeDigest(digest);
  sendDigest(crypto::Bytes(digest, kDigestLen), true);
  plat::secureZero(digest, sizeof digest);
}

void CipherCore::newOwnCookie() { randomCookie(ownCookie_); }

void CipherCore::startRenegotiation() {
  PLAT_ASSERT(!inKeyNegotiation());
  vlog.debug("Initiating key renegotiation");
  newOwnCookie();
  rekeyState_ = kRekeyRequestSent;
  sendKeyMsg(true, false);
}

void CipherCore::rekeyOutgoing() {
  plat::MBuf old;
  old.assign(outMaster_);
  secure(old);
  deriveSecret(outMaster_, kMasterLen, kMasterLabel, false, bytes(old), true);
  outCounter_ = 0;
}

void CipherCore::rekeyIncoming() {
  plat::MBuf old;
  old.assign(inMaster_);
  secure(old);
  deriveSecret(inMaster_, kMasterLen, kMasterLabel, true, bytes(old), true);
  inCounter_ = 0;
}

void CipherCore::processAlgorithmChange(uint32_t index) {
  if (initialCookies_) throw plat::ProtocolError("cipher not established");
  callback_->checkIncomingAlgorithm(index);
  if (inCounter_ == 0xFFFFFFFF) throw plat::ProtocolError("re-key needed");
  inCounter_++;
  if (index != inAlgorithm_)
    vlog.debug(
        "Received encryption change notification - changing incoming encryption "
        "(algorithm: %s)",
        cipherAlgorithmName(suite_, index));
  else
    vlog.debug("Received key refresh notification - changing incoming keys");
  inAlgorithm_ = index;
}

void CipherCore::changeOutgoingAlgorithm(uint32_t index) {
  if (outCounter_ == 0xFFFFFFFF) throw plat::ProtocolError("re-key needed");
  outCounter_++;
  vlog.debug(
      "Sending encryption change notification - changing outgoing encryption "
      "(algorithm: %s)",
      cipherAlgorithmName(suite_, index));
  outAlgorithm_ = index;
  MsgWriter* w = callback_->getWriter();
  PLAT_ASSERT(w);
  rdr::OutStream& out = w->startMsg(kKeyMsg);
  out.writeU8(kSubAlgorithm);
  out.writeU8(static_cast<uint8_t>(index));
  w->endMsg(false);
  callback_->outgoingKeysChanged();
  uint8_t digest[kDigestLen];
  makeDigest(digest);
  sendDigest(crypto::Bytes(digest, kDigestLen), false);
  plat::secureZero(digest, sizeof digest);
}

int CipherCore::processKeyMsg(rdr::InStream& in) {
  // Everything is read before anything changes, so that a short read can
  // run again from the start.
  uint8_t subtype = in.readU8();
  if (subtype == kSubAlgorithm) {
    uint32_t index = in.readU8();
    processAlgorithmChange(index);
    peerDigestPending_ = true;
    return 1;
  }
  if (subtype != kSubNotify) throw plat::ProtocolError("invalid subtype");
  bool hasCookie = in.readU8() != 0;
  bool digestFollows = in.readU8() != 0;
  uint8_t cookie[kCookieLen];
  if (hasCookie) in.copyBytes(cookie, static_cast<int32_t>(kCookieLen));
  struct Wipe {
    uint8_t* p;
    ~Wipe() { plat::secureZero(p, kCookieLen); }
  } wipe{cookie};

  // No key messages before there are keys; and while the initial cookies
  // are in force only the peer's first notification is valid.
  if (outMaster_.size() != static_cast<int32_t>(kMasterLen))
    throw plat::ProtocolError("cipher not established");
  if (initialCookies_ && rekeyState_ != SENT_NF2_OR_LF)
    throw plat::ProtocolError("bad key exchange sequence");

  auto takeCookie = [&] { peerCookie_.assign(kCookieLen, cookie); };
  if (rekeyState_ == kRekeyIdle && hasCookie && !digestFollows) {
    vlog.debug("Received key renegotiation request 1/2");
    takeCookie();
    newOwnCookie();
    rekeyOutgoing();
    sendNotification(true);
    rekeyState_ = SENT_NF2_OR_LF;
  } else if (rekeyState_ == kRekeyRequestSent && hasCookie && digestFollows) {
    vlog.debug("Received key renegotiation response - changing incoming keys");
    takeCookie();
    ownCookieIn_.assign(ownCookie_);
    rekeyOutgoing();
    rekeyIncoming();
    sendNotification(false);
    rekeyState_ = kRekeyIdle;
  } else if (rekeyState_ == kRekeyRequestSent && hasCookie && !digestFollows) {
    vlog.debug("Received key renegotiation request 1/2 [simultaneous request]");
    takeCookie();
    rekeyOutgoing();
    sendNotification(false);
    rekeyState_ = SENT_NF2_OR_LF;
  } else if (rekeyState_ == SENT_NF2_OR_LF && initialCookies_ && !hasCookie && digestFollows) {
    vlog.debug(
        "Received key establishment notification - changing incoming encryption "
        "(algorithm: %s)",
        cipherAlgorithmName(suite_, inAlgorithm_));
    ownCookieIn_.assign(ownCookie_);
    rekeyState_ = kRekeyIdle;
  } else if (rekeyState_ == SENT_NF2_OR_LF && !initialCookies_ && !hasCookie && digestFollows) {
    vlog.debug("Received key renegotiation request 2/2 - changing incoming keys");
    ownCookieIn_.assign(ownCookie_);
    rekeyIncoming();
    rekeyState_ = kRekeyIdle;
  } else {
    throw plat::ProtocolError("bad key exchange sequence");
  }
  peerDigestPending_ = digestFollows;
  return 0;
}

void CipherCore::processPeerDigest(rdr::InStream& in, crypto::Bytes peerId) {
  uint8_t subtype = in.readU8();
  if (subtype != kSubDigest) throw plat::ProtocolError("digest message required");
  uint8_t got[kDigestLen];
  in.copyBytes(got, static_cast<int32_t>(kDigestLen));
  if (inMaster_.size() != static_cast<int32_t>(kMasterLen) ||
      ownCookieIn_.size() != static_cast<int32_t>(kCookieLen))
    throw plat::ProtocolError("cipher not established");

  plat::MBuf info;
  cookieContext(info, true, false);
  append(info, bytes(transcript_));
  transcript_.clear();
  plat::MBuf salt;
  saltWithCounter(salt, isServer_ ? kClientDigestLabel : kServerDigestLabel, inCounter_);
  plat::MBuf expected;
  crypto::hkdfSha(expected, hashBits_, kDigestLen, bytes(salt), bytes(inMaster_), bytes(info));
  bool same = plat::secureEqual(got, expected.data(), kDigestLen);
  if (!same) throw plat::ProtocolError("security failure (digest mismatch)");
  callback_->peerDigestVerified(crypto::Bytes(got, kDigestLen));
  if (initialCookies_) {
    if (peerId.empty()) {
      vlog.debug("Established authentication for shared secret, peer id = %s", "<anonymous>");
    } else {
      crypto::KeySignature sig(peerId.size(), peerId.data());
      vlog.debug("Established authentication for shared secret, peer id = %s", sig.text());
    }
  }
  initialCookies_ = false;
  peerDigestPending_ = false;
}

void CipherCore::saveState(rdr::OutStream& out) const {
  PLAT_ASSERTF(!initialCookies_, "!initialCookies");
  out.writeBytes(ownCookie_.data(), static_cast<int32_t>(kCookieLen));
  out.writeBytes(peerCookie_.data(), static_cast<int32_t>(kCookieLen));
  out.writeBytes(ownCookieIn_.data(), static_cast<int32_t>(kCookieLen));
  out.writeU8(peerDigestPending_ ? 1 : 0);
  out.writeU8(static_cast<uint8_t>(rekeyState_));
  out.writeBytes(inMaster_.data(), static_cast<int32_t>(kMasterLen));
  out.writeBytes(outMaster_.data(), static_cast<int32_t>(kMasterLen));
  out.writeU8(static_cast<uint8_t>(inAlgorithm_));
  out.writeU8(static_cast<uint8_t>(outAlgorithm_));
  out.writeU32(inCounter_);
  out.writeU32(outCounter_);
  out.writeBytes(sessionId_.data(), static_cast<int32_t>(kSessionIdLen));
}

void CipherCore::loadState(rdr::InStream& in) {
  auto read = [&](plat::MBuf& b, size_t n) {
    plat::MBuf tmp;
    secure(tmp);
    tmp.resize(static_cast<int32_t>(n));
    in.copyBytes(tmp.data(), static_cast<int32_t>(n));
    return tmp;
  };
  plat::MBuf own, peer, ownIn, inMaster, outMaster, sessionId;
  own = read(own, kCookieLen);
  peer = read(peer, kCookieLen);
  ownIn = read(ownIn, kCookieLen);
  bool pending = in.readU8() != 0;
  uint32_t rekeyState = in.readU8();
  inMaster = read(inMaster, kMasterLen);
  outMaster = read(outMaster, kMasterLen);
  uint32_t inAlgorithm = in.readU8();
  uint32_t outAlgorithm = in.readU8();
  uint32_t inCounter = in.readU32();
  uint32_t outCounter = in.readU32();
  sessionId = read(sessionId, kSessionIdLen);
  if (rekeyState > SENT_NF2_OR_LF) throw plat::Exception("Invalid cipher state");

  ownCookie_ = std::move(own);
  peerCookie_ = std::move(peer);
  ownCookieIn_ = std::move(ownIn);
  peerDigestPending_ = pending;
  rekeyState_ = rekeyState;
  inMaster_ = std::move(inMaster);
  outMaster_ = std::move(outMaster);
  inAlgorithm_ = inAlgorithm;
  outAlgorithm_ = outAlgorithm;
  inCounter_ = inCounter;
  outCounter_ = outCounter;
  sessionId_ = std::move(sessionId);
  transcript_.clear();
  initialCookies_ = false;
}

}  // namespace rfb
