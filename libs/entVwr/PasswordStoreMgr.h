#pragma once

#include <memory>

#include "ab/PasswordStore.h"
#include "plat/SecureString.h"
#include "plat/Uuid.h"

namespace entVwr {

// Owns the address book's current password store. Until saved passwords
// have their stores it holds one that keeps nothing.
class PasswordStoreMgr {
 public:
  PasswordStoreMgr();
  ~PasswordStoreMgr();
  PasswordStoreMgr(const PasswordStoreMgr&) = delete;
  PasswordStoreMgr& operator=(const PasswordStoreMgr&) = delete;

  ab::PasswordStore& store() { return *store_; }
  // Replaces the current store.
  void setStore(std::unique_ptr<ab::PasswordStore> store) { store_ = std::move(store); }
  // The entry name of a record: its UUID in 36 lower-case characters.
  static plat::String entryName(const plat::Uuid& id);
  // The record's saved password (plain). Throws what the store throws,
  // such as ab::MasterPasswordRequiredException for a locked store.
  bool get(const plat::Uuid& id, const char* masterPassword, plat::SecureString& password);

 private:
  std::unique_ptr<ab::PasswordStore> store_;
};

}  // namespace entVwr
