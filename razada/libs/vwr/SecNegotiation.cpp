/*
 * Turns an encryption setting, a transport's properties and the registered factories into ordered
 * lists of what a session may offer. encryptionLevel adjusts the setting for the transport, and
 * both negotiate functions take a level of that kind. They clear their output list, set
 * clientOrder, then append candidates group by group, so the order of the passes is the order of
 * preference. Nothing is kept between calls.
 */
#include "vwr/SecNegotiation.h"

#include <cstdint>
#include <initializer_list>

#include "rfb/CipherSuites.h"
#include "rfb/SecTypes.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CSecTypeFactoryMgr.h"

namespace vwr {

namespace {

bool has(const plat::StringSet& props, const char* name) {
  return props.count(plat::String(name)) != 0;
}

// The member list ends at a 0 entry; a family with no list adds nothing.
void appendFamily(std::vector<uint32_t>& group, const char* family) {
  if (const uint32_t* m = rfb::secTypeFamilyMembers(family))
    for (; *m; m++) group.push_back(*m);
}

// One group in the level's passes: encrypting types first or last, only
// encrypting, or only the strongest.
void addGroup(const rfbsec::CSecTypeFactoryMgr& factories, int level,
              const std::vector<uint32_t>& group, qvutil::SecNums& out) {
  // With only256 set, wantEncrypting plays no part: anything below 256 bits is skipped. The
  // contains check lets a type keep the earliest place it was given.
  auto add = [&](bool wantEncrypting, bool only256) {
    for (uint32_t t : group) {
      const int bits = rfb::secTypeEncryptionBits(t);
      if (only256 ? bits < 256 : (bits != 0) != wantEncrypting) continue;
      if (factories.isRegistered(t) && !out.contains(t)) out.push_back(t);
    }
  };
  switch (level) {
    case kEncServer:
    case kEncPreferOn:
      add(true, false);
      add(false, false);
      break;
    case kEncPreferOff:
      add(false, false);
      add(true, false);
      break;
    case kEncAlwaysOn:
      add(true, false);
      break;
    case kEncAlwaysMaximum:
      add(true, true);
      break;
    default:
      break;
  }
}

}  // namespace

int encryptionLevel(int setting, const plat::StringSet& ioProperties) {
  if (setting < 0 || setting > kEncPreferOff) return setting;
  // With "requiresEnc", kEncPreferOff (4) becomes kEncAlwaysOn (2), while kEncAlwaysMaximum (1)
  // stays, since lowering it would admit weaker types.
  if (has(ioProperties, "requiresEnc") && setting != kEncAlwaysMaximum) return kEncAlwaysOn;
  return setting;
}

void negotiateSecTypes(const rfbsec::CSecTypeFactoryMgr& factories, int level,
                       const plat::StringSet& ioProperties, qvutil::SecNums& types,
                       bool& clientOrder) {
  types.clear();
  // Set ahead of the early return, so the caller gets a defined value with an empty list too.
  clientOrder = level != kEncServer;
  if (level < 0 || level > kEncPreferOff || has(ioProperties, "requiresPsk")) return;

  std::vector<uint32_t> first;
  if (factories.isRegistered(9)) {
    first = {9, 10};
  } else if (factories.isRegistered(3)) {
    first = {3, 4};
  } else {
    appendFamily(first, "SSO");
    appendFamily(first, "SSOne");
    first.push_back(7);
    first.push_back(8);
  }
  // The level's passes run within one group at a time, so what this group adds stays ahead of the
  // whole RA2 group, whatever the level prefers.
  addGroup(factories, level, first, types);
  // The main family follows whichever first group was chosen.
  std::vector<uint32_t> ra2;
  appendFamily(ra2, "RA2");
  appendFamily(ra2, "RA2ne");
  addGroup(factories, level, ra2, types);

  // These types skip the encryption test in addGroup, so the two "always" levels must leave them
  // out here.
  if (level != kEncAlwaysMaximum && level != kEncAlwaysOn)
    for (uint32_t t : {2u, 1u, 30u})
      if (factories.isRegistered(t) && !types.contains(t)) types.push_back(t);
}

void negotiateCipherSuites(const rfbsec::CCipherFactoryMgr& factories, int level,
                           const plat::StringSet& ioProperties, qvutil::SecNums& suites,
                           bool& clientOrder) {
  static constexpr uint32_t kCandidates[] = {0x0602, 0x0202, 0x0F03, 0x0703, 0x0B03, 0x0303,
                                             0x0402, 0x0C03, 0x0403, 0x0101, 0x0204, 0x0001};
  suites.clear();
  clientOrder = level != kEncServer;
  std::vector<int> groups;
  switch (level) {
    case kEncServer:
    case kEncPreferOn:
      groups = {128, 256, 0};
      break;
    case kEncAlwaysMaximum:
      groups = {256};
      break;
    case kEncAlwaysOn:
      groups = {128, 256};
      break;
    case kEncPreferOff:
      groups = {0, 128, 256};
      break;
    default:
      return;
  }
  const bool secure = has(ioProperties, "secureTransport");
  const bool peerVerified = has(ioProperties, "peerIdVerified");
  const bool psk = has(ioProperties, "requiresPsk");
  // Key size outranks the table: at kEncPreferOn the 128-bit suites come first in kCandidates
  // order, then the 256-bit ones, then those with 0 GCM key bits.
  for (int bits : groups) {
    for (uint32_t s : kCandidates) {
      if (rfb::cipherSuiteGcmKeyBits(s) != bits) continue;
      if (!factories.isRegistered(s)) continue;
      // A suite of strength 0 needs a transport that is itself secure; 0x0001 needs a verified
      // peer as well.
      if (!secure && rfb::cipherSuiteStrength(s) == 0) continue;
      if (s == 0x0001 && !peerVerified) continue;
      if (rfb::cipherSuiteUsesPsk(s) != psk) continue;
      suites.push_back(s);
    }
  }
}

}  // namespace vwr
