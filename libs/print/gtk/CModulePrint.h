#pragma once

#include <memory>

#include "cmisc/MsgBox.h"
#include "ft/Extension.h"
#include "print/PrintConnMgr.h"
#include "vwr/CModule.h"

namespace mui {
class MuMessageBox;
}

namespace plat {
class BoolParameter;
}

namespace print {

class ProgressDlg;

// The file-share extension that carries printing.
class CPrintExtension : public ft::CExtension {
 public:
  const char* name() const override { return "Printing"; }
  bool isTransferAllowed(rfb::Connection*) override { return true; }
  bool wantsCompression(rfb::Connection*) override { return true; }
};

// Remote printing in one session: the "Printing" extension on the
// connection while EnableRemotePrinting is on; once the server shows it
// prints, the print connection manager and the offer of the default
// printer; the jobs' progress in the progress window, their failures in
// message boxes; and the question before a close drops a job in transfer.
class CModulePrint : public vwr::CModule,
                     private ft::Extension::PeerCallback,
                     private PrintProgressCallback,
                     private cmisc::MsgBoxCallback {
 public:
  // The session's registry must hold the three printing parameters.
  explicit CModulePrint(vwr::CSession* session);
  ~CModulePrint() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void settingsChanged() override;
  bool canClose() override;

  CPrintExtension& extension() const { return *extension_; }
  CPrintConnMgrBase* connMgr() const { return connMgr_.get(); }
  ProgressDlg& progressDlg() const { return *progressDlg_; }
  cmisc::MsgBox* pendingQuestion() const { return question_.get(); }
  // The failure box on screen, or null.
  mui::MuMessageBox* failureBox() const;

 protected:
  // The manager that offers the printer and prints the jobs.
  virtual std::unique_ptr<CPrintConnMgrBase> makeConnMgr();

 private:
  void peerEnabled(rfb::Connection* conn, bool enabled) override;
  bool progress(int percent) override;
  void done() override;
  void failed(const char* message) override;
  void questionAnswered(cmisc::MsgBox* box, bool yes) override;
  void updateExtension(bool up);

  std::unique_ptr<CPrintExtension> extension_;
  std::unique_ptr<CPrintConnMgrBase> connMgr_;
  std::unique_ptr<ProgressDlg> progressDlg_;
  plat::BoolParameter& enabled_;
  plat::BoolParameter& changeDefault_;
  plat::BoolParameter& scale_;
  std::unique_ptr<cmisc::MsgBox> question_;
  std::unique_ptr<mui::MuMessageBox> failureBox_;
  bool closeAgreed_ = false;
};

}  // namespace print
