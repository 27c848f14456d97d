#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "ssl/SslCertificate.h"

namespace plat {
class EnumParameter;
class StringParameter;
class LogSrc;
}  // namespace plat

// The one door to a PKCS #11 (Cryptoki 2.x) module the user names in
// Pkcs11Lib: loaded at run time, every call through its function list, every
// failure a Pkcs11Exception. What a token answers is outside input: lengths
// and counts are checked against limits before anything is allocated.
namespace pubKey {

plat::StringParameter& pkcs11LibParam();
// "Auto", "Yes" or "No".
plat::EnumParameter& pkcs11LoginParam();
plat::LogSrc& pkcs11Log();
plat::LogSrc& pkcs11StoreLog();

// The standard name of a return value without "CKR_", or "unknown".
const char* pkcs11ReturnName(CK_RV rv);
// The names of the set bits of a token's flags, "<none>" for none.
plat::String tokenFlagNames(CK_FLAGS flags);

// A call failed: "<what>: <name> (<value>)".
class Pkcs11Exception : public plat::Exception {
 public:
  Pkcs11Exception(const char* what, CK_RV rv);
  ~Pkcs11Exception() override;
  CK_RV rv() const { return rv_; }

 private:
  CK_RV rv_;
};

class Pkcs11Library {
 public:
  // The process's binding: made from `path` at the first successful call
  // (environment references expanded; "PKCS11 path not given" without
  // one), the same binding after that whatever the path. A failed load
  // leaves none, and nothing calls into the module afterwards.
  static Pkcs11Library& get(const char* path = nullptr);
  // A module already in the process (a test's or a fuzzer's), checked and
  // initialised as a loaded one is; the binding get answers from then on.
  static Pkcs11Library& adopt(CK_FUNCTION_LIST* list);
  // For tests: finalises and unloads the binding, so the next get loads again.
  static void reset();

  CK_FUNCTION_LIST* fn() const { return fn_; }
  const char* file() const;

  ~Pkcs11Library();

 private:
  explicit Pkcs11Library(const char* path);
  explicit Pkcs11Library(CK_FUNCTION_LIST* list);
  void start(CK_FUNCTION_LIST* list);
  struct Lib;
  std::unique_ptr<Lib> lib_;
  CK_FUNCTION_LIST* fn_ = nullptr;
};

// A read-only session on a slot, open until close.
class Pkcs11Session {
 public:
  explicit Pkcs11Session(CK_SLOT_ID slot);
  ~Pkcs11Session();
  Pkcs11Session(const Pkcs11Session&) = delete;
  Pkcs11Session& operator=(const Pkcs11Session&) = delete;
  // A failing C_CloseSession is logged and the session dropped all the same.
  void close();
  CK_SLOT_ID slot() const { return slot_; }
  CK_SESSION_HANDLE handle() const { return handle_; }

 private:
  CK_SLOT_ID slot_;
  CK_SESSION_HANDLE handle_ = 0;
};

// A search over a session's objects; at most kMaxObjects are walked.
class Pkcs11ObjectSearch {
 public:
  static constexpr int kMaxObjects = 4096;
  Pkcs11ObjectSearch(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attrs, CK_ULONG count);
  ~Pkcs11ObjectSearch();
  Pkcs11ObjectSearch(const Pkcs11ObjectSearch&) = delete;
  Pkcs11ObjectSearch& operator=(const Pkcs11ObjectSearch&) = delete;
  bool next();
  CK_OBJECT_HANDLE current() const { return object_; }

 private:
  CK_SESSION_HANDLE session_;
  CK_OBJECT_HANDLE object_ = 0;
  int found_ = 0;
};

// Several attributes of one object. The template's initial lengths are
// the sizes expected; a token's own lengths above kMaxValue are refused.
class Pkcs11Attributes {
 public:
  static constexpr CK_ULONG kMaxValue = 65536;
  Pkcs11Attributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attrs,
                   CK_ULONG count);
  // The value of the first entry of the type, or null (absent or
  // unavailable); `length` gets its length.
  const uint8_t* find(CK_ATTRIBUTE_TYPE type, CK_ULONG* length) const;
  bool sensitive() const { return sensitive_; }

 private:
  CK_ATTRIBUTE* attrs_;
  CK_ULONG live_;
  std::vector<plat::MBuf> values_;
  bool sensitive_ = false;
};

struct Pkcs11Certificate {
  Pkcs11Certificate(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
  plat::String label;
  plat::MBuf id;
  uint32_t category = 0;
  bool usable = false;
  plat::String fingerprint;
  plat::SharedPtr<ssl::SslCertificate> certificate;
  plat::SharedPtr<crypto::RsaKey> rsa;
  plat::SharedPtr<crypto::EcKey> ec;
};

struct Pkcs11Key {
  Pkcs11Key(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, bool isPrivate);
  plat::String label;
  plat::MBuf id;
  plat::MBuf allowedMechanisms;
  bool sign = true;
  bool alwaysAuthenticate = false;
  bool sensitive = true;
  bool extractable = false;
};

// The slot and token a slot iterator stands on.
struct Pkcs11TokenInfo {
  CK_SLOT_ID slot = 0;
  plat::String slotDescription, tokenLabel, tokenManufacturer, tokenModel, tokenSerial;
  plat::String flagsText;
  bool loginRequired = false, protectedAuthPath = false, userPinInitialized = false,
       userPinLocked = false, userPinToBeChanged = false, tokenInitialized = false,
       userPinFinalTry = false, removable = false;
  int minPinLength = 0, maxPinLength = 0;
};

// The slots that hold a token, fetched once.
class Pkcs11SlotIterator : public Pkcs11TokenInfo {
 public:
  static constexpr CK_ULONG kMaxSlots = 1024;
  bool next();

 private:
  std::vector<CK_SLOT_ID> slots_ = std::vector<CK_SLOT_ID>(12);
  CK_ULONG count_ = 0;
  CK_ULONG index_ = 0;
  bool fetched_ = false;
};

}  // namespace pubKey
