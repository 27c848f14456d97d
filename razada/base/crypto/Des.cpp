#include "crypto/Des.h"

#include <array>
#include <cstring>

#include "plat/StrUtil.h"

namespace crypto {

namespace {

// Tables of the DES standard; bit 1 is the most significant bit.
constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// out bit j (of outBits) = in bit table[j] (of inBits).
constexpr uint64_t permute(uint64_t in, int inBits, const uint8_t* table, int outBits) {
  uint64_t out = 0;
  for (int j = 0; j < outBits; j++) out = out << 1 | ((in >> (inBits - table[j])) & 1);
  return out;
}

constexpr std::array<uint8_t, 64> inverse(const uint8_t (&t)[64]) {
  std::array<uint8_t, 64> inv{};
  for (int j = 0; j < 64; j++) inv[t[j] - 1] = static_cast<uint8_t>(j + 1);
  return inv;
}

constexpr std::array<uint8_t, 64> kFp = inverse(kIp);

// S-box i looked up by its 6 input bits, output already through P.
using SpTables = std::array<std::array<uint32_t, 64>, 8>;
constexpr SpTables makeSp() {
  SpTables sp{};
  for (int i = 0; i < 8; i++) {
    for (int v = 0; v < 64; v++) {
      int row = ((v >> 4) & 2) | (v & 1);
      int col = (v >> 1) & 15;
      uint32_t s = static_cast<uint32_t>(kS[i][row * 16 + col]) << (28 - 4 * i);
      sp[i][v] = static_cast<uint32_t>(permute(s, 32, kP, 32));
    }
  }
  return sp;
}

constexpr SpTables kSp = makeSp();

uint8_t mirror(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

uint64_t loadBe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | p[i];
  return v;
}

void storeBe64(uint64_t v, uint8_t* p) {
  for (int i = 7; i >= 0; i--, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint32_t rotl28(uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFF; }

uint32_t feistel(uint32_t r, uint64_t k0, uint64_t k1) {
  // E: eight overlapping 6-bit groups, bit 32 before bit 1 and bit 1 after 32.
  uint64_t ext = static_cast<uint64_t>(r & 1) << 33 | static_cast<uint64_t>(r) << 1 | r >> 31;
  uint32_t f = 0;
  for (int i = 0; i < 4; i++) {
    uint32_t e = (ext >> (28 - 4 * i)) & 0x3F;
    f ^= kSp[i][e ^ ((k0 >> (24 - 8 * i)) & 0x3F)];
  }
  for (int i = 4; i < 8; i++) {
    uint32_t e = (ext >> (28 - 4 * i)) & 0x3F;
    f ^= kSp[i][e ^ ((k1 >> (24 - 8 * (i - 4))) & 0x3F)];
  }
  return f;
}

void buildSchedule(uint64_t (&k)[32], const uint8_t key[8], bool decrypt) {
  uint8_t mirrored[8];
  for (int i = 0; i < 8; i++) mirrored[i] = mirror(key[i]);
  uint64_t cd = permute(loadBe64(mirrored), 64, kPc1, 56);
  plat::secureZero(mirrored, sizeof mirrored);
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
  for (int round = 0; round < 16; round++) {
    c = rotl28(c, kShifts[round]);
    d = rotl28(d, kShifts[round]);
    uint64_t sub = permute(static_cast<uint64_t>(c) << 28 | d, 56, kPc2, 48);
    uint64_t w[2] = {0, 0};
    for (int g = 0; g < 8; g++) w[g / 4] = w[g / 4] << 8 | ((sub >> (42 - 6 * g)) & 0x3F);
    int slot = decrypt ? 15 - round : round;
    k[2 * slot] = w[0];
    k[2 * slot + 1] = w[1];
  }
}

}  // namespace

void DesSchedule::setEncryptKey(const uint8_t key[8]) {
  clear();
  buildSchedule(k_, key, false);
}

void DesSchedule::setDecryptKey(const uint8_t key[8]) {
  clear();
  buildSchedule(k_, key, true);
}

void DesSchedule::cryptBlock(const DesSchedule& s, const uint8_t input[8], uint8_t output[8]) {
  uint64_t b = permute(loadBe64(input), 64, kIp, 64);
  uint32_t l = static_cast<uint32_t>(b >> 32);
  uint32_t r = static_cast<uint32_t>(b);
  for (int round = 0; round < 16; round++) {
    uint32_t t = r;
    r = l ^ feistel(r, s.k_[2 * round], s.k_[2 * round + 1]);
    l = t;
  }
  storeBe64(permute(static_cast<uint64_t>(r) << 32 | l, 64, kFp.data(), 64), output);
}

void DesSchedule::clear() { plat::secureZero(k_, sizeof k_); }

void DesSchedule::copy(const DesSchedule& from) {
  if (this != &from) std::memcpy(k_, from.k_, sizeof k_);
}

void desSetKey(DesSchedule& schedule, const uint8_t key[8], DesMode mode) {
  if (mode == DesMode::Encrypt)
    schedule.setEncryptKey(key);
  else
    schedule.setDecryptKey(key);
}

}  // namespace crypto
