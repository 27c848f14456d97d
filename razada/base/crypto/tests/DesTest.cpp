/*
 * Checks the DES code against published answers, against mbedtls, and against its own rules for
 * schedules. The code under test reads each key byte with its bits in the opposite order from
 * standard DES, so a reference key passes through mirror before it meets the other side, while
 * data blocks go through unchanged. A schedule must be keyed for one direction before a block is
 * run through it.
 */
#include <gtest/gtest.h>
#include <mbedtls/des.h>

#include <cstring>
#include <random>

#include "HexBytes.h"
#include "crypto/Des.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// Reverses the bit order, so bit i lands at bit 7 - i: 0x13 (00010011) becomes 0xc8 (11001000).
// Applying it twice gives the byte back, which lets the same helper convert keys in either
// direction.
uint8_t mirror(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; i++)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

std::vector<uint8_t> mirrored(std::vector<uint8_t> key) {
  for (auto& b : key) b = mirror(b);
  return key;
}

std::string encrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block) {
  crypto::DesSchedule s;
  crypto::desSetKey(s, key.data(), crypto::DesMode::Encrypt);
  uint8_t out[8];
  crypto::desBlock(s, block.data(), out);
  return toHex(out, 8);
}

}  // namespace

// Standard DES answers, with the key bytes given to us mirrored.
TEST(Des, KnownAnswersOfTheStandardUnderMirroredKeys) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
      {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
      {"0101010101010101", "0000000000000000", "8ca64de9c1b123a7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encrypt(mirrored(fromHex(c.key)), fromHex(c.plain)), c.cipher) << c.key;
}

// Standard DES ignores the lowest bit of each key byte as parity, so 0x01 bytes read unmirrored
// would act like a zero key. Matching 0x80 bytes in mbedtls shows that the low bit really takes
// part here.
TEST(Des, LowBitKeyBytesActAsHighBitKeyBytesOfStandardDes) {
  std::vector<uint8_t> low(8, 0x01), high(8, 0x80);
  std::vector<uint8_t> block = fromHex("0123456789abcdef");

  mbedtls_des_context ctx;
  mbedtls_des_init(&ctx);
  mbedtls_des_setkey_enc(&ctx, high.data());
  uint8_t expected[8];
  mbedtls_des_crypt_ecb(&ctx, block.data(), expected);
  mbedtls_des_free(&ctx);

  EXPECT_EQ(encrypt(low, block), toHex(expected, 8));
}

// mbedtls as an independent DES over many random keys and blocks.
TEST(Des, AgreesWithMbedtlsBothWays) {
  std::mt19937 rng(12345);
  for (int n = 0; n < 500; n++) {
    uint8_t key[8], block[8];
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    uint8_t stdKey[8];
    for (int i = 0; i < 8; i++) stdKey[i] = mirror(key[i]);

    mbedtls_des_context ctx;
    mbedtls_des_init(&ctx);
    mbedtls_des_setkey_enc(&ctx, stdKey);
    uint8_t expected[8];
    mbedtls_des_crypt_ecb(&ctx, block, expected);
    mbedtls_des_free(&ctx);

    crypto::DesSchedule enc, dec;
    enc.setEncryptKey(key);
    dec.setDecryptKey(key);
    uint8_t out[8];
    crypto::DesSchedule::cryptBlock(enc, block, out);
    ASSERT_EQ(toHex(out, 8), toHex(expected, 8));
    // Input and output are the same buffer, so decryption must have read the whole block before it
    // overwrites it.
    crypto::DesSchedule::cryptBlock(dec, out, out);  // in place
    ASSERT_EQ(toHex(out, 8), toHex(block, 8));
  }
}

TEST(Des, DecryptScheduleHoldsTheRoundKeysReversed) {
  uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  crypto::DesSchedule enc, dec;
  crypto::desSetKey(enc, key, crypto::DesMode::Encrypt);
  crypto::desSetKey(dec, key, crypto::DesMode::Decrypt);
  for (int r = 0; r < 16; r++) {
    // Each round owns two adjacent words. Round 0 of encryption, words 0 and 1, must equal words
    // 30 and 31 of the decryption schedule; the rounds swap places but the order inside a pair
    // stays.
    EXPECT_EQ(enc.words()[2 * r], dec.words()[2 * (15 - r)]);
    EXPECT_EQ(enc.words()[2 * r + 1], dec.words()[2 * (15 - r) + 1]);
  }
}

TEST(Des, ClearZeroesAllWordsAndCopyDuplicates) {
  uint8_t key[8] = {0x5a, 0x3c, 0x91, 0xe7, 0x24, 0xb8, 0x6f, 0x13};
  crypto::DesSchedule s;
  s.setEncryptKey(key);
  crypto::DesSchedule copy(s);
  EXPECT_EQ(std::memcmp(copy.words(), s.words(), 256), 0);
  s.clear();
  for (int i = 0; i < 32; i++) EXPECT_EQ(s.words()[i], 0u);
  s.copy(copy);
  EXPECT_EQ(std::memcmp(copy.words(), s.words(), 256), 0);
}
