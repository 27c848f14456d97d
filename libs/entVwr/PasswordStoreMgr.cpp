#include "entVwr/PasswordStoreMgr.h"

namespace entVwr {

PasswordStoreMgr::PasswordStoreMgr() : store_(std::make_unique<ab::NoPasswordStore>()) {}

PasswordStoreMgr::~PasswordStoreMgr() = default;

plat::String PasswordStoreMgr::entryName(const plat::Uuid& id) { return id.toString(true); }

bool PasswordStoreMgr::get(const plat::Uuid& id, const char* masterPassword,
                           plat::SecureString& password) {
  // The master password unlocks a locked file store once the stores come.
  (void)masterPassword;
  return store_->get(entryName(id).c_str(), password);
}

}  // namespace entVwr
