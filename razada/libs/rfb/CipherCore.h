#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Sha.h"
#include "plat/MBuf.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class MsgWriter;

// What a cipher core needs of its owner (a client or server cipher object).
class CipherCoreCallback {
 public:
  // The outgoing direction uses new keys from the next byte on.
  virtual void outgoingKeysChanged() = 0;
  // Refuses (with ProtocolError) an incoming record algorithm it cannot use.
  virtual void checkIncomingAlgorithm(uint32_t index) = 0;
  // The writer of key messages.
  virtual MsgWriter* getWriter() = 0;
  // The peer's digest matched.
  virtual void peerDigestVerified(crypto::Bytes digest) = 0;
  virtual ~CipherCoreCallback();
};

// The key schedule and key messages (type 22) shared by every cipher suite,
// used by both ends: cookies, master secrets and session id from a key
// exchange's shared secret, per-direction keying material, digests over the
// negotiation, key refresh, algorithm change and renegotiation.
class CipherCore {
 public:
  enum RekeyState : uint32_t {
    kRekeyIdle = 0,
    kRekeyRequestSent = 1,
    SENT_NF2_OR_LF = 2,  // waiting for the peer's notification
  };
  static constexpr size_t kCookieLen = 32;
  static constexpr size_t kMasterLen = 48;
  static constexpr size_t kSessionIdLen = 32;
  static constexpr size_t kDigestLen = 32;
  // The size of saveState's record.
  static constexpr size_t kStateLen = 236;

  // isServer: 0 in the viewer, 1 in the server. The callback is not owned.
  CipherCore(uint32_t suite, bool isServer, CipherCoreCallback* callback);
  ~CipherCore();
  CipherCore(const CipherCore&) = delete;
  CipherCore& operator=(const CipherCore&) = delete;

  // The two randoms of message 21 (ours first) and the negotiation transcript.
  void setInitialCookies(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                         crypto::Bytes transcript);
  // The key exchange's shared secret, with the bytes it adds to the transcript.
  void establishSharedSecret(crypto::Bytes sharedSecret, crypto::Bytes extra);

  // Keying material of one direction for the record protection, for the
  // current master secret and counter (secure, length bytes); stream or
  // datagram label.
  void deriveKeyingMaterial(plat::MBuf& out, size_t length, bool incoming, bool stream) const;

  // Key notification (with our current cookie when withCookie), switch of
  // the outgoing keys and our digest.
  void sendNotification(bool withCookie);
  // One digest message (subtype 2).
  void sendDigest(crypto::Bytes digest, bool flush);
  void startRenegotiation();
  // Key refresh (same index) or algorithm change of the outgoing direction.
  void changeOutgoingAlgorithm(uint32_t index);

  // A key message after its type: answers the subtype handled (0 or 1).
  int processKeyMsg(rdr::InStream& in);
  // The peer's digest message after its type; throws on a mismatch.
  void processPeerDigest(rdr::InStream& in, crypto::Bytes peerId);

  // The peer announced a digest that has not been read yet.
  bool expectingPeerDigest() const { return peerDigestPending_; }
  bool inKeyNegotiation() const { return rekeyState_ != kRekeyIdle; }
  bool initialCookies() const { return initialCookies_; }

  // An established core's state, 236 bytes, for another process of the same
  // suite and role.
  void saveState(rdr::OutStream& out) const;
  void loadState(rdr::InStream& in);

  uint32_t suite() const { return suite_; }
  int hashBits() const { return hashBits_; }
  bool isServer() const { return isServer_; }
  uint32_t rekeyState() const { return rekeyState_; }
  uint32_t inAlgorithm() const { return inAlgorithm_; }
  uint32_t outAlgorithm() const { return outAlgorithm_; }
  uint32_t inCounter() const { return inCounter_; }
  uint32_t outCounter() const { return outCounter_; }
  // 32 bytes once the shared secret is established.
  const plat::MBuf& sessionId() const { return sessionId_; }

 private:
  // Client cookie then server cookie, our part chosen by direction, and
  // the session id when asked.
  void cookieContext(plat::MBuf& out, bool incoming, bool withSessionId) const;
  void deriveSecret(plat::MBuf& out, size_t length, const char* label, bool incoming,
                    crypto::Bytes keyMaterial, bool withSessionId) const;
  void makeDigest(uint8_t* digest) const;
  void sendKeyMsg(bool withCookie, bool digestFollows);
  void rekeyOutgoing();
  void rekeyIncoming();
  void newOwnCookie();
  void processAlgorithmChange(uint32_t index);

  uint32_t suite_;
  int hashBits_;
  bool isServer_;
  CipherCoreCallback* callback_;
  plat::MBuf ownCookie_;
  plat::MBuf peerCookie_;
  plat::MBuf ownCookieIn_;
  bool initialCookies_ = true;
  bool peerDigestPending_ = false;
  uint32_t rekeyState_ = SENT_NF2_OR_LF;
  plat::MBuf inMaster_;
  plat::MBuf outMaster_;
  uint32_t inAlgorithm_ = 1;
  uint32_t outAlgorithm_ = 1;
  uint32_t inCounter_ = 0;
  uint32_t outCounter_ = 0;
  plat::MBuf transcript_;
  plat::MBuf sessionId_;
};

}  // namespace rfb
