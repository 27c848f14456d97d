/*
 * Turns a certificate into labelled rows of text and shows them in a dialog with a single OK
 * button. rowsFor builds plain text, with line breaks where a value has several parts; the
 * constructor alone turns that into markup, escaping it first. Both agree that the two
 * fingerprints are the last rows. A certificate without DER bytes gives no rows, and then no
 * dialog or buttons are made, which the other methods have to allow for.
 */
#include "pubKey/mui/CertificatePanel.h"

#include <ctime>

#include "crypto/Sha.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/DString.h"
#include "plat/MBuf.h"
#include "plat/Time.h"
#include "pubKey/PubkeyStrings.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;

// "AB:CD:..." of the digest of the DER bytes.
std::string fingerprint(int bits, const ssl::DerView& der) {
  plat::MBuf digest;
  crypto::shaDigest(bits, der.length, der.data, digest, true);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int32_t i = 0; i < digest.size(); ++i) {
    // A colon goes before each byte but the first, so n bytes take 3n - 1 characters: 95 for
    // SHA-256 and 59 for SHA-1.
    if (i) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// A fingerprint in two lines of as many bytes: run on in one, it wrapped
// where the text's measure did not expect and its last line was cut off.
std::string inTwoLines(const std::string& fingerprint) {
  // For 95 characters this gives 32 bytes and a cut at 48: the first line takes 47 characters, the
  // colon at index 47 is dropped, and the second line starts at 48. With an odd count the first
  // line has the extra byte.
  const size_t bytes = (fingerprint.size() + 1) / 3;
  const size_t at = (bytes + 1) / 2 * 3;
  if (bytes < 2 || at >= fingerprint.size()) return fingerprint;
  return fingerprint.substr(0, at - 1) + "\n" + fingerprint.substr(at);
}

// Certificate times are wall-clock ticks.
std::string utcTime(int64_t ticks) {
  // Moves the ticks to the Unix epoch and then drops the fraction of a second.
  const time_t t = static_cast<time_t>((ticks - plat::kUnixEpochTicks) / plat::kTicksPerSecond);
  struct tm tm;
  char buf[40];
  // A time that cannot be converted or formatted shows as a question mark, so the row is still
  // there. The usual text has 23 characters, well within the buffer.
  if (!gmtime_r(&t, &tm) || !strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm)) return "?";
  return buf;
}

}  // namespace

std::vector<CertificatePanel::Row> CertificatePanel::rowsFor(const ssl::SslCertificate& c) {
  std::vector<Row> rows;
  if (!c.der().data || !c.der().length) return rows;
  rows.push_back({LOC_TEXT("pubKey_certpanel_subject"), c.subjectText()});
  rows.push_back({LOC_TEXT("pubKey_certpanel_issuer"), c.issuerText()});
  // Named strings, so that the pointers given to args stay valid until the text has been
  // formatted.
  const std::string from = utcTime(c.notBefore()), to = utcTime(c.notAfter());
  loc::FmtArgs args(from.c_str(), to.c_str());
  plat::DString validity(plat::DString::LocFmt{}, LOC_RAW("pubKey_certpanel_validity_fmt"),
                         args.head());
  rows.push_back({LOC_TEXT("pubKey_certpanel_validity"), validity.c_str()});
  std::string names;
  for (const ssl::SslAltName& n : c.altNames()) {
    if (!names.empty()) names += "\n";
    names += n.value.c_str();
  }
  // Left out when there are no names, so the fingerprints are rows 3 and 4 or rows 4 and 5; code
  // that looks for them must count from the end.
  if (!names.empty()) rows.push_back({LOC_TEXT("pubKey_certpanel_altnames"), names});
  rows.push_back({LOC_TEXT("pubKey_certpanel_sha256"), fingerprint(256, c.der())});
  rows.push_back({LOC_TEXT("pubKey_certpanel_sha1"), fingerprint(160, c.der())});
  return rows;
}

CertificatePanel::CertificatePanel(const ssl::SslCertificate& certificate, mui::MuDialog* parent) {
  const std::vector<Row> rows = rowsFor(certificate);
  // Leaves every pointer null, which ended() reports as closed.
  if (rows.empty()) return;
  dialog_ = mui::MuDialog::create("certificatePanel", LOC_TEXT("pubKey_certpanel_title"),
                                  {mui::unitsToPixels(1100), 0},
                                  mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                                      mui::MuDialog::kSheet | mui::MuDialog::kFitHeight,
                                  parent, nullptr);
  mui::MuLayout* column = mui::MuLayout::create(dialog_.get(), "rows", mui::MuLayout::kVertical);
  int32_t widest = 0;
  // These only help to fill and align the rows; the elements themselves stay in the dialog after
  // the vector is gone.
  std::vector<mui::MuLabelPair> pairs;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Certificates are outside input: their texts are shown as text.
    pairs.emplace_back(column, std::to_string(i).c_str(), rows[i].label.c_str(), "");
    // The last two rows are the fingerprints.
    const bool fingerprintRow = i + 2 >= rows.size();
    plat::DString value;
    plat::Markup::escape(
        value, fingerprintRow ? inTwoLines(rows[i].value).c_str() : rows[i].value.c_str());
    // Must follow the escaping: the other way round, the break would itself be escaped and appear
    // as characters.
    value.replace("\n", "<br/>");
    pairs.back().item()->setText(value.c_str());
    widest = std::max(widest, pairs.back().label()->labelWidth());
  }
  const int32_t width = widest + mui::Mui::metricPixels(mui::kMetricLabelGap);
  // A second pass, because the widest label is known only once all the rows exist.
  for (mui::MuLabelPair& p : pairs) p.setWidths(width, -1);
  buttons_ = std::make_unique<mui::MuButtonBar>(column, mui::MuButtonBar::kOk, true);
  dialog_->setSpecial(mui::MuDialog::kCancelButton,
                      buttons_->button(mui::MuButtonBar::kOk, nullptr));
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
  dialog_->layout();
  dialog_->setShown(true);
}

CertificatePanel::~CertificatePanel() {
  // The observer goes first, so hiding the dialog sends no event to a panel that is being
  // destroyed.
  observing_.reset();
  buttons_.reset();
  if (dialog_) dialog_->setShown(false);
  dialog_.reset();
}

bool CertificatePanel::ended() const { return !dialog_ || !dialog_->isShown(); }

void CertificatePanel::onActivate(mui::MuElement* element) {
  // Only hides the dialog; the panel stays until its owner destroys it or replaces it.
  if (buttons_->buttonId(element) != 0) dialog_->setShown(false);
}

}  // namespace pubKey
