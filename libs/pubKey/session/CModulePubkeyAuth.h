#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plat/MBuf.h"
#include "pubKey/AuthkeyStore.h"
#include "pubKey/CAuthPubkey.h"
#include "vwr/CModule.h"

namespace cmisc {
class CFeatureUserPasswd;
}
namespace rfb {
class ConnClose;
}

namespace pubKey {

// The connection parameter naming the key to use: "<auto>" (the default)
// to discover, empty to switch the method off, or "Base64[$user]" of a
// form-1 key identifier.
constexpr const char* kAuthCertificateParam = "AuthCertificate";
constexpr const char* kAuthCertificateAuto = "<auto>";

// A session's public-key authentication: registers method 3, offers the
// keys of the profile's key files and the PKCS #11 tokens (or the one key
// AuthCertificate names), signs through the stores with the key the server
// accepts, and remembers that key for a reconnection of the established
// session. Keys the server rejects are kept out for the rest of the
// session. When the method gives up, the reason is prepared so that a
// later "NoAuthMethods" close from the server says why. The key choice and
// the rejected keys live in this object only, never in the record.
class CModulePubkeyAuth : public vwr::CModule, private PubkeyPrompt, private PubkeyPromptCallback {
 public:
  // userPasswd: the feature whose module of the session shares the user
  // name; may be null or have none.
  CModulePubkeyAuth(vwr::CSession* session, cmisc::CFeatureUserPasswd* userPasswd);
  ~CModulePubkeyAuth() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void connectionInfo() override;
  void sessionStarted() override;
  bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason) override;

  AuthkeyStoreMulti& keyStore() { return *keyStore_; }
  // The reason a "NoAuthMethods" close would be replaced by, or null.
  const rfb::ConnClose* pendingCloseReason() const { return pendingCloseReason_.get(); }
  // "Base64$user" of the key accepted on this connection, or empty.
  const std::string& usedKeyChoice() const { return usedKeyChoice_; }
  const std::string& reconnectKeyChoice() const { return reconnectKeyChoice_; }
  size_t blacklistSize() const { return blacklistedKeys_.size(); }

 private:
  // PubkeyPrompt.
  void start(PubkeyPromptCallback* callback) override;
  void keysRequested(KeyHashList keys, PubkeyPromptCallback* callback) override;
  void authResult(bool accepted) override;
  // PubkeyPromptCallback, for the stores.
  void keysDiscovered(KeyHashList keys, const char* username) override {}
  void signatureReady(const AuthPublicKey* key, int32_t type, const plat::MBuf& signature) override;
  void dataToSign(const char* username, plat::MBuf& out) override;
  bool isSignatureTypeSupported(int32_t type) override;

  void discover(PubkeyPromptCallback* callback);
  void immediate(const std::string& choice, PubkeyPromptCallback* callback);
  bool blacklisted(const KeyHash& key) const;
  void prepare(const rfb::ConnClose& reason);
  plat::String authCertificate() const;
  // False while a message is processed: the error is thrown on then.
  bool closeWith(const plat::Exception& error);

  cmisc::CFeatureUserPasswd* userPasswd_;
  CAuthPubkeyFactory authFactory_;
  std::unique_ptr<AuthkeyStoreMulti> keyStore_;
  std::string usedKeyChoice_;
  std::string reconnectKeyChoice_;
  KeyHashList sentKeyHashes_;
  std::vector<plat::MBuf> blacklistedKeys_;  // secure, wiped when freed
  PubkeyPromptCallback* promptCallback_ = nullptr;
  std::unique_ptr<rfb::ConnClose> pendingCloseReason_;
};

}  // namespace pubKey
