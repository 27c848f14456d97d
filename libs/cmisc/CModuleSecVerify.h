#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmisc/SecurityDlg.h"
#include "rfb/SecVerifier.h"
#include "vwr/CModule.h"

namespace rfb {
class Security;
}

namespace cmisc {

class Identities;

// A second opinion on a server's identity (the cloud sets one).
class SecVerifierExtra {
 public:
  virtual ~SecVerifierExtra();
  // True: level replaces the configured VerifyId, and level 0 accepts and
  // records the identity without asking. False: the configured policy.
  virtual bool trustPolicy(vwr::CSession* session, const std::vector<uint8_t>& peerId,
                           int& level) = 0;
  // The user chose to always trust this server.
  virtual void trustAlways(vwr::CSession* session, const std::vector<uint8_t>& peerId) {}
  // Shown in the prompt; may be empty.
  virtual const char* extraText(vwr::CSession* session) { return ""; }
};

// The session's verifier of the server's identity and of the connection's
// encryption, asked by every security type and suite before credentials
// leave.
class CModuleSecVerify : public vwr::CModule, public rfb::SecVerifier, private SecurityDlgCallback {
 public:
  enum IdStatus {
    kIdOk = 0,
    kIdNew = 1,
    kIdOtherServer = 2,
    kIdChanged = 3,
    kIdMissing = 4,
    kIdPreShared = 5,
    kIdArd = 6,
  };

  // identities and extra are not owned; either may be null.
  CModuleSecVerify(vwr::CSession* session, Identities* identities, SecVerifierExtra* extra);
  ~CModuleSecVerify() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;

  // Answers at once when nothing needs asking; otherwise opens a prompt and
  // answers from its callback. Refusal closes the connection (a close, never
  // an error: the caller is inside the connection's message processing).
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* callback) override;
  // The same for the given security of the connection.
  void verifySecurity(rfb::Connection& conn, const rfb::Security* sec,
                      rfb::SecVerifierCallback* callback);

  int idStatus() const { return idStatus_; }
  int encStatus() const { return encStatus_; }
  bool pending() const { return callback_ != nullptr; }

  void setExtra(SecVerifierExtra* extra) { extra_ = extra; }
  SecVerifierExtra* extra() const { return extra_; }

  // The record's host as the identities file keys it: the endpoint text in
  // one canonical form, or the text itself when it is none.
  static std::string identityHost(const char* host);

 private:
  void securityDlgDone(int value, bool accepted, bool keep, bool dontWarn) override;
  void work(const rfb::Security* sec, bool unencrypted, int& verifyId);
  void accept();
  void refuse(rfb::Connection& conn, const char* text, const char* type);

  Identities* identities_;
  SecVerifierExtra* extra_;
  rfb::Connection* conn_ = nullptr;
  rfb::SecVerifierCallback* callback_ = nullptr;
  std::unique_ptr<SecurityDlg> dlg_;
  std::vector<uint8_t> peerId_;
  std::string signature_;
  std::string host_;
  int idStatus_ = kIdOk;
  int encStatus_ = 0;
  // The user accepted an unencrypted connection for this session.
  bool unencryptedKept_ = false;
};

}  // namespace cmisc
