#pragma once

#include <mbedtls/rsa.h>
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "plat/MBuf.h"
#include "plat/String.h"
#include "rdr/ByteReader.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace crypto {

class RsaKey;

// Told when a public key asked for is there; the key is valid during the call.
class RsaPublicKeyReady {
 public:
  virtual void publicKeyReady(const RsaKey& key) = 0;
  virtual ~RsaPublicKeyReady();
};

// The whole state of an RSA key: the library context (padding cleared
// between operations), the modulus length of a public-key read under way and
// the resumable reader of big numbers and blocks.
struct RsaKeyImpl {
  RsaKeyImpl();
  ~RsaKeyImpl();
  RsaKeyImpl(const RsaKeyImpl&) = delete;
  RsaKeyImpl& operator=(const RsaKeyImpl&) = delete;

  mbedtls_rsa_context ctx;
  uint32_t pendingBits = 0;
  // The bit count that the last completed public-key read announced, and
  // the one of a private-part read under way (0: none).
  uint32_t readBits = 0;
  uint32_t privateBits = 0;
  rdr::ByteReader reader;
  // The same key in OpenSSL, made on first use and shared by copies; every
  // change of ctx drops it.
  mutable EVP_PKEY* ossl = nullptr;
  mutable std::mutex osslLock;
  void dropOpenSsl();
};

// An RSA public key with the system's wire forms of keys, ciphertexts
// (blocks: u16 length, then exactly the key's byte length) and signatures.
// Reads from non-blocking streams resume where they stopped: false means
// "call again when more data has arrived".
class RsaKey {
 public:
  static constexpr uint32_t kAbsent = 0xFFFFFFFF;
  static constexpr uint32_t kMinBits = 512;
  static constexpr uint32_t kMaxBits = 8192;

  RsaKey();
  virtual ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  // Modulus length in bits, 0 for an empty key.
  int bits() const;
  int byteLength() const { return (bits() + 7) / 8; }
  int halfLength() const { return ((bits() + 1) / 2 + 7) / 8; }
  bool empty() const { return bits() == 0; }
  plat::String describe() const;

  // u32 bits (0xFFFFFFFF: no key), N, then E in bits/8 bytes or, with
  // variableExponent, after a u16 length.
  bool readPublic(rdr::InStream& in, bool variableExponent);
  void writePublic(rdr::OutStream& out, bool variableExponent) const;
  // PKCS #1 RSAPublicKey.
  plat::MBuf toDer() const;

  bool equals(const RsaKey& other) const;
  // The whole context, private parts included.
  void copy(const RsaKey& other);
  // Only the other's modulus and exponent.
  void setPublicFrom(const RsaKey& other);

  // digestBits 256 or 512; empty label.
  void encryptOaep(rdr::OutStream& out, size_t length, const void* data, int digestBits);
  void encryptPkcs1v15(rdr::OutStream& out, size_t length, const void* data);
  // digestBits 256 or 512. anySalt accepts any salt length, else only the
  // digest's.
  void verifyPss(size_t sigLength, const uint8_t* sig, size_t length, const void* data,
                 int digestBits, bool anySalt);
  bool verifyPss(rdr::InStream& in, size_t length, const void* data, int digestBits, bool anySalt);
  // digestBits 160, 256 or 512.
  void verifyPkcs1v15(size_t sigLength, const uint8_t* sig, size_t length, const void* data,
                      int digestBits);
  bool verifyPkcs1v15(rdr::InStream& in, size_t length, const void* data, int digestBits);
  // Undoes a PKCS #1 v1.5 private-key operation with the public key.
  bool recoverPkcs1v15(rdr::InStream& in, plat::MBuf& out);

  // For code that hands the key to the library directly.
  const mbedtls_rsa_context& context() const { return impl_.ctx; }

 protected:
  // Ends a consumed block however the operation on it ends.
  class BlockEnd {
   public:
    BlockEnd(RsaKey& key, rdr::InStream& in) : key_(key), in_(in) {}
    ~BlockEnd() { key_.endBlock(in_); }
    BlockEnd(const BlockEnd&) = delete;
    BlockEnd& operator=(const BlockEnd&) = delete;

   private:
    RsaKey& key_;
    rdr::InStream& in_;
  };

  // Empties the key and forgets any read under way.
  void reset();
  // The block's bytes once complete, else null.
  const uint8_t* readBlock(rdr::InStream& in);
  // Ends a block read: checkpoint and idle reader.
  void endBlock(rdr::InStream& in);
  void writeBlock(rdr::OutStream& out, const plat::MBuf& block);
  // PKCS #1 decryption of one block into out (cut to the plaintext).
  int decrypt(const uint8_t* data, plat::MBuf& out, int padding, int digestBits, int mode);
  void encrypt(rdr::OutStream& out, size_t length, const void* data, int padding, int digestBits);
  // The key in OpenSSL (private parts included when present), made from ctx
  // on first use; throws OpenSslException(text) when it cannot be made.
  EVP_PKEY* openSslKey(const char* text) const;
  // An OAEP context over openSslKey() for encryption or decryption.
  EVP_PKEY_CTX* oaepContext(bool encrypt, int digestBits, const char* text) const;

  RsaKeyImpl impl_;
};

}  // namespace crypto
