#pragma once

#include <memory>
#include <vector>

#include "ab/PasswordStore.h"
#include "plat/ConfigParameter.h"
#include "plat/SecureString.h"
#include "plat/Uuid.h"

namespace os {
class PersistentStore;
}

namespace entVwr {

// Owns the address book's current password store and follows
// "PasswordStore": "Keychain" (the default) keeps the key in the Secret
// Service (ab::PasswordStoreSecret), "File" in the file under an optional
// master password (ab::PasswordStoreLocal). A change of the parameter
// replaces the store.
class PasswordStoreMgr : private plat::ParameterChangedCallback {
 public:
  // Told once the store can answer get (see ab::PasswordStore::prepare).
  class Waiter {
   public:
    virtual ~Waiter();
    virtual void storeReady() = 0;
  };

  // The stores keep their file in this persistent store (null: the
  // application's own).
  explicit PasswordStoreMgr(os::PersistentStore* persistent = nullptr);
  ~PasswordStoreMgr() override;
  PasswordStoreMgr(const PasswordStoreMgr&) = delete;
  PasswordStoreMgr& operator=(const PasswordStoreMgr&) = delete;

  ab::PasswordStore& store() { return *store_; }
  // Where the stores keep their file.
  os::PersistentStore& files() const;
  // Replaces the current store; who waited for the old one asks again.
  void setStore(std::unique_ptr<ab::PasswordStore> store);
  // The entry name of a record: its UUID in 36 lower-case characters.
  static plat::String entryName(const plat::Uuid& id);
  // The record's saved password (plain). A master password, when given,
  // first unlocks a locked file store. Throws what the store throws, such
  // as ab::MasterPasswordRequiredException or "Password mismatch".
  bool get(const plat::Uuid& id, const char* masterPassword, plat::SecureString& password);
  // True: get answers now. False: the waiter hears storeReady later,
  // unless it is cancelled first.
  bool prepare(Waiter* waiter);
  void cancel(Waiter* waiter);

  // "PasswordStore": "Keychain" or "File".
  static plat::EnumParameter& storeParam();

 private:
  void parameterChanged(plat::ConfigParameter* param, int priority) override;
  void makeStore();
  void wake();

  os::PersistentStore* persistent_;
  std::unique_ptr<ab::PasswordStore> store_;
  // The kind the current store was made for; -1 when set from outside.
  int kind_ = -1;
  std::vector<Waiter*> waiters_;
  bool asked_ = false;
};

}  // namespace entVwr
