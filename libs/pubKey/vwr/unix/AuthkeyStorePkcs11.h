#pragma once

#include <memory>
#include <vector>

#include "plat/String.h"
#include "pubKey/AuthkeyStore.h"

namespace vwr {
class CSession;
}

namespace pubKey {

// The key store over the tokens of the PKCS #11 module in Pkcs11Lib: each
// usable certificate (client authentication or no extended key usage) is
// offered with its key's identifiers, and one the server names becomes an
// identity once its key pair's public half is found on the token.
class AuthkeyStorePkcs11 : public AuthkeyIdentityStore {
 public:
  // Takes Pkcs11Lib's value now; empty switches the store off.
  explicit AuthkeyStorePkcs11(vwr::CSession* session = nullptr);
  ~AuthkeyStorePkcs11() override;

  // Throws "The Pkcs11Lib parameter does not specify a valid PKCS#11
  // library" when the module or one of its functions cannot be loaded.
  void discoverKeys(const char* username, KeyHashList& keys) override;
  void cancel() override;
  // Pkcs11Lib's current value; load errors pass on.
  void listKeys(std::vector<AuthkeyListEntry>& entries) override;
  // A module that cannot be loaded is logged and finds nothing.
  void findIdentities(const KeyHashList& requested, AuthkeyIdentityList& out) override;
  // Signing on a token is not built yet: throws.
  void useIdentity(AuthkeyIdentityPtr identity, PubkeyPromptCallback* callback) override;

  vwr::CSession* session() const { return session_; }

 private:
  vwr::CSession* session_;  // for the PIN dialog of signing
  plat::String path_;
};

}  // namespace pubKey
