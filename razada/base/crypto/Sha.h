#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "plat/MBuf.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace crypto {

using Bytes = std::span<const uint8_t>;

// SHA-1 and the SHA-2 family over mbedtls. SHA-1 only where a legacy format
// needs it, and the caller says so.
class Sha {
 public:
  explicit Sha(int digestBits, bool allowSha1ForLegacyCode = false);
  ~Sha();
  Sha(const Sha&) = delete;
  Sha& operator=(const Sha&) = delete;

  void restart();
  void update(size_t len, const void* data);
  void update(Bytes bytes) { update(bytes.size(), bytes.data()); }
  // Takes over the running state of a digest of the same size.
  void copyFrom(const Sha& other);
  // Writes digestBits / 8 bytes; restart before the next use.
  void final(uint8_t* buf, size_t bufSize);

  int digestBits() const { return digestBits_; }
  size_t digestLen() const { return static_cast<size_t>(digestBits_) / 8; }

  // The running state as raw bytes of the mbedtls context fields (92, 105 or
  // 209 bytes), so a digest can move to another process mid-message.
  static size_t stateSize(int digestBits);
  void saveState(uint8_t* out) const;
  void loadState(const uint8_t* in);
  // The same bytes on a stream; the reader must have the same size.
  void writeState(rdr::OutStream& out) const;
  void readState(rdr::InStream& in);

 private:
  struct Context;
  int digestBits_;
  std::unique_ptr<Context> ctx_;
};

// One-shot digest; result becomes digestBits / 8 bytes.
void shaDigest(int digestBits, size_t len, const void* data, plat::MBuf& result,
               bool allowSha1ForLegacyCode = false);

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void restart();
  void update(size_t len, const void* data);
  void final(uint8_t* buf, size_t bufSize);  // 16 bytes

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace crypto
