#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mui/MuObserver.h"
#include "ssl/SslCertificate.h"

namespace mui {
class MuButtonBar;
class MuDialog;
}  // namespace mui

namespace pubKey {

// One certificate's subject, issuer, validity, alternative names and
// fingerprints in a dialog of our own, transient for the dialog that opened
// it: the desktop has no certificate viewer of the platform's kind. OK or
// the close box hides it; destroying it closes it.
class CertificatePanel : private mui::MuObserver {
 public:
  struct Row {
    std::string label;
    std::string value;
  };
  // The rows shown for the certificate, in order; none for a certificate
  // that says nothing (no DER bytes).
  static std::vector<Row> rowsFor(const ssl::SslCertificate& certificate);

  CertificatePanel(const ssl::SslCertificate& certificate, mui::MuDialog* parent);
  ~CertificatePanel() override;
  CertificatePanel(const CertificatePanel&) = delete;
  CertificatePanel& operator=(const CertificatePanel&) = delete;

  // Null when the certificate gave nothing to show.
  mui::MuDialog* dialog() const { return dialog_.get(); }
  // Whether the user closed it (or it never showed).
  bool ended() const;

 private:
  void onActivate(mui::MuElement* element) override;

  std::unique_ptr<mui::MuDialog> dialog_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

}  // namespace pubKey
