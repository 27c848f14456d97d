#include "crypto/Eax.h"

#include <mbedtls/aesni.h>

#include <cstring>

#include "crypto/AesState.h"
#include "crypto/MbedTls.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

namespace {

constexpr size_t kBlock = 16;

using BlockFn = int (*)(mbedtls_aes_context*, int, const unsigned char*, unsigned char*);

// The library's AES-NI block call when the processor has it: the generic
// entry asks for processor support on every block, which costs EAX (two
// blocks per block of data) a tenth of its speed.
BlockFn pickBlockFn() {
#if defined(MBEDTLS_AESNI_C) && defined(MBEDTLS_HAVE_X86_64)
  if (mbedtls_aesni_has_support(MBEDTLS_AESNI_AES)) return mbedtls_aesni_crypt_ecb;
#endif
  return mbedtls_aes_crypt_ecb;
}

// The generic call until static initialisation has looked at the processor,
// so that a use from another initialiser is still correct.
BlockFn blockFn = mbedtls_aes_crypt_ecb;
struct PickBlockFnAtStart {
  PickBlockFnAtStart() { blockFn = pickBlockFn(); }
} pickBlockFnAtStart;

inline void aesBlock(const mbedtls_aes_context& aes, const uint8_t* in, uint8_t* out) {
  // The block call does not change the context; it is just not const.
  blockFn(const_cast<mbedtls_aes_context*>(&aes), MBEDTLS_AES_ENCRYPT, in, out);
}

inline void xorBlock(uint8_t* dst, const uint8_t* src) {
  uint64_t a[2], b[2];
  std::memcpy(a, dst, kBlock);
  std::memcpy(b, src, kBlock);
  a[0] ^= b[0];
  a[1] ^= b[1];
  std::memcpy(dst, a, kBlock);
}

// Doubling in GF(2^128), the OMAC1 rule.
void dbl(const uint8_t* in, uint8_t* out) {
  uint8_t carry = in[0] >> 7;
  for (size_t i = 0; i < kBlock - 1; i++)
    out[i] = static_cast<uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  out[kBlock - 1] = static_cast<uint8_t>((in[kBlock - 1] << 1) ^ (carry ? 0x87 : 0));
}

void incrementBe(uint8_t* c) {
  for (size_t i = kBlock; i-- > 0;)
    if (++c[i] != 0) break;
}

void omacStart(uint8_t* x, uint64_t& pos, uint8_t tweak) {
  std::memset(x, 0, kBlock);
  x[kBlock - 1] = tweak;
  pos = kBlock;
}

// A full block stays unencrypted until more bytes follow it.
void omacFeed(const mbedtls_aes_context& aes, uint8_t* x, uint64_t& pos, const uint8_t* data,
              size_t len) {
  while (len > 0) {
    if (pos == kBlock) {
      aesBlock(aes, x, x);
      pos = 0;
    }
    if (pos == 0) {
      while (len > kBlock) {
        xorBlock(x, data);
        aesBlock(aes, x, x);
        data += kBlock;
        len -= kBlock;
      }
    }
    size_t n = kBlock - pos;
    if (n > len) n = len;
    if (n == kBlock)
      xorBlock(x, data);
    else
      for (size_t i = 0; i < n; i++) x[pos + i] ^= data[i];
    pos += n;
    data += n;
    len -= n;
  }
}

void omacFinish(const EaxContext& ctx, const uint8_t* x, uint64_t pos, uint8_t* out) {
  uint8_t t[kBlock];
  std::memcpy(t, x, kBlock);
  if (pos == kBlock) {
    xorBlock(t, ctx.b);
  } else {
    t[pos] ^= 0x80;
    xorBlock(t, ctx.p);
  }
  aesBlock(ctx.aes, t, out);
  plat::secureZero(t, sizeof t);
}

// CTR over at most the rest of the current keystream block; answers the
// bytes done.
size_t ctrStep(uint8_t* bytes, size_t len, EaxContext& ctx) {
  if (ctx.keystreamPos == kBlock) {
    aesBlock(ctx.aes, ctx.counter, ctx.keystream);
    incrementBe(ctx.counter);
    ctx.keystreamPos = 0;
  }
  if (ctx.keystreamPos == 0 && len >= kBlock) {
    xorBlock(bytes, ctx.keystream);
    ctx.keystreamPos = kBlock;
    return kBlock;
  }
  size_t n = kBlock - ctx.keystreamPos;
  if (n > len) n = len;
  for (size_t i = 0; i < n; i++) bytes[i] ^= ctx.keystream[ctx.keystreamPos + i];
  ctx.keystreamPos += n;
  return n;
}

// Whole blocks while both the keystream and the ciphertext OMAC stand at a
// block boundary: two block encryptions per block and nothing else.
template <bool kEncrypt>
size_t alignedBlocks(uint8_t* bytes, size_t len, EaxContext& ctx) {
  if (ctx.keystreamPos != kBlock || ctx.cipherPos != kBlock || len < kBlock) return 0;
  // Working copies: the message bytes cannot alias them, so they stay in registers.
  uint8_t counter[kBlock], keystream[kBlock], mac[kBlock];
  std::memcpy(counter, ctx.counter, kBlock);
  std::memcpy(mac, ctx.cipher, kBlock);
  size_t done = 0;
  for (; len - done >= kBlock; done += kBlock) {
    uint8_t* b = bytes + done;
    aesBlock(ctx.aes, counter, keystream);
    incrementBe(counter);
    aesBlock(ctx.aes, mac, mac);
    if (kEncrypt) {
      xorBlock(b, keystream);
      xorBlock(mac, b);
    } else {
      xorBlock(mac, b);
      xorBlock(b, keystream);
    }
  }
  std::memcpy(ctx.counter, counter, kBlock);
  std::memcpy(ctx.keystream, keystream, kBlock);
  std::memcpy(ctx.cipher, mac, kBlock);
  plat::secureZero(keystream, sizeof keystream);
  return done;
}

}  // namespace

EaxContext::EaxContext() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  mbedtls_aes_init(&aes);
}

EaxContext::~EaxContext() {
  mbedtls_aes_free(&aes);
  plat::secureZero(static_cast<void*>(this), sizeof *this);
}

void eaxSetKey(const uint8_t* key, size_t keyLen, EaxContext& ctx) {
  PLAT_ASSERT(keyLen == 16 || keyLen == 24 || keyLen == 32);
  mbedtls_aes_free(&ctx.aes);
  std::memset(static_cast<void*>(&ctx), 0, sizeof ctx);
  mbedtls_aes_init(&ctx.aes);
  checkMbedTls(mbedtls_aes_setkey_enc(&ctx.aes, key, static_cast<unsigned>(keyLen * 8)),
               "mbedtls_aes_setkey_enc");
  uint8_t l[kBlock] = {};
  aesBlock(ctx.aes, l, l);
  dbl(l, ctx.b);
  dbl(ctx.b, ctx.p);
  plat::secureZero(l, sizeof l);
}

void eaxStartMessage(const uint8_t* nonce, size_t nonceLen, EaxContext& ctx) {
  // A context is keyed before its first message.
  PLAT_ASSERT(ctx.aes.rk);
  uint8_t x[kBlock];
  uint64_t pos;
  omacStart(x, pos, 0);
  omacFeed(ctx.aes, x, pos, nonce, nonceLen);
  omacFinish(ctx, x, pos, ctx.n);
  plat::secureZero(x, sizeof x);
  std::memcpy(ctx.counter, ctx.n, kBlock);
  ctx.keystreamPos = kBlock;
  omacStart(ctx.header, ctx.headerPos, 1);
  omacStart(ctx.cipher, ctx.cipherPos, 2);
}

void eaxAuthHeader(const uint8_t* bytes, size_t len, EaxContext& ctx) {
  omacFeed(ctx.aes, ctx.header, ctx.headerPos, bytes, len);
}

void eaxEncrypt(uint8_t* bytes, size_t len, EaxContext& ctx) {
  size_t done = alignedBlocks<true>(bytes, len, ctx);
  bytes += done;
  len -= done;
  while (len > 0) {
    size_t n = ctrStep(bytes, len, ctx);
    omacFeed(ctx.aes, ctx.cipher, ctx.cipherPos, bytes, n);
    bytes += n;
    len -= n;
  }
}

void eaxDecrypt(uint8_t* bytes, size_t len, EaxContext& ctx) {
  size_t done = alignedBlocks<false>(bytes, len, ctx);
  bytes += done;
  len -= done;
  omacFeed(ctx.aes, ctx.cipher, ctx.cipherPos, bytes, len);
  while (len > 0) {
    size_t n = ctrStep(bytes, len, ctx);
    bytes += n;
    len -= n;
  }
}

void eaxComputeTag(uint8_t* tag, size_t len, const EaxContext& ctx) {
  PLAT_ASSERT(len <= kBlock);
  uint8_t h[kBlock], c[kBlock];
  omacFinish(ctx, ctx.header, ctx.headerPos, h);
  omacFinish(ctx, ctx.cipher, ctx.cipherPos, c);
  for (size_t i = 0; i < len; i++) tag[i] = ctx.n[i] ^ h[i] ^ c[i];
  plat::secureZero(h, sizeof h);
  plat::secureZero(c, sizeof c);
}

void writeEaxContext(rdr::OutStream& out, const EaxContext& ctx) {
  out.writeBytes(ctx.counter, kBlock);
  out.writeBytes(ctx.keystream, kBlock);
  out.writeBytes(ctx.header, kBlock);
  out.writeBytes(ctx.cipher, kBlock);
  out.writeBytes(ctx.n, kBlock);
  out.writeBytes(ctx.b, kBlock);
  out.writeBytes(ctx.p, kBlock);
  writeAesContext(out, ctx.aes);
  out.writeU64(ctx.headerPos);
  out.writeU64(ctx.keystreamPos);
  out.writeU64(ctx.cipherPos);
}

void readEaxContext(rdr::InStream& in, EaxContext& ctx) {
  in.copyBytes(ctx.counter, kBlock);
  in.copyBytes(ctx.keystream, kBlock);
  in.copyBytes(ctx.header, kBlock);
  in.copyBytes(ctx.cipher, kBlock);
  in.copyBytes(ctx.n, kBlock);
  in.copyBytes(ctx.b, kBlock);
  in.copyBytes(ctx.p, kBlock);
  readAesContext(in, ctx.aes);
  uint64_t headerPos = in.readU64();
  uint64_t keystreamPos = in.readU64();
  uint64_t cipherPos = in.readU64();
  if (headerPos > kBlock || keystreamPos > kBlock || cipherPos > kBlock)
    throw plat::Exception("EAX state: position outside its block");
  ctx.headerPos = headerPos;
  ctx.keystreamPos = keystreamPos;
  ctx.cipherPos = cipherPos;
}

}  // namespace crypto
