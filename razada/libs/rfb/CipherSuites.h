#pragma once

#include <cstdint>

#include "plat/String.h"

namespace rfb {

// Cipher suites of versions 5 and 6. The low three bits of an id are the
// bulk code: 1 no encryption, 2 AES-GCM-128, 3 AES-GCM-256, 4 AES-GCM-128
// switchable to NULL encryption with HMAC-SHA1. Bit 0x400 marks a
// pre-shared key, bit 0x800 Curve448 instead of Curve25519.
namespace cipherSuite {
constexpr uint32_t kNull = 0x0001;
constexpr uint32_t kSignOnly = 0x0101;
constexpr uint32_t kRA4_128 = 0x0202;
constexpr uint32_t kRA4_256 = 0x0303;
constexpr uint32_t kRA4b_256 = 0x0B03;
constexpr uint32_t kRA4ne_128 = 0x0204;
constexpr uint32_t kRA4PskOnly_128 = 0x0402;
constexpr uint32_t kRA4PskOnly_256 = 0x0403;
constexpr uint32_t kRA4bPskOnly_256 = 0x0C03;
constexpr uint32_t kRA4Psk_128 = 0x0602;
constexpr uint32_t kRA4Psk_256 = 0x0703;
constexpr uint32_t kRA4bPsk_256 = 0x0F03;
}  // namespace cipherSuite

// Record algorithm indices: 1 the suite's own algorithm, 2 (bulk code 4
// only) NULL encryption with HMAC-SHA1.
constexpr uint32_t kCipherAlgorithmNormal = 1;
constexpr uint32_t kCipherAlgorithmHmacSha1 = 2;

inline uint32_t cipherSuiteBulk(uint32_t id) { return id & 7; }

// The short name, or "[unknown cipherSuite 0x%04x]".
plat::String cipherSuiteName(uint32_t id);
// The algorithm description, or the same unknown text.
plat::String cipherSuiteDescription(uint32_t id);
// The id whose short name equals name ignoring case; 0 when none.
uint32_t cipherSuiteNum(const char* name);
int cipherSuiteGcmKeyBits(uint32_t id);
int cipherSuiteStrength(uint32_t id);
int cipherSuiteHashBits(uint32_t id);
bool cipherSuiteUsesPsk(uint32_t id);
bool cipherSuiteUsesCurve448(uint32_t id);
bool cipherSuiteHasKeyAgreement(uint32_t id);
// The translated level text chosen by the GCM key bits.
plat::String cipherSuiteLevelText(uint32_t id);
// The name of a record algorithm of a suite: "[invalid]" for an index the
// suite's bulk code lacks, "[unknown]" for an unknown bulk code.
const char* cipherAlgorithmName(uint32_t id, uint32_t index);

}  // namespace rfb
