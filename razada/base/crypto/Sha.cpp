/*
 * Runs SHA-1, SHA-2 and MD5 over mbedtls contexts. For SHA, the digest size fixed at construction
 * picks one of three families, and the methods that touch the context switch on it to reach the
 * matching member. Construction already restarts, so the order is update as often as needed, then
 * final, then restart before hashing again. Between updates a SHA state can be copied to another
 * object or turned into bytes and back. A failing mbedtls call ends in an assertion.
 */
#include "crypto/Sha.h"

#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

#include <cstring>

#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

// One member is live at a time, chosen by familyOf(digestBits_). Zeroing takes the place of the
// mbedtls init calls, and the wipe on destruction clears chaining values and buffered message
// bytes.
struct Sha::Context {
  union {
    mbedtls_sha1_context sha1;
    mbedtls_sha256_context sha256;
    mbedtls_sha512_context sha512;
  };
  Context() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  ~Context() { plat::secureZero(static_cast<void*>(this), sizeof *this); }
};

namespace {

enum class Family { Sha1, Sha256, Sha512 };

// 224 and 256 share the SHA-256 code, 384 and 512 the SHA-512 code. Sizes are not validated here;
// the constructor does that.
Family familyOf(int bits) {
  return bits == 160 ? Family::Sha1 : bits <= 256 ? Family::Sha256 : Family::Sha512;
}

// Copies the field as it lies in memory and moves p past it, so saved integers are in host byte
// order and need a reader with the same one.
template <typename T>
void put(uint8_t*& p, const T& field) {
  std::memcpy(p, &field, sizeof field);
  p += sizeof field;
}

template <typename T>
void get(const uint8_t*& p, T& field) {
  std::memcpy(&field, p, sizeof field);
  p += sizeof field;
}

}  // namespace

Sha::Sha(int digestBits, bool allowSha1ForLegacyCode)
    : digestBits_(digestBits), ctx_(std::make_unique<Context>()) {
  PLAT_ASSERT((digestBits == 160 && allowSha1ForLegacyCode) || digestBits == 224 ||
              digestBits == 256 || digestBits == 384 || digestBits == 512);
  restart();
}

Sha::~Sha() = default;

void Sha::restart() {
  int rc = 0;
  switch (familyOf(digestBits_)) {
    case Family::Sha1:
      rc = mbedtls_sha1_starts_ret(&ctx_->sha1);
      break;
    case Family::Sha256:
      rc = mbedtls_sha256_starts_ret(&ctx_->sha256, digestBits_ == 224);
      break;
    case Family::Sha512:
      rc = mbedtls_sha512_starts_ret(&ctx_->sha512, digestBits_ == 384);
      break;
  }
  PLAT_ASSERT(rc == 0);
}

void Sha::update(size_t len, const void* data) {
  // An empty update may come with a null pointer, which never reaches mbedtls.
  if (!len) return;
  auto p = static_cast<const unsigned char*>(data);
  int rc = 0;
  switch (familyOf(digestBits_)) {
    case Family::Sha1:
      rc = mbedtls_sha1_update_ret(&ctx_->sha1, p, len);
      break;
    case Family::Sha256:
      rc = mbedtls_sha256_update_ret(&ctx_->sha256, p, len);
      break;
    case Family::Sha512:
      rc = mbedtls_sha512_update_ret(&ctx_->sha512, p, len);
      break;
  }
  PLAT_ASSERT(rc == 0);
}

void Sha::final(uint8_t* buf, size_t bufSize) {
  PLAT_ASSERT(bufSize >= static_cast<size_t>(digestBits_ / 8));
  int rc = 0;
  switch (familyOf(digestBits_)) {
    case Family::Sha1:
      rc = mbedtls_sha1_finish_ret(&ctx_->sha1, buf);
      break;
    case Family::Sha256: {
      // mbedtls writes 32 bytes even for SHA-224.
      uint8_t full[32];
      rc = mbedtls_sha256_finish_ret(&ctx_->sha256, full);
      std::memcpy(buf, full, digestLen());
      plat::secureZero(full, sizeof full);
      break;
    }
    // Finishing into a full-size local means buf receives digestLen() bytes and no more: 48 of the
    // 64 for SHA-384.
    case Family::Sha512: {
      uint8_t full[64];
      rc = mbedtls_sha512_finish_ret(&ctx_->sha512, full);
      std::memcpy(buf, full, digestLen());
      plat::secureZero(full, sizeof full);
      break;
    }
  }
  PLAT_ASSERT(rc == 0);
}

void Sha::copyFrom(const Sha& other) {
  // Equal sizes are required, not just equal families, because the raw copy brings the variant
  // flag along. The source stays unchanged, so a shared prefix can be hashed once and continued in
  // two objects.
  PLAT_ASSERT(other.digestBits_ == digestBits_);
  if (this != &other)
    std::memcpy(static_cast<void*>(ctx_.get()), other.ctx_.get(), sizeof(Context));
}

// Byte counter, chaining state and block buffer, plus one variant byte for SHA-2: 8 + 32 + 64 + 1
// = 105 for SHA-256. Must change together with saveState and loadState.
size_t Sha::stateSize(int digestBits) {
  switch (familyOf(digestBits)) {
    case Family::Sha1:
      return 8 + 20 + 64;
    case Family::Sha256:
      return 8 + 32 + 64 + 1;
    case Family::Sha512:
      return 16 + 64 + 128 + 1;
  }
  return 0;
}

void Sha::saveState(uint8_t* out) const {
  uint8_t* p = out;
  switch (familyOf(digestBits_)) {
    case Family::Sha1:
      put(p, ctx_->sha1.total);
      put(p, ctx_->sha1.state);
      put(p, ctx_->sha1.buffer);
      break;
    case Family::Sha256:
      put(p, ctx_->sha256.total);
      put(p, ctx_->sha256.state);
      put(p, ctx_->sha256.buffer);
      *p++ = ctx_->sha256.is224 ? 1 : 0;
      break;
    case Family::Sha512:
      put(p, ctx_->sha512.total);
      put(p, ctx_->sha512.state);
      put(p, ctx_->sha512.buffer);
      *p++ = ctx_->sha512.is384 ? 1 : 0;
      break;
  }
}

void Sha::loadState(const uint8_t* in) {
  const uint8_t* p = in;
  switch (familyOf(digestBits_)) {
    case Family::Sha1:
      get(p, ctx_->sha1.total);
      get(p, ctx_->sha1.state);
      get(p, ctx_->sha1.buffer);
      break;
    case Family::Sha256:
      get(p, ctx_->sha256.total);
      get(p, ctx_->sha256.state);
      get(p, ctx_->sha256.buffer);
      ctx_->sha256.is224 = *p++;
      break;
    case Family::Sha512:
      get(p, ctx_->sha512.total);
      get(p, ctx_->sha512.state);
      get(p, ctx_->sha512.buffer);
      ctx_->sha512.is384 = *p++;
      break;
  }
}

void Sha::writeState(rdr::OutStream& out) const {
  // 209 is the largest stateSize, that of the SHA-512 family; smaller states use only the first n
  // bytes.
  uint8_t state[209];
  size_t n = stateSize(digestBits_);
  saveState(state);
  out.writeBytes(state, static_cast<int32_t>(n));
  plat::secureZero(state, sizeof state);
}

void Sha::readState(rdr::InStream& in) {
  uint8_t state[209];
  size_t n = stateSize(digestBits_);
  in.copyBytes(state, static_cast<int32_t>(n));
  loadState(state);
  plat::secureZero(state, sizeof state);
}

void shaDigest(int digestBits, size_t len, const void* data, plat::MBuf& result,
               bool allowSha1ForLegacyCode) {
  Sha sha(digestBits, allowSha1ForLegacyCode);
  sha.update(len, data);
  // The input is already absorbed when result is resized, so data may point into result itself.
  result.assign(0, nullptr, static_cast<int32_t>(sha.digestLen()));
  sha.final(result.data(), sha.digestLen());
}

struct Md5::Context {
  mbedtls_md5_context md5;
  Context() { mbedtls_md5_init(&md5); }
  ~Context() { mbedtls_md5_free(&md5); }
};

Md5::Md5() : ctx_(std::make_unique<Context>()) { restart(); }
Md5::~Md5() = default;

void Md5::restart() { PLAT_ASSERT(mbedtls_md5_starts_ret(&ctx_->md5) == 0); }

void Md5::update(size_t len, const void* data) {
  if (len)
    PLAT_ASSERT(mbedtls_md5_update_ret(&ctx_->md5, static_cast<const unsigned char*>(data), len) ==
                0);
}

void Md5::final(uint8_t* buf, size_t bufSize) {
  PLAT_ASSERT(bufSize >= 16);
  PLAT_ASSERT(mbedtls_md5_finish_ret(&ctx_->md5, buf) == 0);
}

}  // namespace crypto
