#include "entVwr/PasswordStoreMgr.h"

#include <algorithm>

#include "ab/PasswordStoreLocal.h"
#include "ab/PasswordStoreSecret.h"
#include "os/PersistentStore.h"
#include "plat/LogSrc.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("PasswordStoreMgr");

const char* const kStoreNames[] = {"Keychain", "File", nullptr};
constexpr int kKeychain = 0;

plat::EnumParameter gPasswordStore("PasswordStore", plat::LocDesc("entVwr_psm_passwordstore"),
                                   "Keychain", kStoreNames, false, nullptr, "notPerConn");

}  // namespace

PasswordStoreMgr::Waiter::~Waiter() = default;

plat::EnumParameter& PasswordStoreMgr::storeParam() { return gPasswordStore; }

PasswordStoreMgr::PasswordStoreMgr(os::PersistentStore* persistent) : persistent_(persistent) {
  makeStore();
  gPasswordStore.addCallback(this);
}

PasswordStoreMgr::~PasswordStoreMgr() {
  gPasswordStore.removeCallback(this);
  waiters_.clear();
  store_.reset();
}

plat::String PasswordStoreMgr::entryName(const plat::Uuid& id) { return id.toString(true); }

os::PersistentStore& PasswordStoreMgr::files() const {
  return persistent_ ? *persistent_ : os::PersistentStore::getDefault();
}

void PasswordStoreMgr::makeStore() {
  os::PersistentStore* file = &files();
  kind_ = gPasswordStore.value();
  vlog.debug("Saved passwords: %s", kStoreNames[kind_]);
  // The old store goes first: the two never hold the file at once.
  store_.reset();
  if (kind_ == kKeychain)
    store_ = std::make_unique<ab::PasswordStoreSecret>(file);
  else
    store_ = std::make_unique<ab::PasswordStoreLocal>(file, "File", 0, -1);
}

void PasswordStoreMgr::setStore(std::unique_ptr<ab::PasswordStore> store) {
  store_ = std::move(store);
  kind_ = -1;
  wake();
}

void PasswordStoreMgr::parameterChanged(plat::ConfigParameter*, int) {
  if (gPasswordStore.value() == kind_) return;
  makeStore();
  wake();
}

bool PasswordStoreMgr::get(const plat::Uuid& id, const char* masterPassword,
                           plat::SecureString& password) {
  if (masterPassword) {
    auto* local = dynamic_cast<ab::PasswordStoreLocal*>(store_.get());
    if (local && local->isEncrypted() && !local->isUnlocked())
      local->checkMasterPassword(masterPassword);
  }
  return store_->get(entryName(id).c_str(), password);
}

bool PasswordStoreMgr::prepare(Waiter* waiter) {
  if (!asked_) {
    if (store_->prepare([this] { wake(); })) return true;
    asked_ = true;
  }
  if (std::find(waiters_.begin(), waiters_.end(), waiter) == waiters_.end())
    waiters_.push_back(waiter);
  return false;
}

void PasswordStoreMgr::cancel(Waiter* waiter) {
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

void PasswordStoreMgr::wake() {
  asked_ = false;
  std::vector<Waiter*> waiting = std::move(waiters_);
  waiters_.clear();
  for (Waiter* w : waiting) w->storeReady();
}

}  // namespace entVwr
