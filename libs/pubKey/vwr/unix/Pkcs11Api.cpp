/*
 * Loads one PKCS #11 module for the whole process and wraps its C calls in objects that release
 * what they opened. Control starts at Pkcs11Library::get with a path, which loads, checks and
 * initialises the module; sessions, searches and attribute reads then reach its function list
 * through fns(). A slot iterator yields the slots holding a token, a session opens one of them, a
 * search walks its objects, and each object handle becomes a certificate or key record. Failing
 * calls throw Pkcs11Exception, except during cleanup, where they are logged. Sessions and searches
 * must end before the library is reset or replaced, because their cleanup calls the current
 * function list.
 */
#include "pubKey/vwr/unix/Pkcs11Api.h"

#include <cstring>
#include <mutex>
#include <string>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "crypto/Sha.h"
#include "plat/BinToHex.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/FlagNames.h"
#include "plat/LogSrc.h"
#include "plat/unix/DynamicLib.h"
#include "ssl/MbedTlsCertificate.h"

namespace pubKey {

namespace {

struct Named {
  CK_ULONG value;
  const char* name;
};

// Turns one token into both the value and its text, so QTM_CKR(OK) becomes { CKR_OK, "OK" } and
// the printed names carry no prefix.
#define QTM_CKR(n) \
  { CKR_##n, #n }
const Named kReturnNames[] = {
    QTM_CKR(OK),
    QTM_CKR(CANCEL),
    QTM_CKR(SLOT_ID_INVALID),
    QTM_CKR(GENERAL_ERROR),
    QTM_CKR(FUNCTION_FAILED),
    QTM_CKR(ARGUMENTS_BAD),
    QTM_CKR(ATTRIBUTE_READ_ONLY),
    QTM_CKR(ATTRIBUTE_SENSITIVE),
    QTM_CKR(ATTRIBUTE_TYPE_INVALID),
    QTM_CKR(ATTRIBUTE_VALUE_INVALID),
    QTM_CKR(DATA_INVALID),
    QTM_CKR(DATA_LEN_RANGE),
    QTM_CKR(DEVICE_ERROR),
    QTM_CKR(DEVICE_MEMORY),
    QTM_CKR(DEVICE_REMOVED),
    QTM_CKR(FUNCTION_NOT_SUPPORTED),
    QTM_CKR(HOST_MEMORY),
    QTM_CKR(KEY_HANDLE_INVALID),
    QTM_CKR(KEY_SIZE_RANGE),
    QTM_CKR(KEY_TYPE_INCONSISTENT),
    QTM_CKR(KEY_NOT_NEEDED),
    QTM_CKR(KEY_CHANGED),
    QTM_CKR(KEY_NEEDED),
    QTM_CKR(KEY_FUNCTION_NOT_PERMITTED),
    QTM_CKR(MECHANISM_INVALID),
    QTM_CKR(MECHANISM_PARAM_INVALID),
    QTM_CKR(NO_EVENT),
    QTM_CKR(OBJECT_HANDLE_INVALID),
    QTM_CKR(OPERATION_ACTIVE),
    QTM_CKR(OPERATION_NOT_INITIALIZED),
    QTM_CKR(PIN_INCORRECT),
    QTM_CKR(PIN_INVALID),
    QTM_CKR(PIN_LEN_RANGE),
    QTM_CKR(PIN_EXPIRED),
    QTM_CKR(PIN_LOCKED),
    QTM_CKR(SESSION_CLOSED),
    QTM_CKR(SESSION_COUNT),
    QTM_CKR(SESSION_HANDLE_INVALID),
    QTM_CKR(SESSION_READ_ONLY),
    QTM_CKR(SESSION_EXISTS),
    QTM_CKR(SESSION_READ_ONLY_EXISTS),
    QTM_CKR(SESSION_READ_WRITE_SO_EXISTS),
    QTM_CKR(SIGNATURE_INVALID),
    QTM_CKR(SIGNATURE_LEN_RANGE),
    QTM_CKR(TEMPLATE_INCOMPLETE),
    QTM_CKR(TEMPLATE_INCONSISTENT),
    QTM_CKR(TOKEN_NOT_PRESENT),
    QTM_CKR(TOKEN_NOT_RECOGNIZED),
    QTM_CKR(TOKEN_WRITE_PROTECTED),
    QTM_CKR(USER_ALREADY_LOGGED_IN),
    QTM_CKR(USER_NOT_LOGGED_IN),
    QTM_CKR(USER_PIN_NOT_INITIALIZED),
    QTM_CKR(USER_TYPE_INVALID),
    QTM_CKR(USER_ANOTHER_ALREADY_LOGGED_IN),
    QTM_CKR(USER_TOO_MANY_TYPES),
    QTM_CKR(BUFFER_TOO_SMALL),
    QTM_CKR(SAVED_STATE_INVALID),
    QTM_CKR(INFORMATION_SENSITIVE),
    QTM_CKR(STATE_UNSAVEABLE),
    QTM_CKR(CRYPTOKI_NOT_INITIALIZED),
    QTM_CKR(CRYPTOKI_ALREADY_INITIALIZED),
    QTM_CKR(FUNCTION_REJECTED),
    QTM_CKR(FUNCTION_CANCELED),
    QTM_CKR(VENDOR_DEFINED),
};
#undef QTM_CKR

// Serves the text form of the flags only; the decisions in Pkcs11SlotIterator::next() test the
// CKF_ constants instead.
const plat::FlagName kTokenFlags[] = {
    {0x1, "RNG"},
    {0x2, "WRITE_PROTECTED"},
    {0x4, "LOGIN_REQUIRED"},
    {0x8, "USER_PIN_INITIALIZED"},
    {0x20, "RESTORE_KEY_NOT_NEEDED"},
    {0x40, "CLOCK_ON_TOKEN"},
    {0x100, "PROTECTED_AUTHENTICATION_PATH"},
    {0x200, "DUAL_CRYPTO_OPERATIONS"},
    {0x400, "TOKEN_INITIALIZED"},
    {0x800, "SECONDARY_AUTHENTICATION"},
    {0x10000, "USER_PIN_COUNT_LOW"},
    {0x20000, "USER_PIN_FINAL_TRY"},
    {0x40000, "USER_PIN_LOCKED"},
    {0x80000, "USER_PIN_TO_BE_CHANGED"},
    {0x100000, "SO_PIN_COUNT_LOW"},
    {0x200000, "SO_PIN_FINAL_TRY"},
    {0x400000, "SO_PIN_LOCKED"},
    {0x800000, "SO_PIN_TO_BE_CHANGED"},
};

// A blank-padded field of fixed width, trimmed at both ends.
plat::String fieldText(const unsigned char* field, size_t width) {
  // The field has no terminating zero, so the width must bound the copy.
  std::string s(reinterpret_cast<const char*>(field), width);
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  // An all-blank field has to leave here, since b would not be a position to cut from. Otherwise
  // both ends are inclusive: "  Card A  " gives b = 2 and a last position of 7, hence 7 - 2 + 1 =
  // 6 characters.
  if (b == std::string::npos) return plat::String("");
  return plat::String(s.substr(b, s.find_last_not_of(ws) - b + 1).c_str());
}

// Takes what Pkcs11Attributes::find() returned, where null means the attribute is absent.
plat::String trimmed(const uint8_t* p, CK_ULONG n) { return p ? fieldText(p, n) : plat::String(); }

// Guards the pointer, not the use of the library: get() returns a reference that outlives the
// lock, so it is good only until the next adopt() or reset().
std::mutex gLock;
Pkcs11Library* gLibrary = nullptr;

// Passes no path, so it counts on an earlier get(path) or adopt() having set the library up.
CK_FUNCTION_LIST* fns() { return Pkcs11Library::get().fn(); }

// `what` is the name of the C function, which the exception puts in front of the return code's
// name.
void check(CK_RV rv, const char* what) {
  if (rv != CKR_OK) throw Pkcs11Exception(what, rv);
}

// For cleanup code, which runs in destructors and so must not throw on a bad return code.
void logFailure(const char* what, CK_RV rv) {
  pkcs11Log().error("%s: %s (%lu)", what, pkcs11ReturnName(rv), static_cast<unsigned long>(rv));
}

}  // namespace

// A static inside the function is built at the first call, which keeps it usable from other static
// initialisers whatever their order.
plat::StringParameter& pkcs11LibParam() {
  static plat::StringParameter param(
      "Pkcs11Lib", "Path to PKCS #11 library to use for authenticating to Tolmar Server", "");
  return param;
}

plat::EnumParameter& pkcs11LoginParam() {
  static const char* const kValues[] = {"Auto", "Yes", "No", nullptr};
  static plat::EnumParameter param(
      "Pkcs11Login",
      "Whether to prompt for a PIN when using a PKCS #11 token (Yes | No | Auto). Some drivers "
      "return ambiguous results, depending on which functions require the PIN, so Auto may not "
      "always work.",
      "Auto", kValues, true);
  return param;
}

plat::LogSrc& pkcs11Log() {
  static plat::LogSrc log("Pkcs11");
  return log;
}

// Slots, tokens, certificates and keys are logged here, while pkcs11Log() takes the module's own
// start and cleanup failures.
plat::LogSrc& pkcs11StoreLog() {
  static plat::LogSrc log("AuthKeyStorePkcs11");
  return log;
}

// Matches exact values, so a vendor's code above CKR_VENDOR_DEFINED comes out as "unknown";
// callers print the number next to it for that reason.
const char* pkcs11ReturnName(CK_RV rv) {
  for (const Named& n : kReturnNames)
    if (n.value == rv) return n.name;
  return "unknown";
}

plat::String tokenFlagNames(CK_FLAGS flags) { return plat::flagNames(kTokenFlags, flags); }

// A missing token while opening a session reads "C_OpenSession: TOKEN_NOT_PRESENT (224)". The code
// is also kept by itself in rv_, so nobody has to parse the text.
Pkcs11Exception::Pkcs11Exception(const char* what, CK_RV rv)
    : plat::Exception(1, "%s: %s (%lu)", what, pkcs11ReturnName(rv),
                      static_cast<unsigned long>(rv)),
      rv_(rv) {}

Pkcs11Exception::~Pkcs11Exception() = default;

// Pkcs11Library

struct Pkcs11Library::Lib {
  // Keeps the module loaded as long as the library object lives, since the function list points
  // into it.
  explicit Lib(const char* path) : dl(path, "C_GetFunctionList", true) {}
  plat::DynamicLib dl;
};

// The path counts only when no library exists yet; later calls get the existing one whatever they
// pass. If the constructor throws, gLibrary stays null and the next call tries again.
Pkcs11Library& Pkcs11Library::get(const char* path) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gLibrary) gLibrary = new Pkcs11Library(path);
  return *gLibrary;
}

// Uses a function list already at hand, with no module loaded from a file. The old library is
// deleted first, so its C_Finalize runs before the new C_Initialize, and the pointer is cleared in
// between because the constructor may throw and would otherwise leave it dangling.
Pkcs11Library& Pkcs11Library::adopt(CK_FUNCTION_LIST* list) {
  std::lock_guard<std::mutex> hold(gLock);
  delete gLibrary;
  gLibrary = nullptr;
  gLibrary = new Pkcs11Library(list);
  return *gLibrary;
}

void Pkcs11Library::reset() {
  std::lock_guard<std::mutex> hold(gLock);
  delete gLibrary;
  gLibrary = nullptr;
}

// Null for a library set up through adopt(), which has no file.
const char* Pkcs11Library::file() const { return lib_ ? lib_->dl.libraryFile() : nullptr; }

Pkcs11Library::Pkcs11Library(CK_FUNCTION_LIST* list) { start(list); }

Pkcs11Library::Pkcs11Library(const char* path) {
  if (!path || !*path) throw plat::Exception("PKCS11 path not given");
  // Environment variables in the setting are resolved first, and the load error below names the
  // expanded path.
  const plat::String expanded = plat::expandEnv(path, nullptr, false, true);
  lib_ = std::make_unique<Lib>(expanded.c_str());
  auto getList = lib_->dl.as<CK_RV (*)(CK_FUNCTION_LIST**)>();
  if (!getList) throw plat::DynamicFnLoadFailed(expanded.c_str(), "C_GetFunctionList");
  CK_FUNCTION_LIST* list = nullptr;
  check(getList(&list), "C_GetFunctionList");
  start(list);
}

// Shared by both constructors. It throws at the first thing that does not fit, and fn_ is set only
// after the module has answered C_GetInfo, so a non-null fn_ means an initialised module.
void Pkcs11Library::start(CK_FUNCTION_LIST* list) {
  if (!list) throw plat::Exception("C_GetFunctionList gave no function list");
  // Any 2.x list is taken, such as 2.40; 3.0 is refused.
  if (list->version.major != 2)
    throw plat::ExceptionFmt("Unsupported PKCS #11 version: %d.%2d", list->version.major,
                             list->version.minor);
  // Every entry point this binding calls; a null one would end the process.
  for (void* f :
       {reinterpret_cast<void*>(list->C_Initialize), reinterpret_cast<void*>(list->C_GetInfo),
        reinterpret_cast<void*>(list->C_Finalize), reinterpret_cast<void*>(list->C_GetSlotList),
        reinterpret_cast<void*>(list->C_GetSlotInfo), reinterpret_cast<void*>(list->C_GetTokenInfo),
        reinterpret_cast<void*>(list->C_OpenSession), reinterpret_cast<void*>(list->C_CloseSession),
        reinterpret_cast<void*>(list->C_FindObjectsInit),
        reinterpret_cast<void*>(list->C_FindObjects),
        reinterpret_cast<void*>(list->C_FindObjectsFinal),
        reinterpret_cast<void*>(list->C_GetAttributeValue)})
    if (!f) throw plat::Exception("The PKCS #11 library's function list is incomplete");
  // A login runs on a thread of its own while the loop may close its
  // session, so the module is asked to lock; one that cannot still serves.
  CK_C_INITIALIZE_ARGS args;
  // Zeroing leaves the mutex callbacks null, which together with CKF_OS_LOCKING_OK tells the
  // module to lock with the operating system's primitives.
  std::memset(&args, 0, sizeof args);
  args.flags = CKF_OS_LOCKING_OK;
  CK_RV init = list->C_Initialize(&args);
  if (init == CKR_CANT_LOCK) init = list->C_Initialize(nullptr);
  // Another part of the process may have initialised the module first.
  if (init != CKR_CRYPTOKI_ALREADY_INITIALIZED) check(init, "C_Initialize");
  CK_INFO info;
  std::memset(&info, 0, sizeof info);
  const CK_RV rv = list->C_GetInfo(&info);
  // The destructor does not run for an object whose constructor throws, so C_Finalize has to be
  // called by hand here.
  if (rv != CKR_OK) {
    list->C_Finalize(nullptr);
    throw Pkcs11Exception("C_GetInfo", rv);
  }
  fn_ = list;
  pkcs11Log().info("Using PKCS #11 library from %s (%d.%2d): %s",
                   fieldText(info.manufacturerID, sizeof info.manufacturerID).c_str(),
                   info.libraryVersion.major, info.libraryVersion.minor,
                   fieldText(info.libraryDescription, sizeof info.libraryDescription).c_str());
}

// The body runs before lib_ is destroyed, so the module is still loaded when C_Finalize is called.
Pkcs11Library::~Pkcs11Library() {
  if (!fn_) return;
  const CK_RV rv = fn_->C_Finalize(nullptr);
  if (rv != CKR_OK) logFailure("C_Finalize", rv);
}

// Pkcs11Session

Pkcs11Session::Pkcs11Session(CK_SLOT_ID slot) : slot_(slot) {
  // Without CKF_RW_SESSION the session is read-only. The two null arguments mean no notification
  // callback.
  check(fns()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle_),
        "C_OpenSession");
}

Pkcs11Session::~Pkcs11Session() { close(); }

// May be called repeatedly: a handle of 0 means nothing is open, so the destructor does nothing
// after an explicit close().
void Pkcs11Session::close() {
  if (!handle_) return;
  const CK_RV rv = fns()->C_CloseSession(handle_);
  // Left open on the token, but this side forgets it.
  if (rv != CKR_OK) logFailure("C_CloseSession", rv);
  handle_ = 0;
}

// Pkcs11ObjectSearch

Pkcs11ObjectSearch::Pkcs11ObjectSearch(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attrs,
                                       CK_ULONG count)
    : session_(session) {
  // A session allows one active search at a time, so this object must be gone before another
  // search starts on the same session. If the call fails, the constructor throws and
  // C_FindObjectsFinal is not called for a search that never began.
  check(fns()->C_FindObjectsInit(session, attrs, count), "C_FindObjectsInit");
}

Pkcs11ObjectSearch::~Pkcs11ObjectSearch() {
  const CK_RV rv = fns()->C_FindObjectsFinal(session_);
  if (rv != CKR_OK) logFailure("C_FindObjectsFinal", rv);
}

// Fetches one handle per call. The kMaxObjects limit ends the walk even if a module keeps
// returning objects; at the end object_ still holds the last one found.
bool Pkcs11ObjectSearch::next() {
  if (found_ >= kMaxObjects) return false;
  CK_OBJECT_HANDLE h = 0;
  CK_ULONG n = 0;
  check(fns()->C_FindObjects(session_, &h, 1, &n), "C_FindObjects");
  if (n != 1) return false;
  object_ = h;
  found_++;
  return true;
}

// Pkcs11Attributes

Pkcs11Attributes::Pkcs11Attributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                   CK_ATTRIBUTE* attrs, CK_ULONG count)
    : attrs_(attrs), live_(count), values_(count) {
  // The caller's lengths are first guesses at the sizes, cut to kMaxValue. The caller's array is
  // written to and kept by pointer, so it must outlive this object, and each pValue points into
  // values_.
  for (CK_ULONG i = 0; i < count; i++) {
    if (attrs[i].ulValueLen > kMaxValue) attrs[i].ulValueLen = kMaxValue;
    values_[i].assign(0, nullptr, int32_t(attrs[i].ulValueLen));
    attrs[i].pValue = values_[i].data();
  }
  CK_FUNCTION_LIST* f = fns();
  CK_RV rv = f->C_GetAttributeValue(session, object, attrs, count);
  // The usual case takes one call: a 1500-byte certificate fits its 4096-byte guess. A longer one
  // continues below, where the lengths are asked for and the values read again.
  if (rv == CKR_OK) return;
  // With these codes the module has still dealt with the other attributes, so the read can go on;
  // other errors concern the whole call.
  auto tolerated = [](CK_RV r) {
    return r == CKR_ATTRIBUTE_SENSITIVE || r == CKR_ATTRIBUTE_TYPE_INVALID ||
           r == CKR_BUFFER_TOO_SMALL;
  };
  if (!tolerated(rv)) throw Pkcs11Exception("C_GetAttributeValue", rv);
  // A null pValue asks for the length alone.
  for (CK_ULONG i = 0; i < count; i++) {
    attrs[i].pValue = nullptr;
    attrs[i].ulValueLen = 0;
  }
  rv = f->C_GetAttributeValue(session, object, attrs, count);
  if (rv == CKR_ATTRIBUTE_SENSITIVE) sensitive_ = true;
  if (rv != CKR_OK && !tolerated(rv)) throw Pkcs11Exception("C_GetAttributeValue", rv);
  // i does not advance after a swap, because the entry moved in has not been looked at yet. With
  // four attributes and the second unavailable, live_ drops to 3, the fourth moves to index 1 and
  // is checked next. Both arrays are swapped alike so that each attribute stays with its buffer.
  for (CK_ULONG i = 0; i < live_;) {
    const CK_ULONG len = attrs[i].ulValueLen;
    if (len != CK_UNAVAILABLE_INFORMATION && len <= kMaxValue) {
      values_[i].assign(0, nullptr, int32_t(len));
      attrs[i].pValue = values_[i].data();
      i++;
      continue;
    }
    // Unavailable, or more than any attribute of ours holds: behind the
    // live ones, reported absent.
    live_--;
    std::swap(attrs[i], attrs[live_]);
    std::swap(values_[i], values_[live_]);
    values_[live_].clear();
    attrs[live_].pValue = nullptr;
    attrs[live_].ulValueLen = CK_UNAVAILABLE_INFORMATION;
  }
  // Only the live attributes are asked for now, so even the codes tolerated above are thrown.
  check(f->C_GetAttributeValue(session, object, attrs, live_), "C_GetAttributeValue");
  for (CK_ULONG i = 0; i < live_; i++)
    if (attrs[i].ulValueLen > CK_ULONG(values_[i].size()))
      throw Pkcs11Exception("C_GetAttributeValue", CKR_BUFFER_TOO_SMALL);
}

// Looks up by type because the constructor may have reordered the array. Null means absent and
// leaves *length untouched; a present but empty value gives a non-null pointer and length 0. The
// pointer is valid as long as this object.
const uint8_t* Pkcs11Attributes::find(CK_ATTRIBUTE_TYPE type, CK_ULONG* length) const {
  for (CK_ULONG i = 0; i < live_; i++) {
    if (attrs_[i].type != type) continue;
    const CK_ULONG n = attrs_[i].ulValueLen;
    if (n == CK_UNAVAILABLE_INFORMATION) return nullptr;
    *length = n;
    // An empty value is there all the same.
    static const uint8_t kEmpty = 0;
    return n ? static_cast<const uint8_t*>(attrs_[i].pValue) : &kEmpty;
  }
  return nullptr;
}

// Pkcs11Certificate

Pkcs11Certificate::Pkcs11Certificate(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  // The numbers are starting buffer sizes, not limits; Pkcs11Attributes reads longer values again.
  CK_ATTRIBUTE attrs[] = {{CKA_LABEL, nullptr, 256},
                          {CKA_CERTIFICATE_CATEGORY, nullptr, 8},
                          {CKA_ID, nullptr, 256},
                          {CKA_VALUE, nullptr, 4096}};
  Pkcs11Attributes a(session, object, attrs, 4);
  CK_ULONG n = 0;
  const uint8_t* labelBytes = a.find(CKA_LABEL, &n);
  label = trimmed(labelBytes, n);
  if (const uint8_t* p = a.find(CKA_ID, &n)) id.assign(int32_t(n), p);
  // A value of another width than CK_ULONG is ignored, and category keeps its default.
  if (const uint8_t* p = a.find(CKA_CERTIFICATE_CATEGORY, &n); p && n == sizeof(CK_ULONG))
    category = uint32_t(*reinterpret_cast<const CK_ULONG*>(p));
  CK_ULONG valueLength = 0;
  const uint8_t* value = a.find(CKA_VALUE, &valueLength);
  // The 160-bit digest covers the raw certificate bytes and is taken before parsing, so the log
  // can identify a certificate that turns out to be unsupported.
  if (value) {
    crypto::Sha sha(160, true);
    sha.update(valueLength, value);
    uint8_t digest[20];
    sha.final(digest, sizeof digest);
    fingerprint = plat::binToHex(sizeof digest, digest);
  }
  pkcs11StoreLog().debug("  Certificate: %s (category=%d, id=%s, fingerprint=%s)", label.c_str(),
                         int(category), plat::binToHex(size_t(id.size()), id.data()).c_str(),
                         fingerprint.c_str());
  if (value) {
    // One certificate that cannot be parsed must not end the listing: it is logged and cleared,
    // which makes usable false below. A key that is neither RSA nor EC leaves both rsa and ec null
    // without throwing.
    try {
      certificate = ssl::MbedTlsCertificate::fromDer(int64_t(valueLength), value);
      if (certificate->keyType() == ssl::SslCertificate::kRsa)
        rsa = plat::SharedPtr<crypto::RsaKey>(certificate->rsaPublicKey().release());
      else if (certificate->keyType() == ssl::SslCertificate::kEc)
        ec = plat::SharedPtr<crypto::EcKey>(certificate->ecPublicKey().release());
    } catch (const plat::Exception& e) {
      pkcs11StoreLog().debug("    (unsupported: %s)", e.msg());
      certificate = {};
    }
  }
  // The label must be present but may be empty. Categories 0 (unspecified) and 1 (token user)
  // pass, 2 (authority) does not. A certificate limited to server authentication fails the last
  // test, one without extended key usage passes it.
  usable = !a.sensitive() && labelBytes && certificate.get() && category <= 1 &&
           (!certificate->hasExtKeyUsage() || certificate->hasExtKeyUsage(ssl::oidClientAuth));
}

// Pkcs11Key

Pkcs11Key::Pkcs11Key(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, bool isPrivate) {
  // Order matters: a public key reads just the first two entries, so attributes for private keys
  // must follow them, and the count of 7 below must grow with the list.
  CK_ATTRIBUTE attrs[] = {{CKA_LABEL, nullptr, 256},
                          {CKA_ID, nullptr, 256},
                          {CKA_SIGN, nullptr, 1},
                          {CKA_ALLOWED_MECHANISMS, nullptr, 200},
                          {CKA_SENSITIVE, nullptr, 1},
                          {CKA_EXTRACTABLE, nullptr, 1},
                          {CKA_ALWAYS_AUTHENTICATE, nullptr, 1}};
  Pkcs11Attributes a(session, object, attrs, isPrivate ? 7 : 2);
  CK_ULONG n = 0;
  const uint8_t* p = a.find(CKA_LABEL, &n);
  label = trimmed(p, n);
  if ((p = a.find(CKA_ID, &n))) id.assign(int32_t(n), p);
  std::string detail = std::string("id=") + plat::binToHex(size_t(id.size()), id.data()).c_str();
  if (isPrivate) {
    // The length is in bytes, not in mechanisms: two 8-byte entries give n = 16.
    if ((p = a.find(CKA_ALLOWED_MECHANISMS, &n))) allowedMechanisms.assign(int32_t(n), p);
    // An absent flag, or one not exactly one byte long, leaves the member's default and is logged
    // as DEFAULT. A single byte of 1 gives TRUE, another value FALSE.
    auto flag = [&](CK_ATTRIBUTE_TYPE type, bool& out, const char* name) {
      CK_ULONG len = 0;
      const uint8_t* v = a.find(type, &len);
      const bool counts = v && len == 1;
      if (counts) out = v[0] == CK_TRUE;
      if (name)
        detail += std::string(", ") + name + "=" + (counts ? (out ? "TRUE" : "FALSE") : "DEFAULT");
    };
    flag(CKA_SIGN, sign, "SIGN");
    flag(CKA_EXTRACTABLE, extractable, "EXTRACTABLE");
    flag(CKA_SENSITIVE, sensitive, "SENSITIVE");
    flag(CKA_ALWAYS_AUTHENTICATE, alwaysAuthenticate, nullptr);
    if (alwaysAuthenticate) detail += ", ALWAYS_AUTHENTICATE";
  }
  pkcs11StoreLog().debug("  %s key: %s (%s)", isPrivate ? "Private" : "Public", label.c_str(),
                         detail.c_str());
}

// Pkcs11SlotIterator

bool Pkcs11SlotIterator::next() {
  // The slot list is fetched at the first call and kept, so a token inserted later is not seen by
  // this iterator. CK_TRUE limits it to slots with a token present.
  CK_FUNCTION_LIST* f = fns();
  if (!fetched_) {
    CK_ULONG n = CK_ULONG(slots_.size());
    CK_RV rv = f->C_GetSlotList(CK_TRUE, slots_.data(), &n);
    // On this error n has come back as the number of slots needed, so the list is enlarged once,
    // up to kMaxSlots. If still more tokens appear before the second call, its error is thrown.
    if (rv == CKR_BUFFER_TOO_SMALL && n > slots_.size() && n <= kMaxSlots) {
      slots_.assign(n, 0);
      rv = f->C_GetSlotList(CK_TRUE, slots_.data(), &n);
    }
    check(rv, "C_GetSlotList");
    // Without this a module reporting success with too large a count would let index_ run past the
    // end of slots_.
    if (n > slots_.size()) throw Pkcs11Exception("C_GetSlotList", CKR_BUFFER_TOO_SMALL);
    count_ = n;
    fetched_ = true;
  }
  if (index_ >= count_) return false;
  // Clears the token fields inherited from the previous step, so a throw further down leaves no
  // label or flag of another token behind.
  static_cast<Pkcs11TokenInfo&>(*this) = Pkcs11TokenInfo();
  slot = slots_[index_];
  CK_SLOT_INFO si;
  std::memset(&si, 0, sizeof si);
  check(f->C_GetSlotInfo(slot, &si), "C_GetSlotInfo");
  removable = si.flags & CKF_REMOVABLE_DEVICE;
  slotDescription = fieldText(si.slotDescription, sizeof si.slotDescription);
  const plat::String slotMaker = fieldText(si.manufacturerID, sizeof si.manufacturerID);
  CK_TOKEN_INFO ti;
  std::memset(&ti, 0, sizeof ti);
  check(f->C_GetTokenInfo(slot, &ti), "C_GetTokenInfo");
  tokenLabel = fieldText(ti.label, sizeof ti.label);
  tokenManufacturer = fieldText(ti.manufacturerID, sizeof ti.manufacturerID);
  tokenModel = fieldText(ti.model, sizeof ti.model);
  tokenSerial = fieldText(ti.serialNumber, sizeof ti.serialNumber);
  loginRequired = ti.flags & CKF_LOGIN_REQUIRED;
  protectedAuthPath = ti.flags & CKF_PROTECTED_AUTHENTICATION_PATH;
  userPinInitialized = ti.flags & CKF_USER_PIN_INITIALIZED;
  userPinLocked = ti.flags & CKF_USER_PIN_LOCKED;
  userPinToBeChanged = ti.flags & CKF_USER_PIN_TO_BE_CHANGED;
  tokenInitialized = ti.flags & CKF_TOKEN_INITIALIZED;
  userPinFinalTry = ti.flags & CKF_USER_PIN_FINAL_TRY;
  // Capped before narrowing to int: a module that reports all bits set for "unavailable" gives 256
  // here instead of -1.
  minPinLength = int(std::min<CK_ULONG>(ti.ulMinPinLen, 256));
  maxPinLength = int(std::min<CK_ULONG>(ti.ulMaxPinLen, 256));
  flagsText = tokenFlagNames(ti.flags);
  plat::LogSrc& log = pkcs11StoreLog();
  log.debug("Slot %lu reader: %s (from %s, %s reader with %s token)",
            static_cast<unsigned long>(slot), slotDescription.c_str(), slotMaker.c_str(),
            (si.flags & CKF_HW_SLOT) ? "physical" : "software", removable ? "removable" : "fixed");
  log.debug("Slot %lu token: %s (%s from %s, serial=%s)", static_cast<unsigned long>(slot),
            tokenLabel.c_str(), tokenModel.c_str(), tokenManufacturer.c_str(), tokenSerial.c_str());
  log.debug("Slot %lu flags: %s", static_cast<unsigned long>(slot), flagsText.c_str());
  // Advanced last, so after a throw above the next call reads the same slot again.
  index_++;
  return true;
}

}  // namespace pubKey
