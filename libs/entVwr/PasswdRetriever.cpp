/*
 * Fills in a record's saved password, first without a master password and, if the store throws,
 * again with each one the getter delivers. A non-null callback_ marks the request as open, and
 * record_ holds its record until the answer arrives.
 */
#include "entVwr/PasswdRetriever.h"

#include "entVwr/PasswordStoreMgr.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/ObfPasswd.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("PasswdRetriever");

}  // namespace

MasterPasswordGetter::Callback::~Callback() = default;
MasterPasswordGetter::~MasterPasswordGetter() = default;
PasswdRetrieverCallback::~PasswdRetrieverCallback() = default;

PasswdRetriever::PasswdRetriever(PasswordStoreMgr* stores) : stores_(stores) {}

PasswdRetriever::~PasswdRetriever() = default;

void PasswdRetriever::fill(vwr::ServerRec& record, const char* masterPassword) {
  plat::SecureString plain;
  // With no saved password the record stays as it was, which still counts as success.
  if (!stores_->get(record.uuid, masterPassword, plain) || plain.isNull()) return;
  plat::MBuf stored;
  stored.setSecure(true);
  plat::ObfPasswd::obfuscate(stored, plain.get());
  record.setPassword(stored.data(), stored.size());
}

bool PasswdRetriever::retrieve(const vwr::ServerRecPtr& record, PasswdRetrieverCallback* callback,
                               MasterPasswordGetter* getter) {
  PLAT_ASSERT(!callback_);
  if (!record || !record->password().empty()) return true;
  try {
    fill(*record, nullptr);
    return true;
  } catch (const plat::Exception& e) {
    vlog.info("Password of %s: %s", record->displayName().c_str(), e.msg());
  }
  // Both are set before the getter runs, because masterPasswordEntered ignores an answer while
  // callback_ is null.
  record_ = record;
  callback_ = callback;
  getter->getMasterPassword(this);
  return false;
}

bool PasswdRetriever::masterPasswordEntered(const char* password) {
  if (!callback_) return true;
  PasswdRetrieverCallback* callback = callback_;
  if (!password) {
    vlog.info("No master password: %s is not connected", record_->displayName().c_str());
    callback_ = nullptr;
    record_ = vwr::ServerRecPtr();
    callback->passwordCancelled();
    return true;
  }
  try {
    fill(*record_, password);
  } catch (const plat::Exception& e) {
    vlog.info("Master password not accepted: %s", e.msg());
    // The request stays open, so another password can be tried on the same record.
    return false;
  }
  // State is cleared before the callback runs, so that it can call retrieve again without tripping
  // the assertion.
  vwr::ServerRecPtr record = record_;
  callback_ = nullptr;
  record_ = vwr::ServerRecPtr();
  callback->passwordReady(record);
  return true;
}

}  // namespace entVwr
