#pragma once

#include <cstdint>

#include "crypto/RsaKey.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
}

namespace crypto {

class RsaPrivateKey;

// Told when a private key asked for is there; the key is valid during the call.
class RsaPrivateKeyReady {
 public:
  virtual void privateKeyReady(RsaPrivateKey& key) = 0;
  virtual ~RsaPrivateKeyReady();
};

// Bits of newly generated keys (512 to 8192).
extern plat::IntParameter rsaModulusBits;

// An RSA private key: the public key's forms and operations plus
// decryption, signing, the private wire form and generation in slices of
// about 10 ms on the thread's loop.
class RsaPrivateKey : public RsaKey, private plat::Timer::Callback {
 public:
  RsaPrivateKey();
  // Cancels a generation under way without calling its callback.
  ~RsaPrivateKey() override;

  // The public form (fixed exponent), then D in the byte length and P, Q,
  // DP, DQ, QP in the half length; an empty key is only the marker.
  bool readPrivate(rdr::InStream& in);
  void writePrivate(rdr::OutStream& out) const;
  // "RSA key invalid" unless the private parts fit together.
  void check() const;
  void assign(const RsaPrivateKey& other) { copy(other); }

  bool decryptOaep(rdr::InStream& in, plat::MBuf& out, int digestBits);
  // With expectedLength 0 or more, a block that does not decrypt to that
  // many bytes gives that many random bytes instead of an error, so that a
  // peer cannot tell padding failures from success.
  bool decryptPkcs1v15(rdr::InStream& in, plat::MBuf& out, int expectedLength);
  void signPss(rdr::OutStream& out, size_t length, const void* data, int digestBits);
  void signPkcs1v15(rdr::OutStream& out, size_t length, const void* data, int digestBits);

  // Makes a new key of rsaModulusBits bits with exponent 65537, in slices
  // from a timer of the calling thread's loop, or at once. The callback
  // (which may destroy this key) is called once, when the key is complete.
  void generate(RsaPrivateKeyReady* callback, bool inSlices);
  bool generating() const { return callback_ != nullptr; }

  // One step of generation within a deadline in monotonic ticks; false when
  // the deadline passed first (the next call goes on from the prime found so
  // far). For tests and tools.
  bool generateStep(uint32_t nbits, int64_t deadline);

 private:
  bool timerExpired(plat::Timer* timer) override;
  // True once the key is complete and the callback was called; `this` may be
  // gone then.
  bool generateSlice();

  uint32_t targetBits_ = 0;
  plat::Timer timer_;
  RsaPrivateKeyReady* callback_ = nullptr;
};

}  // namespace crypto
