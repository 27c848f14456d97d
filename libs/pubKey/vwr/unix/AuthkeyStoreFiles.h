#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "plat/MBuf.h"
#include "plat/String.h"
#include "pubKey/AuthkeyStore.h"

namespace vwr {
class CSession;
}

namespace pubKey {

// The identities in one folder of the user's profile ("authkeys" in
// config.d): a PEM file with the certificate first and its PKCS #8 private
// key, plain or encrypted, in the same file or in one of the same name
// ending ".key"; or a PKCS #12 file (".p12", ".pfx") whose certificate can
// be read without the password (an empty password, or exported with
// "-certpbe NONE"), the password then asked for the key. Only certificates without an extended key
// usage, or with client authentication among them, are offered, listed or matched. The files are
// only read; one above kMaxFileSize is skipped unread.
class AuthkeyStoreFiles : public AuthkeyIdentityStore, private AuthkeyPinDlgCallback {
 public:
  static constexpr size_t kMaxFileSize = 256 * 1024;
  // The folder in the user's config.d, or null before it is set.
  static plat::String defaultFolder();

  explicit AuthkeyStoreFiles(vwr::CSession* session = nullptr,
                             const char* folder = nullptr);  // null: defaultFolder()
  ~AuthkeyStoreFiles() override;

  void discoverKeys(const char* username, KeyHashList& keys) override;
  void cancel() override;
  void listKeys(std::vector<AuthkeyListEntry>& entries) override;
  void findIdentities(const KeyHashList& requested, AuthkeyIdentityList& out) override;
  // Asks the key file's password when it is encrypted (retried when wrong;
  // a cancel is a declined signature), then signs with PKCS #1 v1.5 and
  // SHA-256 (type 2) when the server takes it, else SHA-1 (type 3), or
  // ECDSA on P-256, P-384 or P-521.
  void useIdentity(AuthkeyIdentityPtr identity, PubkeyPromptCallback* callback) override;

  // One file as the folder reader parses it: its certificate and key
  // text; false (with the reason) when it holds no identity.
  struct Parsed {
    plat::SharedPtr<ssl::SslCertificate> certificate;
    plat::MBuf key;  // the PEM text of the private key, or the PKCS #12 file (secure)
    bool encrypted = false;
    bool pkcs12 = false;
  };
  static bool parseIdentity(const std::string& text, const std::string& keyText, Parsed& out,
                            std::string& why);
  static bool parsePkcs12(const std::string& der, Parsed& out, std::string& why);

 private:
  struct Entry;
  std::vector<Entry> readFolder();
  void pinEntered(bool ok, const char* pin) override;
  // False when the password did not open the key.
  bool sign(const char* password);

  vwr::CSession* session_;
  plat::String folder_;
  std::unique_ptr<AuthkeyPinDlg> pinDlg_;
  RetiredPinDlg retiredDlg_;
  AuthkeyIdentityPtr pending_;
  PubkeyPromptCallback* pendingCallback_ = nullptr;
};

}  // namespace pubKey
