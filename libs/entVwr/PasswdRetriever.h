#pragma once

#include "entVwr/MasterPasswordGetter.h"
#include "vwr/ServerRec.h"

namespace entVwr {

class PasswordStoreMgr;

// Told when a record's saved password has been put into it.
class PasswdRetrieverCallback {
 public:
  virtual ~PasswdRetrieverCallback();
  virtual void passwordReady(const vwr::ServerRecPtr& record) = 0;
  // The user gave no master password: the request ends here.
  virtual void passwordCancelled() {}
};

// Puts a record's saved password into it (in the stored form), asking for
// the master password when the store is locked. One request at a time.
class PasswdRetriever : public MasterPasswordGetter::Callback {
 public:
  explicit PasswdRetriever(PasswordStoreMgr* stores);
  ~PasswdRetriever() override;

  // True when the record is ready now (its password was known, found or
  // not saved). False: the master password is being asked for, and the
  // callback hears passwordReady or passwordCancelled later.
  bool retrieve(const vwr::ServerRecPtr& record, PasswdRetrieverCallback* callback,
                MasterPasswordGetter* getter);
  bool waiting() const { return callback_ != nullptr; }

  // False when the password did not open the store.
  bool masterPasswordEntered(const char* password) override;

 private:
  // Reads the record's password with the master password (or none); throws
  // what the store throws.
  void fill(vwr::ServerRec& record, const char* masterPassword);

  PasswordStoreMgr* stores_;
  vwr::ServerRecPtr record_;
  PasswdRetrieverCallback* callback_ = nullptr;
};

}  // namespace entVwr
