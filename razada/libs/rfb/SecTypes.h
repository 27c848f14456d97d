#pragma once

#include <cstdint>

#include "plat/String.h"

namespace rfb {

// The security types of protocol versions 3 and 4: names, key sizes, level
// texts and families. Shared by the client, the server-side handshake and
// the security-type factories.

// The table name, or "[unknown secType %d]".
plat::String secTypeName(uint32_t number);
// The first type whose name matches ignoring case; 0 for none.
uint32_t secTypeNum(const char* name);
// Nominal key bits: 128 for 3..14, 256 for 129..134, else 0.
int secTypeBits(uint32_t number);
// Key bits of the encryption the type applies; 0 when it does not encrypt.
int secTypeEncryptionBits(uint32_t number);
// The translated level text.
plat::String secTypeLevelText(uint32_t number);
// The types whose names end in "r" or "ne".
bool secTypeIsRorNeVariant(uint32_t number);
// The members of a family named ignoring case, zero-terminated; null for an
// unknown family.
const uint32_t* secTypeFamilyMembers(const char* name);

}  // namespace rfb
