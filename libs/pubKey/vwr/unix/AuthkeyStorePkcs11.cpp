/*
 * Finds certificates and keys on PKCS #11 tokens and signs with them, logging in where needed.
 * discoverKeys, findIdentities and listKeys walk the slots; useIdentity starts a signature. It
 * reuses or opens a session, then goes straight to signPending or first through a dialog, a Login
 * thread, loginReturned and finishLogin. The request under way sits in the pending members, which
 * dropPending clears together. After a signature the session, key handle and mechanisms are kept
 * for the next use, and the key handle holds only together with that session.
 */
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "crypto/Sha.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/Accounts.h"
#include "plat/ConfigParameter.h"
#include "plat/Kicker.h"
#include "plat/LogSrc.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/PubkeyStrings.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"
#include "qvauth/AuthExceptions.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;

// An identity on a token: where it is and what names its key pair.
struct Pkcs11Identity : AuthkeyIdentity {
  // A copy made when the token was searched. finishLogin refreshes its locked and final-try flags
  // after a wrong PIN.
  Pkcs11TokenInfo token;
  plat::String label;
  plat::String username;
  plat::MBuf id;
  AuthPublicKey key;
};

// A certificate record's key when it may serve, with no user name.
bool publicKeyOf(const Pkcs11Certificate& c, AuthPublicKey& key) {
  // Sets one of rsa and ec and leaves the other null, which is how signPending later tells the two
  // kinds apart.
  if (!c.usable) return false;
  if (c.rsa.get())
    key.rsa = c.rsa;
  else if (c.ec.get())
    key.ec = c.ec;
  else
    return false;
  return true;
}

// Every X.509 certificate on the token of the slot.
template <typename F>
void eachCertificate(const Pkcs11TokenInfo& token, F f) {
  Pkcs11Session session(token.slot);
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls},
                          {CKA_CERTIFICATE_TYPE, &type, sizeof type}};
  // PKCS #11 allows one object search at a time in a session. The handles are therefore gathered
  // and the search ended before f runs, so that f may use the session itself.
  std::vector<CK_OBJECT_HANDLE> found;
  {
    Pkcs11ObjectSearch search(session.handle(), query, 2);
    while (search.next()) found.push_back(search.current());
  }
  for (CK_OBJECT_HANDLE h : found) f(session, Pkcs11Certificate(session.handle(), h));
}

bool loginNeeded(const Pkcs11TokenInfo& token) {
  // The setting overrides the token: 1 forces a login, 2 suppresses it, and other values follow
  // the token's own flag.
  switch (pkcs11LoginParam().getInt()) {
    case 1:
      return true;
    case 2:
      return false;
    default:
      return token.loginRequired;
  }
}

// Whether a key object belongs to the identity's certificate: by CKA_ID
// when it has one, else by a label that is not empty.
bool belongsTo(const Pkcs11Key& key, const Pkcs11Identity& id) {
  // An ID settles the matter alone: a key with the same label but another CKA_ID is refused. An
  // empty label matches nothing, or unnamed certificates would pair up with unnamed keys.
  return id.id.size()
             ? key.id == id.id
             : id.label.c_str()[0] && std::strcmp(key.label.c_str(), id.label.c_str()) == 0;
}

// The RSA and EC key objects of the class, each read once, given to `f`
// until it takes one; false when it takes none.
template <typename F>
bool eachKey(Pkcs11Session& session, bool isPrivate, F f) {
  // One search for each key type, RSA first. As soon as f takes a key the remaining objects are
  // not read, which saves round trips to a card.
  for (CK_KEY_TYPE kind : {CKK_RSA, CKK_EC}) {
    CK_OBJECT_CLASS cls = isPrivate ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY;
    CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kind, sizeof kind}};
    std::vector<CK_OBJECT_HANDLE> found;
    {
      Pkcs11ObjectSearch search(session.handle(), query, 2);
      while (search.next()) found.push_back(search.current());
    }
    for (CK_OBJECT_HANDLE h : found)
      if (f(h, std::make_unique<Pkcs11Key>(session.handle(), h, isPrivate))) return true;
  }
  return false;
}

// The first key object of the class that belongs to the identity's
// certificate and that `accept` takes; false when there is none.
template <typename F>
bool findKeyOf(Pkcs11Session& session, const Pkcs11Identity& id, bool isPrivate, F accept) {
  return eachKey(session, isPrivate, [&](CK_OBJECT_HANDLE h, std::unique_ptr<Pkcs11Key> key) {
    // accept sees only keys that belong to the certificate. When it refuses one, the search goes
    // on, so a second key under the same ID still gets its turn.
    return belongsTo(*key, id) && accept(h, *key);
  });
}

// The token's public key objects, read once for all of its identities: on
// a card each read is a round trip.
std::vector<std::unique_ptr<Pkcs11Key>> publicKeys(Pkcs11Session& session) {
  std::vector<std::unique_ptr<Pkcs11Key>> out;
  eachKey(session, false, [&](CK_OBJECT_HANDLE, std::unique_ptr<Pkcs11Key> key) {
    out.push_back(std::move(key));
    // Refusing each key is what makes eachKey go through all of them.
    return false;
  });
  return out;
}

// Signing calls the binding does not check at load; a module without one
// cannot sign rather than crash.
void needFunctions(CK_FUNCTION_LIST* f) {
  // The pointers are cast to one type so that a single loop can test them. useIdentity runs this
  // before it touches a session or the pending members.
  for (void* fn :
       {reinterpret_cast<void*>(f->C_GetSessionInfo), reinterpret_cast<void*>(f->C_Login),
        reinterpret_cast<void*>(f->C_Logout), reinterpret_cast<void*>(f->C_SignInit),
        reinterpret_cast<void*>(f->C_Sign), reinterpret_cast<void*>(f->C_GetMechanismList),
        reinterpret_cast<void*>(f->C_GetMechanismInfo)})
    if (!fn) throw plat::Exception("The PKCS #11 library cannot sign");
}

struct PrivateKey {
  CK_OBJECT_HANDLE handle = 0;
  // The key's own list of mechanisms, as raw CK_MECHANISM_TYPE values. When it is empty,
  // mechanismList asks the token instead.
  plat::MBuf allowed;
  bool alwaysAuthenticate = false;
};

PrivateKey findPrivateKey(Pkcs11Session& session, const Pkcs11Identity& id) {
  PrivateKey out;
  if (!findKeyOf(session, id, true, [&](CK_OBJECT_HANDLE h, const Pkcs11Key& key) {
        // A key that may not sign is passed over and the search continues. What is needed from the
        // key is copied out, because the object lives only for this call.
        if (!key.sign) return false;
        out.handle = h;
        out.allowed.assign(key.allowedMechanisms);
        out.alwaysAuthenticate = key.alwaysAuthenticate;
        return true;
      }))
    throw plat::Exception("Matching private key not found on token");
  return out;
}

// Bounds how much mechanismList allocates on the strength of a count reported by the module.
constexpr CK_ULONG kMaxMechanisms = 4096;

std::vector<CK_MECHANISM_TYPE> mechanismList(const PrivateKey& key, CK_SLOT_ID slot,
                                             const char** source) {
  std::vector<CK_MECHANISM_TYPE> out;
  if (key.allowed.size()) {
    *source = "Key";
    // The size is in bytes, so it is divided by the size of an element; a trailing part of an
    // element is ignored.
    const size_t n = size_t(key.allowed.size()) / sizeof(CK_MECHANISM_TYPE);
    out.resize(n);
    if (n) std::memcpy(out.data(), key.allowed.data(), n * sizeof(CK_MECHANISM_TYPE));
    return out;
  }
  *source = "Token";
  CK_FUNCTION_LIST* f = Pkcs11Library::get().fn();
  // A first guess that spares the usual token a second call. A token with 75 mechanisms answers
  // CKR_BUFFER_TOO_SMALL and sets n to 75, and the call is repeated with room for 75.
  out.resize(60);
  CK_ULONG n = CK_ULONG(out.size());
  CK_RV rv = f->C_GetMechanismList(slot, out.data(), &n);
  if (rv == CKR_BUFFER_TOO_SMALL && n > out.size() && n <= kMaxMechanisms) {
    out.resize(n);
    rv = f->C_GetMechanismList(slot, out.data(), &n);
  }
  if (rv != CKR_OK) throw Pkcs11Exception("C_GetMechanismList", rv);
  // Guards against a module that returns CKR_OK with a count above the buffer: the resize below
  // would add zero entries the token never listed.
  if (n > out.size())
    throw plat::Exception("Internal error: nMechs * sizeof(CK_MECHANISM_TYPE) <= buf.length()");
  out.resize(n);
  return out;
}

bool mechanismUsable(CK_SLOT_ID slot, CK_MECHANISM_TYPE m, bool* hw) {
  CK_MECHANISM_INFO info;
  std::memset(&info, 0, sizeof info);
  // A mechanism the token will not describe counts as unusable, and hw is then left as it was.
  if (Pkcs11Library::get().fn()->C_GetMechanismInfo(slot, m, &info) != CKR_OK) return false;
  if (hw) *hw = info.flags & CKF_HW;
  return info.flags & CKF_SIGN;
}

// The bytes C_Sign gets for the method's data.
void digestInput(Pkcs11Input kind, const plat::MBuf& data, plat::MBuf& out) {
  static const uint8_t kSha256Info[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  static const uint8_t kSha1Info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                      0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  if (kind == Pkcs11Input::kData) {
    out.assign(data);
    return;
  }
  const bool sha1 = kind == Pkcs11Input::kDigestInfoSha1;
  // Bare SHA-256 gives 32 bytes with no prefix. The other two kinds put a prefix before the
  // digest, because CKM_RSA_PKCS pads its input but does not hash or label it: 19 + 32 = 51 bytes
  // for SHA-256 and 15 + 20 = 35 for SHA-1.
  const uint8_t* prefix = kind == Pkcs11Input::kSha256 ? nullptr : sha1 ? kSha1Info : kSha256Info;
  const size_t prefixLen = !prefix ? 0 : sha1 ? sizeof kSha1Info : sizeof kSha256Info;
  crypto::Sha sha(sha1 ? 160 : 256, sha1);
  sha.update(size_t(data.size()), data.data());
  out.assign(0, nullptr, int32_t(prefixLen + sha.digestLen()));
  if (prefixLen) std::memcpy(out.data(), prefix, prefixLen);
  sha.final(out.data() + prefixLen, sha.digestLen());
}

}  // namespace

// What one search of the token found, used again by signPending while slot, ID and label stay the
// same. The handle belongs to the session it was found in, so useIdentity drops this when it opens
// another.
struct AuthkeyStorePkcs11::KeptKey {
  CK_SLOT_ID slot = 0;
  plat::MBuf id;
  plat::String label;
  CK_OBJECT_HANDLE handle = 0;
  bool alwaysAuthenticate = false;
  std::vector<CK_MECHANISM_TYPE> mechanisms;
  // Points to a string literal set by mechanismList, so there is nothing to free.
  const char* source = nullptr;
  std::map<CK_MECHANISM_TYPE, std::pair<bool, bool>> usable;  // signs, on token
};

const char* pkcs11MechanismName(unsigned long mechanism) {
  struct Name {
    CK_MECHANISM_TYPE m;
    const char* name;
  };
// Pairs a constant with its name less the prefix: QTM_CKM(ECDSA) becomes { CKM_ECDSA, "ECDSA" }.
#define QTM_CKM(n) \
  { CKM_##n, #n }
  static const Name kNames[] = {
      QTM_CKM(RSA_PKCS),
      QTM_CKM(RSA_9796),
      QTM_CKM(RSA_X_509),
      QTM_CKM(MD5_RSA_PKCS),
      QTM_CKM(SHA1_RSA_PKCS),
      QTM_CKM(RSA_X9_31),
      QTM_CKM(SHA1_RSA_X9_31),
      QTM_CKM(RSA_PKCS_PSS),
      QTM_CKM(SHA1_RSA_PKCS_PSS),
      QTM_CKM(SHA256_RSA_PKCS),
      QTM_CKM(SHA384_RSA_PKCS),
      QTM_CKM(SHA512_RSA_PKCS),
      QTM_CKM(SHA256_RSA_PKCS_PSS),
      QTM_CKM(SHA384_RSA_PKCS_PSS),
      QTM_CKM(SHA512_RSA_PKCS_PSS),
      QTM_CKM(SHA224_RSA_PKCS),
      QTM_CKM(SHA224_RSA_PKCS_PSS),
      QTM_CKM(DSA),
      QTM_CKM(DSA_SHA1),
      QTM_CKM(ECDSA),
      QTM_CKM(ECDSA_SHA1),
      QTM_CKM(MD5),
      QTM_CKM(SHA_1),
      QTM_CKM(SHA256),
      QTM_CKM(SHA224),
      QTM_CKM(SHA384),
      QTM_CKM(SHA512),
  };
#undef QTM_CKM
  for (const Name& n : kNames)
    if (n.m == mechanism) return n.name;
  return nullptr;
}

namespace {

bool isDigest(CK_MECHANISM_TYPE m) {
  return m == CKM_MD5 || m == CKM_SHA_1 || m == CKM_SHA256 || m == CKM_SHA224 || m == CKM_SHA384 ||
         m == CKM_SHA512;
}

plat::String mechanismNames(const std::vector<unsigned long>& listed, bool digests) {
  std::string out;
  for (unsigned long m : listed) {
    const char* name = pkcs11MechanismName(m);
    // Mechanisms without a name are missing from the logged text only; they stay in the list that
    // the choice is made from.
    if (!name || isDigest(m) != digests) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return plat::String(out.c_str());
}

}  // namespace

// Takes the first mechanism that is listed, is usable and gives a type the other side supports.
// For RSA the order is PSS, then CKM_RSA_PKCS over a digest made here, then the mechanisms that
// hash by themselves. A list of CKM_RSA_PKCS and CKM_SHA256 with types 1 and 2 supported skips
// PSS, as no PSS mechanism is listed, and ends at CKM_RSA_PKCS with type 2.
Pkcs11MechanismChoice choosePkcs11Mechanism(bool rsa, const std::vector<unsigned long>& listed,
                                            const std::function<bool(int32_t)>& supports,
                                            const std::function<bool(unsigned long, bool*)>& usable,
                                            const char* source) {
  plat::LogSrc& log = pkcs11Log();
  auto has = [&](CK_MECHANISM_TYPE m) {
    for (unsigned long l : listed)
      if (l == m) return true;
    return false;
  };
  // Written by usable and read by pick for the log, so pick must directly follow the usable call
  // that succeeded.
  bool hw = false;
  auto pick = [&](CK_MECHANISM_TYPE m, int32_t type, Pkcs11Input input, bool pss) {
    // The name goes to %s unchecked, so a mechanism passed to pick must have an entry in kNames.
    log.debug("Using mechanism %s (%s)", pkcs11MechanismName(m), hw ? "on token" : "in driver");
    return Pkcs11MechanismChoice{m, type, input, pss};
  };
  log.debug("%s supports signature mechanisms: %s", source, mechanismNames(listed, false).c_str());
  if (!rsa) {
    // Type 0 is a placeholder: signPending replaces it with 4, 5 or 6 according to the key's
    // curve.
    if (has(CKM_ECDSA) && usable(CKM_ECDSA, &hw))
      return pick(CKM_ECDSA, 0, Pkcs11Input::kSha256, false);
    throw plat::Exception("No supported PKCS #11 signature mechanism was found");
  }
  log.debug("%s supports hash mechanisms: %s", source, mechanismNames(listed, true).c_str());
  // CKM_SHA256 must be listed too, even where the digest is made here, or both PSS mechanisms are
  // passed over.
  if (supports(1) && has(CKM_SHA256)) {
    if (has(CKM_RSA_PKCS_PSS) && usable(CKM_RSA_PKCS_PSS, &hw))
      return pick(CKM_RSA_PKCS_PSS, 1, Pkcs11Input::kSha256, true);
    if (has(CKM_SHA256_RSA_PKCS_PSS) && usable(CKM_SHA256_RSA_PKCS_PSS, &hw))
      return pick(CKM_SHA256_RSA_PKCS_PSS, 1, Pkcs11Input::kData, true);
  }
  // Type 3, with SHA-1, is the fallback when type 2 is not supported. supports(3) is not asked,
  // neither here nor for CKM_SHA1_RSA_PKCS below.
  if (has(CKM_RSA_PKCS) && usable(CKM_RSA_PKCS, &hw))
    return supports(2) ? pick(CKM_RSA_PKCS, 2, Pkcs11Input::kDigestInfoSha256, false)
                       : pick(CKM_RSA_PKCS, 3, Pkcs11Input::kDigestInfoSha1, false);
  if (supports(2) && has(CKM_SHA256_RSA_PKCS) && usable(CKM_SHA256_RSA_PKCS, &hw))
    return pick(CKM_SHA256_RSA_PKCS, 2, Pkcs11Input::kData, false);
  if (has(CKM_SHA1_RSA_PKCS) && usable(CKM_SHA1_RSA_PKCS, &hw))
    return pick(CKM_SHA1_RSA_PKCS, 3, Pkcs11Input::kData, false);
  throw plat::Exception("No supported PKCS #11 signature mechanism was found");
}

// A C_Login on a thread of its own: a token may take its time, and a
// reader's pad waits for the person, neither of which may stop the loop.
// The thread owns what it shares with the loop, so a login given up (its
// session closed, the store gone) returns into nothing.
class AuthkeyStorePkcs11::Login : private plat::Kickee {
 public:
  // Without a PIN (pad) the reader collects it.
  Login(AuthkeyStorePkcs11* store, CK_SESSION_HANDLE session, plat::SecureString pin, bool pad)
      : store_(store), kicker_(this), shared_(std::make_shared<Shared>()) {
    // Set before the thread starts, so the mutex is not needed yet.
    shared_->kicker = &kicker_;
    shared_->pin = std::move(pin);
    CK_FUNCTION_LIST* f = Pkcs11Library::get().fn();
    // The thread copies the shared pointer and does not capture this, so the Login can be
    // destroyed while C_Login is still blocked. Being detached, it is not waited for.
    std::thread([shared = shared_, f, session, pad] {
      CK_UTF8CHAR* pin = nullptr;
      CK_ULONG length = 0;
      if (!pad) {
        pin = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(shared->pin.c_str()));
        length = CK_ULONG(shared->pin.length());
      }
      // Called without the mutex. The loop's thread takes that mutex in kicked and in the
      // destructor, and would otherwise be held up for as long as the token or the person takes.
      const CK_RV rv = f->C_Login(session, CKU_USER, pin, length);
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->rv = rv;
      shared->done = true;
      // Kept only for a key that asks for it again at its signature.
      if (rv != CKR_OK || !shared->kicker) shared->pin.reset();
      // Kicked with the lock held, so the destructor cannot take the kicker away between the test
      // and the call.
      if (shared->kicker) shared->kicker->kick();
    }).detach();
  }
  ~Login() override {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->kicker = nullptr;
    // While the login is not done, C_Login may still be reading the PIN's buffer. The thread then
    // resets it itself, since it finds the kicker gone.
    if (shared_->done) shared_->pin.reset();
  }

 private:
  struct Shared {
    std::mutex mutex;
    plat::Kicker* kicker = nullptr;
    bool done = false;
    CK_RV rv = CKR_OK;
    plat::SecureString pin;
  };
  void kicked(plat::Kicker*) override {
    CK_RV rv;
    plat::SecureString pin;
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      if (!shared_->done) return;
      rv = shared_->rv;
      // Moved out under the lock, which ends with this block: loginReturned goes on to dialogs,
      // callbacks and signing, none of which should run with the mutex held.
      pin = std::move(shared_->pin);
    }
    store_->loginReturned(rv, std::move(pin));
  }

  AuthkeyStorePkcs11* store_;
  plat::Kicker kicker_;
  std::shared_ptr<Shared> shared_;
};

AuthkeyStorePkcs11::AuthkeyStorePkcs11(vwr::CSession* session)
    : session_(session), path_(pkcs11LibParam().getValueStr()) {}

// Login holds a bare pointer to the store, so a login still running must be cut off before the
// members go.
AuthkeyStorePkcs11::~AuthkeyStorePkcs11() { dropPending(); }

void AuthkeyStorePkcs11::discoverKeys(const char* username, KeyHashList& keys) {
  if (!path_.c_str()[0]) return;
  try {
    Pkcs11Library::get(path_.c_str());
  } catch (const plat::DynamicFnLoadFailed&) {
    throw plat::Exception(LOC_TEXT("pubKey_pkcs11_bad_lib"));
  }
  plat::LogSrc& log = pkcs11StoreLog();
  Pkcs11SlotIterator slots;
  for (;;) {
    try {
      if (!slots.next()) break;
    } catch (const plat::Exception& e) {
      // A failure to reach the next slot ends the walk but keeps the keys found so far. Further
      // down, a failing certificate costs only itself, and a failing token only the rest of its
      // certificates.
      log.debug("Exception loading next card: %s", e.msg());
      break;
    }
    const Pkcs11TokenInfo token = slots;
    if (!token.tokenInitialized) {
      log.debug("Not using card %s: Not initialised", token.tokenLabel.c_str());
      continue;
    }
    try {
      eachCertificate(token, [&](Pkcs11Session&, const Pkcs11Certificate& c) {
        const plat::String name =
            plat::strFormat("%s - %s", token.tokenLabel.c_str(), c.label.c_str());
        try {
          AuthPublicKey key;
          if (!publicKeyOf(c, key)) {
            log.debug("Not using cert %s: Missing key", name.c_str());
            return;
          }
          const plat::String user = usernameFromCertificate(*c.certificate, username);
          if (user.isNull()) {
            log.debug("Not using cert %s: No username", name.c_str());
            return;
          }
          addKeyHashes(key, keys, user.c_str(), c.fingerprint.c_str());
        } catch (const plat::Exception& e) {
          log.debug("Exception loading cert %s: %s", name.c_str(), e.msg());
        }
      });
    } catch (const plat::Exception& e) {
      log.debug("Exception loading certs from card %s: %s", token.tokenLabel.c_str(), e.msg());
    }
  }
}

void AuthkeyStorePkcs11::findIdentities(const KeyHashList& requested, AuthkeyIdentityList& out) {
  if (!path_.c_str()[0]) return;
  plat::LogSrc& log = pkcs11StoreLog();
  try {
    Pkcs11Library::get(path_.c_str());
  } catch (const plat::Exception& e) {
    log.debug("Exception initialising PKCS11 lib: %s", e.msg());
    return;
  }
  Pkcs11SlotIterator slots;
  for (;;) {
    try {
      if (!slots.next()) break;
    } catch (const plat::Exception&) {
      break;
    }
    const Pkcs11TokenInfo token = slots;
    if (!token.tokenInitialized) continue;
    if (loginNeeded(token)) {
      // A token whose PIN cannot be used now is left out before it is searched, so it is not
      // offered only to fail at the login. The first reason that applies is the one logged.
      const char* why = !token.userPinInitialized  ? "PIN not initialised"
                        : token.userPinLocked      ? "PIN has been locked"
                        : token.userPinToBeChanged ? "PIN change required"
                                                   : nullptr;
      if (why) {
        pkcs11Log().error("Skipping token, %s", why);
        continue;
      }
    }
    try {
      std::vector<std::unique_ptr<Pkcs11Identity>> matched;
      eachCertificate(token, [&](Pkcs11Session& session, const Pkcs11Certificate& c) {
        AuthPublicKey key;
        if (!publicKeyOf(c, key)) return;
        KeyHashList own;
        addKeyHashes(key, own, nullptr, nullptr);
        // The first request that fits gives the user name, and the return then ends this
        // certificate, so it yields at most one identity however many requests name it.
        for (const KeyHashPtr& r : requested) {
          for (const KeyHashPtr& o : own) {
            if (!o->sameKey(*r)) continue;
            auto id = std::make_unique<Pkcs11Identity>();
            id->token = token;
            id->label = c.label;
            id->username = r->username;
            id->id.assign(c.id);
            id->certificate = c.certificate;
            id->key = key;
            id->key.username = r->username;
            matched.push_back(std::move(id));
            return;
          }
        }
        (void)session;
      });
      // The key objects are read only from a token that had a match, sparing the others those
      // round trips.
      if (matched.empty()) continue;
      Pkcs11Session session(token.slot);
      const std::vector<std::unique_ptr<Pkcs11Key>> halves = publicKeys(session);
      for (auto& id : matched) {
        // Private key objects can be hidden until login, so a public key object with the same ID
        // or label stands in as the sign that the pair is on the token. A certificate without one
        // is not offered.
        if (std::none_of(halves.begin(), halves.end(),
                         [&](const std::unique_ptr<Pkcs11Key>& k) { return belongsTo(*k, *id); }))
          continue;
        const plat::String display = ssl::SslCertificate::displayName(
            id->certificate->subjectAttributes(), &id->certificate->altNames());
        loc::FmtArgs args(display.c_str(), id->username.c_str(), token.slotDescription.c_str());
        loc::formatArgs(id->name, LOC_RAW("pubKey_choicedlg_usernamefromtokenid"), args.head());
        id->store = this;
        out.emplace_back(id.release());
      }
    } catch (const plat::Exception& e) {
      log.debug("Exception searching for certs from card %s: %s", token.tokenLabel.c_str(),
                e.msg());
    }
  }
}

void AuthkeyStorePkcs11::listKeys(std::vector<AuthkeyListEntry>& entries) {
  // Read anew here, whereas the other methods use the path fixed at construction. Failures to load
  // the library or to step through the slots reach the caller; only those of a single token are
  // swallowed.
  const plat::String path = pkcs11LibParam().getValueStr();
  if (!path.c_str()[0]) return;
  Pkcs11Library::get(path.c_str());
  const plat::String login = os::getUserName(false);
  Pkcs11SlotIterator slots;
  while (slots.next()) {
    const Pkcs11TokenInfo token = slots;
    if (!token.tokenInitialized) continue;
    try {
      eachCertificate(token, [&](Pkcs11Session&, const Pkcs11Certificate& c) {
        AuthPublicKey key;
        if (!publicKeyOf(c, key)) return;
        key.username = usernameFromCertificate(*c.certificate, login.c_str());
        entries.emplace_back(key, nullptr, token.removable);
      });
    } catch (const plat::Exception&) {
    }
  }
}

void AuthkeyStorePkcs11::cancel() {
  // Both dialogs are set aside rather than destroyed on the spot. The callback is dropped unheard,
  // unlike a cancel in a dialog, which reports a declined signature.
  retiredDlg_ = std::move(pinDlg_);
  retiredPad_ = std::move(padDlg_);
  dropPending();
}

// Also works with nothing pending, which is why useIdentity can call it just before it fills the
// members anew.
void AuthkeyStorePkcs11::dropPending() {
  // Closing the session ends a login still running on it where the module
  // can; whatever it returns later is thrown away with the login.
  if (pendingSession_) pendingSession_->close();
  login_.reset();
  pendingSession_.reset();
  pendingIdentity_ = AuthkeyIdentityPtr();
  pendingCallback_ = nullptr;
  pendingPerSignature_ = false;
  contextPin_.reset();
}

void AuthkeyStorePkcs11::useIdentity(AuthkeyIdentityPtr identity, PubkeyPromptCallback* callback) {
  auto* id = dynamic_cast<Pkcs11Identity*>(identity.get());
  if (!id) throw plat::Exception("Not an identity of a PKCS #11 token");
  CK_FUNCTION_LIST* f = Pkcs11Library::get(path_.c_str()).fn();
  needFunctions(f);
  retiredDlg_.reset();
  CK_SESSION_INFO info;
  std::memset(&info, 0, sizeof info);
  std::unique_ptr<Pkcs11Session> session;
  bool perSignature = false;
  // C_GetSessionInfo is the test of whether the kept session still lives: after a card is pulled
  // it fails, and a new session is opened below. Another slot rules the kept session out as well.
  if (keptSession_ && keptSession_->slot() == id->token.slot &&
      f->C_GetSessionInfo(keptSession_->handle(), &info) == CKR_OK) {
    session = std::move(keptSession_);
    perSignature = keptPerSignature_;
  } else {
    // Object handles are good only for the session that found them, so the kept key goes with the
    // old session.
    keptKey_.reset();
    session = std::make_unique<Pkcs11Session>(id->token.slot);
    const CK_RV rv = f->C_GetSessionInfo(session->handle(), &info);
    if (rv != CKR_OK) throw Pkcs11Exception("C_GetSessionInfo", rv);
  }
  keptSession_.reset();
  keptPerSignature_ = false;

  // A read-only public session is one where nobody is logged in. A kept session that is still
  // logged in has another state and goes on without a PIN.
  const bool login = loginNeeded(id->token) && info.state == CKS_RO_PUBLIC_SESSION;
  // During a reconnection nobody is asked for a PIN, so a request that would need one fails as an
  // authentication failure before a dialog appears. A key that wants its PIN for each signature
  // counts as such even when the session is logged in.
  if ((login || perSignature) && reconnection_ && reconnection_()) {
    if (perSignature)
      pkcs11Log().debug("Key cannot be used for reconnection (ALWAYS_AUTHENTICATE set)");
    session->close();
    throw qvauth::AuthFailure(LOC_TEXT("pubKey_local_change"));
  }

  // Ends an earlier request before this one takes its place. It comes after the session checks, so
  // a failure there leaves the earlier request standing.
  dropPending();
  pendingCallback_ = callback;
  pendingIdentity_ = identity;
  pendingSession_ = std::move(session);
  pendingPerSignature_ = perSignature;
  if (!login) {
    signPending();
    return;
  }
  plat::String display;
  {
    loc::FmtArgs args(id->token.tokenLabel.c_str(), id->label.c_str());
    loc::formatArgs(display, LOC_RAW("pubKey_dlg_card_name_fmt"), args.head());
  }
  // The PIN is typed at the reader and does not pass through this process. Only the notice is
  // shown here, and padShown starts the login.
  if (id->token.protectedAuthPath) {
    // The reader's keypad: C_Login starts once the notice is on screen, and
    // the notice's Cancel closes the session of a login that never returns.
    if (padDlg_) retiredPad_ = std::move(padDlg_);
    try {
      padDlg_ = createAuthkeyPadDlg(session_, this);
    } catch (const plat::Exception&) {
      dropPending();
      throw;
    }
    padDlg_->show(display.c_str(), id->token.slotDescription.c_str());
    return;
  }
  retiredDlg_ = std::move(pinDlg_);
  pinDlg_ = createAuthkeyPinDlg(session_, this, 1);
  if (id->token.userPinFinalTry) pinDlg_->showFinalAttempt();
  pinDlg_->setPinLength(id->token.minPinLength, id->token.maxPinLength);
  pinDlg_->show(display.c_str(), nullptr, id->token.slotDescription.c_str());
}

void AuthkeyStorePkcs11::pinEntered(bool ok, const char* pin) {
  // A second answer is ignored while a login runs. After a wrong PIN login_ is empty again and the
  // session is still pending, so the same dialog can start another.
  if (!pendingSession_ || login_) return;
  if (!ok) {
    // CKR_OK together with false stands for a cancel, as no login was tried.
    finishLogin(false, CKR_OK);
    return;
  }
  login_ = std::make_unique<Login>(this, pendingSession_->handle(),
                                   plat::SecureString(plat::String(pin ? pin : "")), false);
}

void AuthkeyStorePkcs11::padShown() {
  if (!pendingSession_ || login_ || !padDlg_) return;
  login_ = std::make_unique<Login>(this, pendingSession_->handle(), plat::SecureString(), true);
}

void AuthkeyStorePkcs11::padCancelled() {
  // A login that has returned takes the notice away, so a Cancel arriving later finds none and
  // does nothing.
  if (!padDlg_) return;
  retiredPad_ = std::move(padDlg_);
  // Closing the session ends a pad login that might never return.
  finishLogin(false, CKR_OK);
}

void AuthkeyStorePkcs11::loginReturned(unsigned long rv, plat::SecureString pin) {
  // This login is on the stack (its kicker's callback): it goes when the
  // next login returns, or with the store.
  retiredLogin_ = std::move(login_);
  // Empty after a failed login or one at the reader's pad. signPending uses it for a key that
  // wants the PIN again and clears it otherwise.
  contextPin_ = std::move(pin);
  padDlg_.reset();
  finishLogin(true, rv);
}

// Sorts the outcome of a login or a cancel. A wrong PIN with the dialog open keeps the request for
// another try, other errors end it, a cancel reports a declined signature, and success goes on to
// signPending. The error code is tested before ok, so a cancel has to come with CKR_OK.
void AuthkeyStorePkcs11::finishLogin(bool ok, unsigned long code) {
  const CK_RV rv = code;
  if (rv == CKR_PIN_INCORRECT) {
    if (!pinDlg_) {
      // The reader's pad: nothing here can ask again.
      dropPending();
      const plat::Exception e(LOC_TEXT("pubKey_dlg_incorrect_pin"));
      // onError_ returning true means the error was dealt with; otherwise it is thrown to the
      // caller.
      if (!onError_ || !onError_(e)) throw e;
      return;
    }
    auto* id = static_cast<Pkcs11Identity*>(pendingIdentity_.get());
    CK_TOKEN_INFO ti;
    std::memset(&ti, 0, sizeof ti);
    // Asked again because the failed try may have changed the flags. They decide the message
    // below: locked, one try left, or plainly wrong. If the query fails, the flags read earlier
    // are used.
    const CK_RV info = Pkcs11Library::get().fn()->C_GetTokenInfo(id->token.slot, &ti);
    if (info == CKR_OK) {
      id->token.userPinLocked = ti.flags & CKF_USER_PIN_LOCKED;
      id->token.userPinFinalTry = ti.flags & CKF_USER_PIN_FINAL_TRY;
      id->token.flagsText = tokenFlagNames(ti.flags);
      pkcs11Log().debug("Slot %lu token: %s", static_cast<unsigned long>(id->token.slot),
                        id->token.flagsText.c_str());
    } else {
      pkcs11Log().error("Could not load token info: %s",
                        Pkcs11Exception("C_GetTokenInfo", info).msg());
    }
    if (id->token.userPinLocked) {
      pinDlg_->showError(LOC_TEXT("pubKey_dlg_incorrect_pin_locked"), true);
    } else if (id->token.userPinFinalTry) {
      const plat::String incorrect(LOC_TEXT("pubKey_dlg_incorrect_pin"));
      const plat::String text =
          plat::strFormat("%s %s", incorrect.c_str(), LOC_TEXT("pubKey_dlg_card_final"));
      pinDlg_->showError(text.c_str(), false);
    } else {
      pinDlg_->showError(LOC_TEXT("pubKey_dlg_incorrect_pin"), false);
    }
    return;
  }
  if (rv != CKR_OK) {
    // The dialog may be the caller: it goes at the next operation.
    retiredDlg_ = std::move(pinDlg_);
    dropPending();
    const Pkcs11Exception e("Failed to log in to token. C_Login", rv);
    if (!onError_ || !onError_(e)) throw e;
    return;
  }
  if (!ok) {
    // Copied first, because dropPending clears the member. The callback then runs with nothing
    // pending and may start a new request.
    PubkeyPromptCallback* callback = pendingCallback_;
    dropPending();
    if (callback) callback->signatureReady(nullptr, -1, plat::MBuf());
    return;
  }
  retiredDlg_ = std::move(pinDlg_);
  signPending();
}

void AuthkeyStorePkcs11::signPending() {
  // The request is moved into locals before anything else, so a callback that starts another one
  // does not find or overwrite this one.
  std::unique_ptr<Pkcs11Session> session = std::move(pendingSession_);
  PubkeyPromptCallback* callback = pendingCallback_;
  AuthkeyIdentityPtr identity = pendingIdentity_;
  plat::SecureString pin = std::move(contextPin_);
  pendingCallback_ = nullptr;
  pendingIdentity_ = AuthkeyIdentityPtr();
  pendingPerSignature_ = false;
  if (!callback || !session) throw plat::Exception("Internal error: nothing pending to sign");
  auto* id = static_cast<Pkcs11Identity*>(identity.get());
  try {
    CK_FUNCTION_LIST* f = Pkcs11Library::get().fn();
    // The key's handle and the mechanisms hold while the session is kept:
    // a reconnection signs without searching the token again.
    if (!keptKey_ || keptKey_->slot != id->token.slot || !(keptKey_->id == id->id) ||
        std::strcmp(keptKey_->label.c_str(), id->label.c_str()) != 0) {
      keptKey_.reset();
      const PrivateKey found = findPrivateKey(*session, *id);
      auto k = std::make_unique<KeptKey>();
      k->slot = id->token.slot;
      k->id.assign(id->id);
      k->label = id->label;
      k->handle = found.handle;
      k->alwaysAuthenticate = found.alwaysAuthenticate;
      // source is filled along with the list, so that a later use of the kept key still logs
      // whether the key or the token named the mechanisms.
      k->mechanisms = mechanismList(found, id->token.slot, &k->source);
      keptKey_ = std::move(k);
    }
    KeptKey& key = *keptKey_;
    const AuthPublicKey& pub = id->key;
    plat::MBuf data;
    callback->dataToSign(id->username.c_str(), data);
    const Pkcs11MechanismChoice choice = choosePkcs11Mechanism(
        pub.rsa.get() != nullptr, key.mechanisms,
        [&](int32_t t) { return callback->isSignatureTypeSupported(t); },
        [&](unsigned long m, bool* hw) {
          // Each mechanism is looked up on the token once and then answered from the map, failures
          // included, for as long as the key is kept.
          auto it = key.usable.find(m);
          if (it == key.usable.end()) {
            bool onToken = false;
            const bool ok = mechanismUsable(id->token.slot, m, &onToken);
            it = key.usable.emplace(m, std::make_pair(ok, onToken)).first;
          }
          if (hw) *hw = it->second.second;
          return it->second.first;
        },
        key.source);
    plat::MBuf input;
    size_t sigLength = 0;
    int32_t type = choice.type;
    if (pub.rsa.get()) {
      // A PKCS #1 or PSS signature is as long as the modulus: 256 bytes for a 2048-bit key. An
      // ECDSA one is r and s side by side, so 64 bytes on P-256 and 132 on P-521.
      sigLength = size_t(pub.rsa->byteLength());
      digestInput(choice.input, data, input);
    } else {
      const int width = ecdsaWidth(pub.ec->curve());
      if (!width) throw plat::Exception("Unsupported curve");
      type = pub.ec->curve() == crypto::kCurveP256   ? 4
             : pub.ec->curve() == crypto::kCurveP384 ? 5
                                                     : 6;
      sigLength = size_t(2 * width);
      digestInput(Pkcs11Input::kSha256, data, input);
    }
    // The salt is 32 bytes, as long as the SHA-256 digest. The mechanism only points to this
    // struct, so it has to outlive the signing calls.
    CK_RSA_PKCS_PSS_PARAMS pss = {CKM_SHA256, CKG_MGF1_SHA256, 32};
    CK_MECHANISM mechanism = {choice.mechanism, nullptr, 0};
    if (choice.pss) {
      mechanism.pParameter = &pss;
      mechanism.ulParameterLen = sizeof pss;
    }
    CK_RV rv = f->C_SignInit(session->handle(), &mechanism, key.handle);
    if (rv != CKR_OK) throw Pkcs11Exception("C_SignInit", rv);
    // The order is fixed by PKCS #11: a context-specific login must follow C_SignInit and precede
    // C_Sign. After a login at the reader's pad there is no PIN to repeat, so such a key fails
    // here.
    if (key.alwaysAuthenticate) {
      // The token wants the PIN again for this one operation.
      if (pin.isNull()) throw plat::Exception("The key needs its PIN for each signature");
      rv = f->C_Login(session->handle(), CKU_CONTEXT_SPECIFIC,
                      reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.c_str())),
                      CK_ULONG(pin.length()));
      pin.reset();
      if (rv != CKR_OK) throw Pkcs11Exception("C_Login", rv);
    }
    pin.reset();
    plat::MBuf signature;
    signature.assign(0, nullptr, int32_t(sigLength));
    CK_ULONG produced = CK_ULONG(sigLength);
    rv = f->C_Sign(session->handle(), const_cast<CK_BYTE*>(input.data()), CK_ULONG(input.size()),
                   signature.data(), &produced);
    if (rv != CKR_OK) throw Pkcs11Exception("C_Sign", rv);
    // The count comes from the module, so it is checked before the buffer is cut to it.
    if (produced > sigLength) throw plat::Exception("Internal error: sigLen <= signature.length()");
    signature.resize(int32_t(produced));
    // Logging out returns the session to its public state, so the next use asks for the PIN and
    // has it at hand for the second login. A failed logout is only logged, since the signature is
    // already made.
    if (key.alwaysAuthenticate) {
      rv = f->C_Logout(session->handle());
      if (rv != CKR_OK) pkcs11Log().error("%s", Pkcs11Exception("C_Logout", rv).msg());
    }
    // Kept before the callback runs, so that a new request made from inside it finds the session
    // ready.
    keptSession_ = std::move(session);
    keptPerSignature_ = key.alwaysAuthenticate;
    callback->signatureReady(&pub, type, signature);
  } catch (const plat::Exception& e) {
    pkcs11Log().info("Failed to use token: %s", e.msg());
    // The handle goes with its session, so a later try searches the token anew.
    keptKey_.reset();
    pin.reset();
    // Null when the exception came out of signatureReady, as the session had been moved to
    // keptSession_ by then.
    if (session) session->close();
    if (!onError_ || !onError_(e)) throw;
  }
}

}  // namespace pubKey
