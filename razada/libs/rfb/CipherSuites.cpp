/*
 * Answers questions about a cipher suite id in two ways. Names and descriptions come from a fixed
 * table, with a placeholder text for an id that has no row. Key sizes, hash size, level text and
 * algorithm names follow from the low three bits, and the pre-shared key and curve from single
 * bits, so these functions give an answer for ids outside the table too.
 */
#include "rfb/CipherSuites.h"

#include <strings.h>

#include "loc/Localize.h"
#include "plat/DString.h"
#include "rfb/RfbStrings.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

struct SuiteRow {
  uint32_t id;
  const char* name;
  const char* description;
};

// Name lookups follow this order.
constexpr SuiteRow kSuites[] = {
    {0x0101, "SignOnly", "RSA-PSS, SHA-256, NULL encryption"},
    {0x0202, "RA4_128", "RSA-OAEP, ECDHE-Curve25519, SHA-256, AES-GCM-128"},
    {0x0303, "RA4_256", "RSA-OAEP, ECDHE-Curve25519, SHA-512, AES-GCM-256"},
    {0x0B03, "RA4b_256", "RSA-OAEP, ECDHE-Curve448, SHA-512, AES-GCM-256"},
    {0x0204, "RA4ne_128", "RSA-OAEP, ECDHE-Curve25519, SHA-256, AES-GCM-128/NULL-HMAC-SHA1"},
    {0x0402, "RA4-PSK-Only_128", "ECDHE-Curve25519, PSK, SHA-256, AES-GCM-128"},
    {0x0403, "RA4-PSK-Only_256", "ECDHE-Curve25519, PSK, SHA-512, AES-GCM-256"},
    {0x0C03, "RA4b-PSK-Only_256", "ECDHE-Curve448, PSK, SHA-512, AES-GCM-256"},
    {0x0602, "RA4-PSK_128", "RSA-OAEP, ECDHE-Curve25519, PSK, SHA-256, AES-GCM-128"},
    {0x0703, "RA4-PSK_256", "RSA-OAEP, ECDHE-Curve25519, PSK, SHA-512, AES-GCM-256"},
    {0x0F03, "RA4b-PSK_256", "RSA-OAEP, ECDHE-Curve448, PSK, SHA-512, AES-GCM-256"},
    {0x0001, "Null", "NULL key exchange, NULL encryption"},
};

const SuiteRow* findSuite(uint32_t id) {
  for (const SuiteRow& row : kSuites)
    if (row.id == id) return &row;
  return nullptr;
}

plat::String unknown(uint32_t id) { return plat::strFormat("[unknown cipherSuite 0x%04x]", id); }

}  // namespace

plat::String cipherSuiteName(uint32_t id) {
  const SuiteRow* row = findSuite(id);
  return row ? plat::String(row->name) : unknown(id);
}

plat::String cipherSuiteDescription(uint32_t id) {
  const SuiteRow* row = findSuite(id);
  return row ? plat::String(row->description) : unknown(id);
}

uint32_t cipherSuiteNum(const char* name) {
  // Null and unmatched names both give 0, an id no row uses, so callers can test for it.
  if (!name) return 0;
  for (const SuiteRow& row : kSuites)
    if (strcasecmp(row.name, name) == 0) return row.id;
  return 0;
}

// Bulk code 4 falls to the default here although it starts with AES-GCM-128, while
// cipherSuiteStrength counts it as 128. For 0x0204 the low bits are 4, so this gives 0 and the
// strength is 128.
int cipherSuiteGcmKeyBits(uint32_t id) {
  switch (cipherSuiteBulk(id)) {
    case 2:
      return 128;
    case 3:
      return 256;
    default:
      return 0;
  }
}

int cipherSuiteStrength(uint32_t id) {
  switch (cipherSuiteBulk(id)) {
    case 2:
    case 4:
      return 128;
    case 3:
      return 256;
    default:
      return 0;
  }
}

// 0x0303 has low bits 3 and gives 512; the other bulk codes, unknown ones included, give 256.
int cipherSuiteHashBits(uint32_t id) { return cipherSuiteBulk(id) == 3 ? 512 : 256; }

// 0x0602 has bit 0x400 set and gives true; 0x0202 gives false.
bool cipherSuiteUsesPsk(uint32_t id) { return (id & 0x400) != 0; }

bool cipherSuiteUsesCurve448(uint32_t id) { return (id & 0x800) != 0; }

// Tests for the two exceptions only, so an id without a table row counts as having key agreement.
bool cipherSuiteHasKeyAgreement(uint32_t id) { return id != 0x0001 && id != 0x0101; }

plat::String cipherSuiteLevelText(uint32_t id) {
  // This text stays for 0 key bits, which includes bulk code 4.
  const char* textId = "rfb_security_no_encryption";
  int bits = cipherSuiteGcmKeyBits(id);
  if (bits == 256)
    textId = "rfb_security_256_AES";
  else if (bits == 128)
    textId = "rfb_security_128_AES";
  return plat::String(LOC_TEXT(textId));
}

const char* cipherAlgorithmName(uint32_t id, uint32_t index) {
  switch (cipherSuiteBulk(id)) {
    case 1:
      return index == 1 ? "NULL" : "[invalid]";
    case 2:
      return index == 1 ? "AES-GCM-128" : "[invalid]";
    case 3:
      return index == 1 ? "AES-GCM-256" : "[invalid]";
    case 4:
      // Only this bulk code has a second algorithm: index 2 is "NULL-HMAC-SHA1" for 0x0204 but
      // "[invalid]" for 0x0202.
      if (index == 1) return "AES-GCM-128";
      return index == 2 ? "NULL-HMAC-SHA1" : "[invalid]";
    default:
      return "[unknown]";
  }
}

}  // namespace rfb
