#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "pubKey/AuthkeyDlgs.h"
#include "pubKey/KeyHash.h"
#include "ssl/SslCertificate.h"

namespace vwr {
class CSession;
}

namespace pubKey {

class AuthkeyIdentityStore;

// What the method and the session module hand the key stores: the keys
// found, the signature, the data to sign and the server's signature types.
class PubkeyPromptCallback {
 public:
  virtual ~PubkeyPromptCallback();
  virtual void keysDiscovered(KeyHashList keys, const char* username) = 0;
  // A declined or cancelled signature: no key, type -1, an empty buffer.
  virtual void signatureReady(const AuthPublicKey* key, int32_t type,
                              const plat::MBuf& signature) = 0;
  // Replaces `out` with the bytes to sign for that user name.
  virtual void dataToSign(const char* username, plat::MBuf& out) = 0;
  virtual bool isSignatureTypeSupported(int32_t type) = 0;
};

// One identity that can sign; each store derives its own.
class AuthkeyIdentity {
 public:
  virtual ~AuthkeyIdentity();
  plat::String name;  // shown in the choice dialog
  plat::SharedPtr<ssl::SslCertificate> certificate;
  AuthkeyIdentityStore* store = nullptr;  // the identity never outlives it
};

class AuthkeyStore {
 public:
  virtual ~AuthkeyStore();
  // Appends the entries of every identity offered, under the certificate's
  // user name (`username` the default). A bad token or certificate is
  // logged and skipped.
  virtual void discoverKeys(const char* username, KeyHashList& keys) = 0;
  // Starts signing with an identity the server's list names; false, and
  // nothing called, when none does.
  virtual bool authenticate(const KeyHashList& requested, PubkeyPromptCallback* callback) = 0;
  // Drops what is pending; never calls the callback.
  virtual void cancel() = 0;
  virtual void listKeys(std::vector<AuthkeyListEntry>& entries) = 0;
  virtual bool handleCommand(const std::vector<plat::String>& args) = 0;
  virtual void printUsage(FILE* out, bool flag) = 0;
};

// A store whose keys are identities.
class AuthkeyIdentityStore : public AuthkeyStore {
 public:
  // Appends one identity per own key that an entry of the list names, under
  // the first naming entry's user name.
  virtual void findIdentities(const KeyHashList& requested, AuthkeyIdentityList& out) = 0;
  // Unlocks and signs the callback's data; reports once through
  // signatureReady unless cancelled or the connection closes first.
  virtual void useIdentity(AuthkeyIdentityPtr identity, PubkeyPromptCallback* callback) = 0;

  bool authenticate(const KeyHashList& requested, PubkeyPromptCallback* callback) override;
  bool handleCommand(const std::vector<plat::String>&) override { return false; }
  void printUsage(FILE*, bool) override {}
};

// One store of each kind (the profile's key files in the keychain's place,
// and the PKCS #11 tokens), either may be absent; every operation goes to
// both, and several matching identities are offered in the choice dialog.
class AuthkeyStoreMulti : public AuthkeyStore, private AuthkeyChoiceDlgCallback {
 public:
  // Takes an error of signing after a choice; false when it cannot (a
  // message is being processed), and the error is thrown on instead.
  using ErrorHandler = std::function<bool(const plat::Exception&)>;

  AuthkeyStoreMulti(std::unique_ptr<AuthkeyIdentityStore> files,
                    std::unique_ptr<AuthkeyIdentityStore> tokens, vwr::CSession* session = nullptr,
                    ErrorHandler onError = nullptr);
  ~AuthkeyStoreMulti() override;

  void discoverKeys(const char* username, KeyHashList& keys) override;
  bool authenticate(const KeyHashList& requested, PubkeyPromptCallback* callback) override;
  void cancel() override;
  void listKeys(std::vector<AuthkeyListEntry>& entries) override;
  bool handleCommand(const std::vector<plat::String>& args) override;
  void printUsage(FILE* out, bool flag) override;

  AuthkeyIdentityStore* files() const { return files_.get(); }
  AuthkeyIdentityStore* tokens() const { return tokens_.get(); }

 private:
  void identityChosen(bool ok, AuthkeyIdentityPtr identity) override;
  template <typename F>
  void each(F f) {
    if (files_) f(*files_);
    if (tokens_) f(*tokens_);
  }

  vwr::CSession* session_;
  ErrorHandler onError_;
  std::unique_ptr<AuthkeyIdentityStore> files_;
  std::unique_ptr<AuthkeyIdentityStore> tokens_;
  PubkeyPromptCallback* pending_ = nullptr;
  std::unique_ptr<AuthkeyChoiceDlg> dialog_;
};

}  // namespace pubKey
