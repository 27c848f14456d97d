#pragma once

#include <cstdint>
#include <memory>

#include "crypto/TaggedInStream.h"
#include "crypto/TaggedOutStream.h"
#include "io/Dgram.h"
#include "plat/SharedPtr.h"

namespace crypto {
class AesGcmDgram;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr
namespace rfb {
class CipherCore;
class Connection;
}  // namespace rfb

namespace rfbsec {

// Record protection of a cipher suite, one body for both ends (role 0
// client, 1 server): tagged record streams over the connection's plain
// streams, keyed from the cipher core whenever it says a direction's keys
// changed. Algorithm 1 is AES-GCM (16- or 32-byte key and 12-byte IV);
// algorithm 2 is NULL encryption with HMAC-SHA1 tags (64-byte key and
// 16-byte counter). The streams stay owned here; the connection only
// points at them, so this object must outlive the connection's use of them.
class CipherAesGcm {
 public:
  static constexpr int32_t kReadBufSize = 18432;
  static constexpr int32_t kWriteBufSize = 8192;
  static constexpr size_t kIvLen = 12;
  static constexpr size_t kHmacKeyLen = 64;
  static constexpr size_t kHmacCounterLen = 16;

  CipherAesGcm(uint32_t suite, rfb::Connection& conn, int role);
  virtual ~CipherAesGcm();
  CipherAesGcm(const CipherAesGcm&) = delete;
  CipherAesGcm& operator=(const CipherAesGcm&) = delete;

  // From the core's outgoingKeysChanged: seals what was written under the
  // old keys, then writes with the new ones.
  void outgoingKeysChanged(const rfb::CipherCore& core);
  // After the key message has been read to its end: reads with the new keys.
  void incomingKeysChanged(const rfb::CipherCore& core);

  // The server hands an established connection to another process: the
  // algorithm of each direction, then each stream's own state.
  void serialise(rdr::OutStream& out);
  // Puts restored streams over the connection's current streams.
  void unserialise(rdr::InStream& in);
  // After unserialise: the connection's media channel, when it has one by
  // now, gets the keys of each direction's last change, as the connection
  // it continues had them.
  void restoreMedia(const rfb::CipherCore& core);

  int role() const { return role_; }
  uint32_t suite() const { return suite_; }
  crypto::TaggedInStream* inStream() const { return in_.get(); }
  crypto::TaggedOutStream* outStream() const { return out_.get(); }
  // Material length of an algorithm: key and IV or counter.
  size_t materialLength(uint32_t algorithm) const;

 protected:
  // Whether algorithm 2 (HMAC-SHA1) may be used.
  virtual bool allowsHmac() const { return false; }

 private:
  void checkAlgorithm(uint32_t algorithm) const;
  std::unique_ptr<crypto::TaggedOutStream> makeOut(uint32_t algorithm, rdr::OutStream* raw);
  std::unique_ptr<crypto::TaggedInStream> makeIn(uint32_t algorithm, rdr::InStream* raw);
  void keyOut(uint32_t algorithm, const uint8_t* material);
  void keyIn(uint32_t algorithm, const uint8_t* material);
  // Wraps the connection's media channel once and keys its direction.
  void keyMedia(const rfb::CipherCore& core, bool incoming);

  uint32_t suite_;
  rfb::Connection& conn_;
  int role_;
  size_t gcmKeyLen_;
  rdr::InStream* rawIn_ = nullptr;
  rdr::OutStream* rawOut_ = nullptr;
  uint32_t inAlgorithm_ = 0;
  uint32_t outAlgorithm_ = 0;
  std::unique_ptr<crypto::TaggedInStream> in_;
  std::unique_ptr<crypto::TaggedOutStream> out_;
  // The streams just replaced, kept until the next change in case a
  // reader still looks at their window.
  std::unique_ptr<crypto::TaggedInStream> retiredIn_;
  std::unique_ptr<crypto::TaggedOutStream> retiredOut_;
  // The protected media channel (version 6), shared with the connection.
  plat::SharedPtr<io::Dgram> mediaHolder_;
  crypto::AesGcmDgram* media_ = nullptr;
  bool mediaKeyed_[2] = {false, false};
};

// The record protection of the switchable suite 0x0204: AES-GCM-128 until
// a side changes its outgoing algorithm to NULL encryption with HMAC-SHA1.
class CipherAesGcmHmacSha1 : public CipherAesGcm {
 public:
  CipherAesGcmHmacSha1(rfb::Connection& conn, int role);
  ~CipherAesGcmHmacSha1() override;

 protected:
  bool allowsHmac() const override { return true; }
};

}  // namespace rfbsec
