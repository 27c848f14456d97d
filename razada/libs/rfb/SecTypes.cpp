/*
 * Answers questions about security type numbers from two constant tables and a few number ranges.
 * Names and families are looked up in the tables, while key sizes and encryption follow from the
 * number alone, so a new type has to fit both.
 */
#include "rfb/SecTypes.h"

#include <strings.h>

#include "loc/Localize.h"
#include "plat/DString.h"
#include "rfb/RfbStrings.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

struct SecTypeRow {
  uint32_t number;
  const char* name;
};

// Name lookups stop at the first match, so the order is kept as it is.
constexpr SecTypeRow kSecTypes[] = {
    {1, "None"},        {2, "TolmarAuth"},  {5, "RA2_128"},    {13, "RA2r_128"},
    {6, "RA2ne_128"},   {129, "RA2_256"},   {133, "RA2r_256"}, {130, "RA2ne_256"},
    {11, "SSO_128"},    {14, "SSOr_128"},   {12, "SSOne_128"}, {131, "SSO_256"},
    {134, "SSOr_256"},  {132, "SSOne_256"}, {7, "SSPI"},       {8, "SSPIne"},
    {9, "Ticket"},      {10, "Ticketne"},   {3, "S3"},         {4, "S3ne"},
    {15, "KvmMgmt"},    {30, "Ard"},
};

struct FamilyRow {
  const char* name;
  // Room for four members and the closing zero that callers stop at; a fifth member would leave
  // the list without an end.
  uint32_t members[5];
};

// The member order shows through: the list parser appends in this order, for example 13 and 133
// before 5 and 129 for RA2.
constexpr FamilyRow kFamilies[] = {
    {"RA2", {13, 133, 5, 129, 0}}, {"RA2r", {13, 133, 0}},      {"RA2ne", {6, 130, 0}},
    {"SSO", {14, 134, 11, 131, 0}}, {"SSOr", {14, 134, 0}}, {"SSOne", {12, 132, 0}},
};

// Odd numbers count as encrypting, plus the even 14 and 134. The answer means something only
// together with the key size: 1 is odd, but secTypeBits(1) is 0, so its encryption bits are 0 too.
bool encrypts(uint32_t number) { return (number & 1) != 0 || number == 14 || number == 134; }

}  // namespace

plat::String secTypeName(uint32_t number) {
  // A row with a number above 134 would need this bound raised, or its name would never be found.
  // Gaps inside the range, such as 16, fall through to the unknown text.
  if (number >= 1 && number <= 134) {
    for (const SecTypeRow& row : kSecTypes)
      if (row.number == number) return plat::String(row.name);
  }
  plat::DString text;
  text.appendf("[unknown secType %d]", static_cast<int>(number));
  return plat::String(text.c_str());
}

uint32_t secTypeNum(const char* name) {
  if (!name) return 0;
  for (const SecTypeRow& row : kSecTypes)
    if (strcasecmp(row.name, name) == 0) return row.number;
  return 0;
}

int secTypeBits(uint32_t number) {
  if (number >= 3 && number <= 14) return 128;
  if (number >= 129 && number <= 134) return 256;
  return 0;
}

int secTypeEncryptionBits(uint32_t number) { return encrypts(number) ? secTypeBits(number) : 0; }

plat::String secTypeLevelText(uint32_t number) {
  int bits = secTypeEncryptionBits(number);
  const char* id = "rfb_security_no_encryption";
  if (bits >= 256)
    id = "rfb_security_256_AES";
  else if (bits == 128)
    id = "rfb_security_128_AES";
  return plat::String(LOC_TEXT(id));
}

bool secTypeIsRorNeVariant(uint32_t number) {
  switch (number) {
    case 6: case 12: case 13: case 14: case 130: case 132: case 133: case 134:
      return true;
    default:
      return false;
  }
}

const uint32_t* secTypeFamilyMembers(const char* name) {
  if (!name) return nullptr;
  for (const FamilyRow& row : kFamilies)
    if (strcasecmp(row.name, name) == 0) return row.members;
  return nullptr;
}

}  // namespace rfb
