#include "crypto/AesState.h"

#include <mbedtls/cipher.h>

#include <cstring>
#include <mutex>

#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

namespace {

constexpr int kRoundKeyWords = static_cast<int>(sizeof(mbedtls_aes_context::buf) / 4);  // 68

static_assert(sizeof(mbedtls_aes_context::buf) == 272);
static_assert(sizeof(mbedtls_gcm_context::HL) + sizeof(mbedtls_gcm_context::HH) +
                  sizeof(mbedtls_gcm_context::len) + sizeof(mbedtls_gcm_context::add_len) +
                  sizeof(mbedtls_gcm_context::base_ectr) + sizeof(mbedtls_gcm_context::y) +
                  sizeof(mbedtls_gcm_context::buf) ==
              320);

// The library builds its AES tables when the first key is set; a restored
// schedule must not be used before that has happened.
void ensureAesTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    unsigned char zero[16] = {};
    mbedtls_aes_setkey_enc(&aes, zero, 128);
    mbedtls_aes_free(&aes);
  });
}

struct AesForm {
  int32_t rounds;
  uint16_t offset;
  uint32_t buf[kRoundKeyWords];
};

void readAesForm(rdr::InStream& in, AesForm& f) {
  f.rounds = in.readS32();
  f.offset = in.readU16();
  in.copyBytes(f.buf, sizeof f.buf);
  if (f.rounds != 10 && f.rounds != 12 && f.rounds != 14)
    throw plat::Exception("AES state: bad number of rounds");
  // The round keys (4 words per round and one more set) must lie in the area.
  int rk_offset = f.offset;
  if (!(rk_offset < kRoundKeyWords) || rk_offset + 4 * (f.rounds + 1) > kRoundKeyWords)
    throw plat::Exception("AES state: round keys outside their area");
}

void applyAesForm(const AesForm& f, mbedtls_aes_context& ctx) {
  ensureAesTables();
  ctx.nr = f.rounds;
  std::memcpy(ctx.buf, f.buf, sizeof ctx.buf);
  ctx.rk = ctx.buf + f.offset;
}

}  // namespace

void writeAesContext(rdr::OutStream& out, const mbedtls_aes_context& ctx) {
  ptrdiff_t rk_offset = ctx.rk ? ctx.rk - ctx.buf : 0;
  PLAT_ASSERT(rk_offset >= 0 && rk_offset < kRoundKeyWords);
  out.writeS32(ctx.nr);
  out.writeU16(static_cast<uint16_t>(rk_offset));
  out.writeBytes(ctx.buf, sizeof ctx.buf);
}

void readAesContext(rdr::InStream& in, mbedtls_aes_context& ctx) {
  AesForm f;
  readAesForm(in, f);
  applyAesForm(f, ctx);
  plat::secureZero(&f, sizeof f);
}

void writeGcmContext(rdr::OutStream& out, const mbedtls_gcm_context& ctx) {
  const mbedtls_cipher_context_t& c = ctx.cipher_ctx;
  out.writeS32(c.key_bitlen);
  out.writeS8(static_cast<int8_t>(c.operation));
  out.writeBytes(c.unprocessed_data, sizeof c.unprocessed_data);
  out.writeU32(static_cast<uint32_t>(c.unprocessed_len));
  out.writeBytes(c.iv, sizeof c.iv);
  out.writeU32(static_cast<uint32_t>(c.iv_size));
  out.writeU8(c.cipher_ctx ? 1 : 0);
  if (c.cipher_ctx) writeAesContext(out, *static_cast<const mbedtls_aes_context*>(c.cipher_ctx));
  out.writeU8(c.cipher_info ? 1 : 0);
  if (c.cipher_info) out.writeS32(c.cipher_info->mode);
  out.writeBytes(ctx.HL, sizeof ctx.HL);
  out.writeBytes(ctx.HH, sizeof ctx.HH);
  out.writeBytes(&ctx.len, sizeof ctx.len);
  out.writeBytes(&ctx.add_len, sizeof ctx.add_len);
  out.writeBytes(ctx.base_ectr, sizeof ctx.base_ectr);
  out.writeBytes(ctx.y, sizeof ctx.y);
  out.writeBytes(ctx.buf, sizeof ctx.buf);
  out.writeS32(ctx.mode);
}

void readGcmContext(rdr::InStream& in, mbedtls_gcm_context& ctx) {
  // The whole form is read and checked before the context changes.
  struct Form {
    int32_t keyBits;
    int8_t operation;
    unsigned char unprocessed[16];
    uint32_t unprocessedLen;
    unsigned char iv[16];
    uint32_t ivSize;
    uint8_t hasSchedule;
    AesForm aes;
    uint8_t hasKind;
    int32_t mode;
    uint64_t HL[16], HH[16], len, addLen;
    unsigned char baseEctr[16], y[16], buf[16];
    int32_t gcmMode;
  } f;
  std::memset(&f, 0, sizeof f);
  struct Wipe {
    Form& f;
    ~Wipe() { plat::secureZero(&f, sizeof f); }
  } wipe{f};

  f.keyBits = in.readS32();
  f.operation = in.readS8();
  in.copyBytes(f.unprocessed, sizeof f.unprocessed);
  f.unprocessedLen = in.readU32();
  in.copyBytes(f.iv, sizeof f.iv);
  f.ivSize = in.readU32();
  f.hasSchedule = in.readU8();
  if (f.hasSchedule > 1) throw plat::Exception("GCM state: bad key schedule flag");
  if (f.hasSchedule) readAesForm(in, f.aes);
  f.hasKind = in.readU8();
  if (f.hasKind > 1) throw plat::Exception("GCM state: bad cipher flag");
  if (f.hasKind) f.mode = in.readS32();
  in.copyBytes(f.HL, sizeof f.HL);
  in.copyBytes(f.HH, sizeof f.HH);
  in.copyBytes(&f.len, sizeof f.len);
  in.copyBytes(&f.addLen, sizeof f.addLen);
  in.copyBytes(f.baseEctr, sizeof f.baseEctr);
  in.copyBytes(f.y, sizeof f.y);
  in.copyBytes(f.buf, sizeof f.buf);
  f.gcmMode = in.readS32();

  if (f.operation < MBEDTLS_OPERATION_NONE || f.operation > MBEDTLS_ENCRYPT ||
      f.unprocessedLen > sizeof f.unprocessed || f.ivSize > sizeof f.iv ||
      (f.gcmMode != MBEDTLS_GCM_ENCRYPT && f.gcmMode != MBEDTLS_GCM_DECRYPT))
    throw plat::Exception("GCM state: bad field");
  // A keyed context has both its schedule and its cipher; GCM runs AES in
  // ECB mode underneath.
  if (f.hasSchedule != f.hasKind) throw plat::Exception("GCM state: bad cipher");
  const mbedtls_cipher_info_t* info = nullptr;
  if (f.hasKind) {
    if (f.mode != MBEDTLS_MODE_ECB) throw plat::Exception("GCM state: bad cipher mode");
    info = mbedtls_cipher_info_from_values(MBEDTLS_CIPHER_ID_AES, f.keyBits,
                                           static_cast<mbedtls_cipher_mode_t>(f.mode));
    if (!info || f.aes.rounds != 6 + f.keyBits / 32)
      throw plat::Exception("GCM state: bad key size");
  }

  mbedtls_gcm_free(&ctx);
  mbedtls_gcm_init(&ctx);
  mbedtls_cipher_context_t& c = ctx.cipher_ctx;
  if (info) {
    int rc = mbedtls_cipher_setup(&c, info);
    if (rc != 0) throw plat::Exception("GCM state: cannot set up the cipher");
    applyAesForm(f.aes, *static_cast<mbedtls_aes_context*>(c.cipher_ctx));
  }
  c.key_bitlen = f.keyBits;
  c.operation = static_cast<mbedtls_operation_t>(f.operation);
#if defined(MBEDTLS_CIPHER_MODE_WITH_PADDING)
  c.add_padding = nullptr;
  c.get_padding = nullptr;
#endif
  std::memcpy(c.unprocessed_data, f.unprocessed, sizeof c.unprocessed_data);
  c.unprocessed_len = f.unprocessedLen;
  std::memcpy(c.iv, f.iv, sizeof c.iv);
  c.iv_size = f.ivSize;
  std::memcpy(ctx.HL, f.HL, sizeof ctx.HL);
  std::memcpy(ctx.HH, f.HH, sizeof ctx.HH);
  ctx.len = f.len;
  ctx.add_len = f.addLen;
  std::memcpy(ctx.base_ectr, f.baseEctr, sizeof ctx.base_ectr);
  std::memcpy(ctx.y, f.y, sizeof ctx.y);
  std::memcpy(ctx.buf, f.buf, sizeof ctx.buf);
  ctx.mode = f.gcmMode;
}

size_t gcmContextKey(const mbedtls_gcm_context& ctx, uint8_t* key) {
  const mbedtls_cipher_context_t& c = ctx.cipher_ctx;
  if (!c.cipher_ctx || !c.cipher_info) return 0;
  const auto& aes = *static_cast<const mbedtls_aes_context*>(c.cipher_ctx);
  const size_t len = static_cast<size_t>(c.key_bitlen) / 8;
  PLAT_ASSERT(len == 16 || len == 32);
  // The library keeps round keys as little-endian words of the key's bytes.
  for (size_t i = 0; i < len; i++)
    key[i] = static_cast<uint8_t>(aes.rk[i / 4] >> (8 * (i % 4)));
  mbedtls_aes_context check;
  mbedtls_aes_init(&check);
  bool same = mbedtls_aes_setkey_enc(&check, key, static_cast<unsigned>(len * 8)) == 0 &&
              check.nr == aes.nr &&
              std::memcmp(check.rk, aes.rk, sizeof(uint32_t) * 4 * (aes.nr + 1)) == 0;
  mbedtls_aes_free(&check);
  if (!same) {
    plat::secureZero(key, len);
    throw plat::Exception("GCM state: key schedule does not match its key");
  }
  return len;
}

}  // namespace crypto
