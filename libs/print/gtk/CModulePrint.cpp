#include "print/gtk/CModulePrint.h"

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuDialog.h"
#include "mui/MuMessageBox.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "print/PageImagePdf.h"
#include "print/PrintStrings.h"
#include "print/gtk/ProgressDlg.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/DialogParent.h"

namespace print {

namespace {

plat::LogSrc vlog("CModulePrint");
RegisterStrings gStrings;

constexpr const char* kEnableParam = "EnableRemotePrinting";
constexpr const char* kChangeDefaultParam = "ChangeServerDefaultPrinter";
constexpr const char* kScaleParam = "ScalePrintOutput";

// Yes and No, the question icon, No the default.
constexpr uint32_t kBusyStyle =
    cmisc::MsgBox::kYesNo | cmisc::MsgBox::kIconQuestion | cmisc::MsgBox::kDefaultSecond;
// The error icon and OK, in the toolkit's kinds.
constexpr uint32_t kFailureKind = 0x10;

plat::BoolParameter& boolParam(vwr::CSession* session, const char* name) {
  return *session->config().getBoolParam(name);
}

}  // namespace

// CModulePrint

CModulePrint::CModulePrint(vwr::CSession* session)
    : vwr::CModule(session),
      extension_(std::make_unique<CPrintExtension>()),
      progressDlg_(std::make_unique<ProgressDlg>()),
      enabled_(boolParam(session, kEnableParam)),
      changeDefault_(boolParam(session, kChangeDefaultParam)),
      scale_(boolParam(session, kScaleParam)) {
  extension_->addCallback(this);
}

CModulePrint::~CModulePrint() {
  extension_->removeCallback(this);
  question_.reset();
  // The extension leaves a connection that still has it before its manager
  // goes, and the manager (which reports to the windows) before them.
  if (vwr::CConn* conn = session_->conn()) conn->enableExtension(extension_.get(), false);
  connMgr_.reset();
  failureBox_.reset();
  progressDlg_.reset();
  extension_.reset();
}

std::unique_ptr<CPrintConnMgrBase> CModulePrint::makeConnMgr() {
  return std::make_unique<CPrintConnMgrPdf>(extension_.get(),
                                            static_cast<PrintProgressCallback*>(this));
}

void CModulePrint::updateExtension(bool up) {
  vwr::CConn* conn = session_->conn();
  if (!conn) return;
  conn->enableExtension(extension_.get(), up && enabled_);
  // A closing connection has no writer to tell the extension through: it
  // lets go here, with the job in transfer and its temporary files, which
  // it would otherwise keep, with the connection's address, until the
  // module goes.
  if (!(up && enabled_)) extension_->removeConnection(conn);
}

void CModulePrint::connectionChanged(vwr::CConn*, bool up) { updateExtension(up); }

void CModulePrint::settingsChanged() { updateExtension(true); }

void CModulePrint::peerEnabled(rfb::Connection*, bool) {
  vwr::CConn* conn = session_->conn();
  if (!enabled_ || !conn || !conn->peerHasExtension(extension_->name())) return;
  if (!connMgr_) connMgr_ = makeConnMgr();
  extension_->addConnection(conn);
  connMgr_->sharePrinter(changeDefault_, scale_);
}

bool CModulePrint::progress(int percent) { return progressDlg_->setProgress(percent); }

void CModulePrint::done() { progressDlg_->hide(); }

void CModulePrint::failed(const char* message) {
  loc::FmtArgs args(message ? message : "");
  plat::DString text(plat::DString::LocFmt{}, LOC_RAW("print_viewer_failed"), args.head());
  vlog.error("%s", text.c_str());
  // One box at a time, with the latest failure: a server failing job after
  // job opens no more windows. A new box rather than new text in the old
  // one, so that it is laid out for its text.
  failureBox_.reset();
  // Not modal: a nested loop here, inside the connection's message
  // handling, would run the session's timers and could end its connection
  // under the caller. The server's text is shown as text, never markup.
  failureBox_ = std::make_unique<mui::MuMessageBox>(mui::MuMessageBox::PlainText{}, nullptr,
                                                    text.c_str(), kFailureKind, nullptr, nullptr,
                                                    false, vwr::getDialogParent(session_));
  failureBox_->show(true);
}

mui::MuMessageBox* CModulePrint::failureBox() const {
  return failureBox_ && failureBox_->dialog()->isShown() ? failureBox_.get() : nullptr;
}

bool CModulePrint::canClose() {
  if (closeAgreed_) return true;
  vwr::CConn* conn = session_->conn();
  if (!conn || !extension_->hasConnection(conn) || !extension_->isBusy(conn)) return true;
  question_.reset();
  try {
    question_ = cmisc::MsgBoxFactory::create(session_, this, LOC_TEXT("print_viewer_busy"),
                                             kBusyStyle, LOC_TEXT("print_progressdlg_title"));
  } catch (const plat::Exception& e) {
    // Nobody can be asked: the close goes ahead.
    vlog.error("%s", e.msg());
    return true;
  }
  return false;
}

void CModulePrint::questionAnswered(cmisc::MsgBox* box, bool yes) {
  if (box != question_.get()) return;
  question_.reset();
  if (!yes) return;
  // The job in transfer is given up with the session.
  closeAgreed_ = true;
  session_->close();
}

}  // namespace print
