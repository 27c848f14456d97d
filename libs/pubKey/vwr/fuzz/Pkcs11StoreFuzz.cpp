// The PKCS #11 store over a module whose every answer comes from the input:
// slot counts, object counts, attribute lengths and values (certificate
// bytes among them). The store discovers, searches and lists without
// crashing and without taking more memory than its limits allow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"

namespace {

// The input and the read position are globals because PKCS #11 functions are plain C pointers with
// no context argument to carry them.
const uint8_t* gData;
size_t gSize, gAt;

// Spent input reads as zeros, so every answer below stays defined however short the input is.
uint8_t byte() { return gAt < gSize ? gData[gAt++] : 0; }
// Four bytes, highest first: 00 00 01 00 gives 256, and four bytes of FF give 4294967295.
CK_ULONG word() {
  CK_ULONG v = 0;
  for (int i = 0; i < 4; i++) v = (v << 8) | byte();
  return v;
}

CK_RV ok(void*) { return CKR_OK; }
CK_RV info(CK_INFO* i) {
  std::memset(i, ' ', sizeof *i);
  return CKR_OK;
}
CK_RV slotList(CK_BBOOL, CK_SLOT_ID* slots, CK_ULONG* n) {
  // Any count, and sometimes more than the buffer holds.
  const CK_ULONG want = byte() % 40;
  // The caller's room has to be read before the count overwrites it.
  const CK_ULONG room = *n;
  *n = want;
  // With want 39 and room 10 the count says 39 and no slot is written; an odd byte reports the
  // short buffer, an even one claims success.
  if (slots && want > room) return byte() % 2 ? CKR_BUFFER_TOO_SMALL : CKR_OK;
  for (CK_ULONG i = 0; slots && i < want; i++) slots[i] = i;
  return CKR_OK;
}
CK_RV slotInfo(CK_SLOT_ID, CK_SLOT_INFO* si) {
  std::memset(si, byte(), sizeof *si);
  // A multiple of 8 is an error, and so is spent input, which reads as 0.
  return byte() % 8 ? CKR_OK : CKR_DEVICE_ERROR;
}
CK_RV tokenInfo(CK_SLOT_ID, CK_TOKEN_INFO* ti) {
  std::memset(ti, 'x', sizeof *ti);
  ti->flags = word();
  ti->ulMaxPinLen = word();
  ti->ulMinPinLen = word();
  return CKR_OK;
}
CK_RV openSession(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* h) {
  *h = 1;
  return byte() % 8 ? CKR_OK : CKR_TOKEN_NOT_PRESENT;
}
CK_RV closeSession(CK_SESSION_HANDLE) { return byte() % 4 ? CKR_OK : CKR_DEVICE_ERROR; }
CK_RV findInit(CK_SESSION_HANDLE, CK_ATTRIBUTE*, CK_ULONG) { return CKR_OK; }
// A byte divisible by 3 ends the search. Spent input reads as 0, so no search outlasts the input.
CK_RV find(CK_SESSION_HANDLE, CK_OBJECT_HANDLE* o, CK_ULONG max, CK_ULONG* n) {
  *n = byte() % 3 == 0 ? 0 : 1;
  if (*n && max) o[0] = byte();
  return CKR_OK;
}
CK_RV findFinal(CK_SESSION_HANDLE) { return CKR_OK; }
CK_RV attributes(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE* t, CK_ULONG n) {
  CK_RV rv = CKR_OK;
  for (CK_ULONG i = 0; i < n; i++) {
    const uint8_t mode = byte();
    // One mode in five marks the attribute as unavailable and goes on with the rest, as PKCS #11
    // has it for a partly answered template.
    if (mode % 5 == 0) {
      t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      rv = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    // A length the module claims, honest or not.
    CK_ULONG length = mode % 5 == 1 ? word() : byte();
    // A length query may be told anything up to 32 bits, with no value behind it.
    if (!t[i].pValue) {
      t[i].ulValueLen = length;
      continue;
    }
    // Here the claim is held to the caller's buffer, so the fake module itself never writes past
    // it.
    if (length > t[i].ulValueLen) {
      t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      rv = CKR_BUFFER_TOO_SMALL;
      continue;
    }
    auto* p = static_cast<uint8_t*>(t[i].pValue);
    for (CK_ULONG j = 0; j < length; j++) p[j] = byte();
    t[i].ulValueLen = length;
  }
  // Now and then the call fails although the values have been filled in.
  return byte() % 16 == 0 ? CKR_ATTRIBUTE_SENSITIVE : rv;
}

// Entries not set here stay null, so a further PKCS #11 call made by the store needs its own
// entry.
CK_FUNCTION_LIST makeList() {
  CK_FUNCTION_LIST l;
  std::memset(&l, 0, sizeof l);
  l.version.major = 2;
  l.version.minor = 40;
  l.C_Initialize = ok;
  l.C_Finalize = ok;
  l.C_GetInfo = info;
  l.C_GetSlotList = slotList;
  l.C_GetSlotInfo = slotInfo;
  l.C_GetTokenInfo = tokenInfo;
  l.C_OpenSession = openSession;
  l.C_CloseSession = closeSession;
  l.C_FindObjectsInit = findInit;
  l.C_FindObjects = find;
  l.C_FindObjectsFinal = findFinal;
  l.C_GetAttributeValue = attributes;
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, because the library is handed a pointer to the list and not a list of its own.
  static CK_FUNCTION_LIST list = makeList();
  gData = data;
  gSize = size;
  gAt = 0;
  pubKey::pkcs11LibParam().setParam("fuzz", 100);
  try {
    pubKey::Pkcs11Library::adopt(&list);
  } catch (const plat::Exception&) {
    return 0;
  }
  pubKey::AuthkeyStorePkcs11 store;
  pubKey::KeyHashList offered;
  try {
    store.discoverKeys("user", offered);
  } catch (const plat::Exception&) {
  }
  pubKey::AuthkeyIdentityList found;
  // Outside a try, unlike its neighbours: an exception leaving findIdentities ends the run as a
  // crash. It searches for whatever was offered, even if discovery broke off midway.
  store.findIdentities(offered, found);
  std::vector<pubKey::AuthkeyListEntry> entries;
  try {
    store.listKeys(entries);
  } catch (const plat::Exception&) {
  }
  return 0;
}
