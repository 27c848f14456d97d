#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plat/SecureString.h"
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
class Pkcs11Session;

// What C_Sign is given: the method's data, its SHA-256 digest, or a
// DigestInfo built here around the SHA-256 or SHA-1 digest.
enum class Pkcs11Input { kData, kSha256, kDigestInfoSha256, kDigestInfoSha1 };

struct Pkcs11MechanismChoice {
  unsigned long mechanism;
  int32_t type;  // the method's signature type; 0 for ECDSA (from the curve)
  Pkcs11Input input;
  bool pss;  // with SHA-256, MGF1-SHA-256 and a 32-byte salt
};

// The best signature mechanism of those listed (the key's allowed ones or
// the token's) that the token can use to sign and whose signature type the
// server accepts (`supports`); `usable` also tells whether the token does
// it in hardware. Throws "No supported PKCS #11 signature mechanism was
// found". `source` ("Key" or "Token") is for the log.
Pkcs11MechanismChoice choosePkcs11Mechanism(bool rsa, const std::vector<unsigned long>& listed,
                                            const std::function<bool(int32_t)>& supports,
                                            const std::function<bool(unsigned long, bool*)>& usable,
                                            const char* source);
// The standard name without "CKM_", or null for one the log does not know.
const char* pkcs11MechanismName(unsigned long mechanism);

class AuthkeyStorePkcs11 : public AuthkeyIdentityStore,
                           private AuthkeyPinDlgCallback,
                           private AuthkeyPadDlgCallback {
 public:
  // Takes an error of signing that closes the connection; false when it
  // cannot (a message is being processed), and the error is thrown on.
  using ErrorHandler = std::function<bool(const plat::Exception&)>;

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
  // Reuses the session kept from the last signature on that slot, asks
  // the PIN through the registry's dialog when the token needs a login,
  // then signs with the best mechanism both the key and the server accept.
  // Returns before the signature while the dialog is up.
  void useIdentity(AuthkeyIdentityPtr identity, PubkeyPromptCallback* callback) override;

  vwr::CSession* session() const { return session_; }
  // Whether a C_Login is running on its thread; its result reaches the
  // loop later.
  bool loginRunning() const { return login_ != nullptr; }
  // The owner's answers: whether this connection reconnects a session
  // that was established before, and where a signing error goes.
  void setReconnection(std::function<bool()> reconnection) {
    reconnection_ = std::move(reconnection);
  }
  void setErrorHandler(ErrorHandler onError) { onError_ = std::move(onError); }

 private:
  class Login;
  void pinEntered(bool ok, const char* pin) override;
  void padShown() override;
  void padCancelled() override;
  void loginReturned(unsigned long rv, plat::SecureString pin);
  void finishLogin(bool ok, unsigned long rv);
  void signPending();
  void fail(const plat::Exception& e);
  void dropPending();

  vwr::CSession* session_;  // for the PIN dialog of signing
  plat::String path_;
  std::function<bool()> reconnection_;
  ErrorHandler onError_;
  std::unique_ptr<AuthkeyPinDlg> pinDlg_;
  RetiredPinDlg retiredDlg_;
  std::unique_ptr<AuthkeyPadDlg> padDlg_;
  std::unique_ptr<AuthkeyPadDlg> retiredPad_;  // its Cancel may be on the stack
  AuthkeyIdentityPtr pendingIdentity_;
  std::unique_ptr<Pkcs11Session> pendingSession_;
  std::unique_ptr<Login> login_;
  std::unique_ptr<Login> retiredLogin_;  // the one whose result is being handled
  bool pendingPerSignature_ = false;
  PubkeyPromptCallback* pendingCallback_ = nullptr;
  // The PIN of the login just made, for a key that needs it once more at
  // each signature; wiped as soon as that login returns.
  plat::SecureString contextPin_;
  struct KeptKey;
  std::unique_ptr<Pkcs11Session> keptSession_;
  bool keptPerSignature_ = false;
  std::unique_ptr<KeptKey> keptKey_;  // found on the kept session's token
};

}  // namespace pubKey
