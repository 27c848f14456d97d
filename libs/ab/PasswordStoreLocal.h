#pragma once

#include <cstdint>

#include "ab/PasswordStore.h"
#include "crypto/EcKey.h"
#include "plat/ConfigParameter.h"
#include "plat/Json.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace os {
class PersistentStore;
}

namespace ab {

// The saved passwords in "passwords.json" of a persistent store. Without a
// master password each entry holds the reversible stored form; with one,
// each is sealed to a Curve25519 key derived from it (PBKDF2-SHA-512), so
// that new entries can be added while the store is locked and read only
// after the master password was given. The unlocked key is dropped after
// the key lifetime.
//
// States: Plain (no master key), Locked (the public key only), Unlocked
// (both keys). Loading an encrypted file gives Locked.
//
// A file that cannot be read, or that the other store type wrote, is kept
// aside under "passwords.json.bak" (or ".bak2" ... when that is taken by
// another file) before this store may write over it.
class PasswordStoreLocal : public PasswordStore,
                           private plat::Timer::Callback,
                           private plat::ParameterChangedCallback {
 public:
  static constexpr const char* kFileKey = "passwords.json";

  // fixedRounds 0: a new master password's PBKDF2 rounds are calibrated to
  // about 100 ms with a 16-byte salt; other values: that many rounds and no
  // salt. keyLifetimeMs negative: follow PasswordMasterTimeout.
  PasswordStoreLocal(os::PersistentStore* store, const char* storeType, int32_t fixedRounds,
                     int32_t keyLifetimeMs);
  ~PasswordStoreLocal() override;

  // get throws MasterPasswordRequiredException for a sealed entry while
  // locked; other faults of an entry are logged and answer false. list
  // leaves faulty entries out and throws as get does.
  bool get(const char* name, plat::SecureString& password) override;
  void list(std::vector<Entry>& out) override;
  bool has(const char* name) override;
  bool isEmpty() override;
  void set(const char* name, const char* password) override;
  void setMany(const std::vector<Entry>& entries) override;
  void remove(const char* name) override;
  void clear(bool forgetMaster) override;
  // A file that could not be kept aside is never written over.
  bool canKeep() override { return !readOnly_; }

  bool isEncrypted() const { return master_.key.valid(); }
  bool isUnlocked() const { return private_.valid(); }
  // Unlocks the store (nothing when it is not encrypted); a wrong password
  // throws "Password mismatch" and changes nothing.
  void checkMasterPassword(const char* password);
  // Sets (old null on a plain store), changes or (new null) removes the
  // master password, converting every entry. An entry that cannot be
  // converted fails the whole change, and nothing is changed.
  void setMasterPassword(const char* oldPassword, const char* newPassword);
  // Drops the unlocked key.
  void lock();

  const char* storeType() const { return storeType_.c_str(); }
  // The key the unreadable or foreign file was kept under at loading, or
  // null.
  const char* keptAside() const { return keptAside_.get(); }

  // "PasswordMasterTimeout": seconds the master key stays unlocked.
  static plat::IntParameter& masterTimeoutParam();

  // The master public text "1$rounds$salt$key" (hexadecimal salt and key).
  struct MasterKey {
    int32_t rounds = -1;
    plat::MBuf salt;     // secure
    plat::MBuf encoded;  // the key's 33-byte public form, as written
    crypto::EcKey key;   // Curve25519, public only; empty when not encrypted

    MasterKey() { salt.setSecure(true); }
  };
  // Throws "Unsupported key version" or "Error in key data".
  static void parseMasterPublic(const char* text, MasterKey& out);
  static plat::String formatMasterPublic(const MasterKey& master);

  // An entry's encrypted form: the password sealed to the master public
  // key, bound to the entry's name.
  static plat::String sealEntry(const crypto::EcKey& master, const char* name,
                                const char* password);
  // The password of an encrypted entry; throws "Error in encrypted
  // password data", "invalid data" or "AES authentication failure".
  static plat::SecureString openEntry(const crypto::EcKey& masterPrivate, const char* name,
                                      const char* text);

 private:
  bool timerExpired(plat::Timer* timer) override;
  void parameterChanged(plat::ConfigParameter* param, int priority) override;

  void load();
  void keepAside(const plat::MBuf& data);
  void save();
  int32_t lifetimeMs() const;
  void startKeyTimer();
  // The entry's password with the given private key (or the stored form
  // when the store is plain).
  plat::SecureString open(const crypto::EcKey* privateKey, const char* name,
                          const plat::JsonValue& value) const;
  // The entry text of a password under the current protection.
  plat::String protect(const char* name, const char* password) const;
  plat::JsonObject& entries() const { return entries_->asObject(); }

  os::PersistentStore* store_;
  plat::String storeType_;
  int32_t fixedRounds_;
  int32_t keyLifetimeMs_;
  crypto::EcKey private_;
  plat::Timer keyTimer_{this};
  plat::SharedPtr<plat::JsonValue> entries_;
  MasterKey master_;
  plat::String keptAside_;
  // The file could not be kept aside: it is never written over.
  bool readOnly_ = false;
};

}  // namespace ab
