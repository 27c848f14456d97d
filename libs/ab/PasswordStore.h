#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "plat/Exception.h"
#include "plat/SecureString.h"

namespace ab {

// What a locked store raises when an operation needs its master password.
class MasterPasswordRequiredException : public plat::Exception {
 public:
  MasterPasswordRequiredException() : plat::Exception("Master password required") {
    setType("MasterPasswordRequired");
  }
};

// The saved passwords of the address book, by entry name (a record's UUID
// in its 36-character form). Passwords handed out are wiped when freed.
class PasswordStore {
 public:
  using Entry = std::pair<plat::String, plat::SecureString>;

  PasswordStore() = default;
  PasswordStore(const PasswordStore&) = delete;
  PasswordStore& operator=(const PasswordStore&) = delete;
  virtual ~PasswordStore();

  // True with the password when the entry exists and could be read.
  virtual bool get(const char* name, plat::SecureString& password) = 0;
  virtual void list(std::vector<Entry>& out) = 0;
  virtual bool has(const char* name) = 0;
  virtual bool isEmpty() = 0;
  // Adds or replaces the entry, then saves.
  virtual void set(const char* name, const char* password) = 0;
  virtual void setMany(const std::vector<Entry>& entries) = 0;
  virtual void remove(const char* name) = 0;
  // Removes every entry; forgetMaster also drops the master password.
  virtual void clear(bool forgetMaster) = 0;

  // A store whose key lives in a service answers get and list once that
  // service has answered. True: they can answer now. False: `ready` runs
  // later on this thread's loop (never from within this call, never after
  // the store is gone); get and list answer then, within that turn.
  virtual bool prepare(std::function<void()> ready) { return true; }

  // False when a password set now would not be kept, as far as the store
  // knows now (its service is missing or refused it, its file cannot be
  // written): the prompts then do not offer to remember one.
  virtual bool canKeep() { return true; }
};

}  // namespace ab
