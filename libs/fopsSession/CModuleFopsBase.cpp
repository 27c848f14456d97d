#include "fopsSession/CModuleFopsBase.h"

#include "cmisc/AuditEvent.h"
#include "ft/FtCommonStrings.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "qvutil/TestFeatures.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace fops {

namespace {

plat::LogSrc vlog("CModuleFopsBase");

ftCommon::RegisterStrings gRegister;

struct AuditKeys {
  const char* upload;
  const char* download;
  const char* result;
};

const AuditKeys* keysFor(JobStatus status) {
  static const AuditKeys completed = {"ftCommon_audit_uploaded_files",
                                      "ftCommon_audit_downloaded_files", "Completed"};
  static const AuditKeys cancelled = {"ftCommon_audit_uploaded_files_cancelled",
                                      "ftCommon_audit_downloaded_files_cancelled",
                                      "TechnicianCancelled"};
  static const AuditKeys failed = {"ftCommon_audit_uploaded_files_failed",
                                   "ftCommon_audit_downloaded_files_failed", "Failed"};
  switch (status) {
    case JobStatus::Completed:
      return &completed;
    case JobStatus::Cancelled:
      return &cancelled;
    case JobStatus::Failed:
      return &failed;
  }
  return nullptr;
}

plat::String notice(const char* text, const char* path) {
  plat::DString s;
  s.appendf("%s\n%s", text, path);
  return s.take();
}

}  // namespace

CModuleFopsBase::CModuleFopsBase(vwr::CSession* session)
    : vwr::CModule(session),
      shareFiles_(dynamic_cast<plat::BoolParameter*>(session->config().find("ShareFiles"))) {
  // The file manager's feature registers it; without it nothing is shared.
  if (!shareFiles_) vlog.info("No ShareFiles parameter: file transfer is off");
}

CModuleFopsBase::~CModuleFopsBase() {
  ctrlComms_.reset();
  mgr_.reset();
}

void CModuleFopsBase::connectionChanged(vwr::CConn*, bool up) {
  connected_ = up;
  update();
}

void CModuleFopsBase::settingsChanged() { update(); }

void CModuleFopsBase::sessionStarted() { update(); }

void CModuleFopsBase::update() {
  bool possible = shareFiles_ && shareFiles_->value() && connected_;
  if (possible && !mgr_) {
    vwr::CConn* conn = session_->conn();
    if (conn) mgr_ = std::make_unique<CFopsMgr>(conn, this, this);
    ctrlComms_.reset();
    if (mgr_ && session_->ctrlComms() && qvutil::testFeaturesEnabled())
      ctrlComms_ = std::make_unique<CFopsCtrlComms>(session_->ctrlComms(), mgr_.get());
  } else if (!possible && mgr_) {
    ctrlComms_.reset();
    mgr_.reset();
  }
  stateChanged();
}

bool CModuleFopsBase::isServiceAvailable() const {
  vwr::CConn* conn = session_->conn();
  return mgr_ && conn && conn->peerHasExtension(CFopsMgr::kPeerName);
}

void CModuleFopsBase::peerServiceChanged(bool) { stateChanged(); }

void CModuleFopsBase::serverReady() {
  if (ctrlComms_) ctrlComms_->runPending();
}

DirActions::Callback& CModuleFopsBase::dirActionsCallback() { return *this; }

void CModuleFopsBase::jobChanged(const Job&) {}

plat::String CModuleFopsBase::peerRecord() const {
  const auto& rec = session_->serverRec();
  return plat::String(rec && rec->host() ? rec->host() : "");
}

void CModuleFopsBase::jobFinished(const Job& job, JobStatus status, const plat::Exception&) {
  const AuditKeys* keys = keysFor(status);
  if (!keys) return;
  const JobInfo& info = job.info();
  const char* key = info.isDownload ? keys->download : keys->upload;
  plat::String peer = cmisc::AuditEvent::peerName(peerRecord().c_str());
  plat::String app(os::getAppName());
  plat::String localPath = info.localPath();
  plat::String remotePath = info.remotePath();
  using plat::String;
  cmisc::AuditEvent::Fields fields;
  fields[String("from")] = info.isDownload ? peer : app;
  fields[String("to")] = info.isDownload ? app : peer;
  fields[String("name")] = info.de.name;
  fields[String("result")] = String(keys->result);
  fields[String("fromPath")] = info.isDownload ? remotePath : localPath;
  fields[String("toPath")] = info.isDownload ? localPath : remotePath;
  cmisc::AuditEvent::send(cmisc::AuditEvent("FileTransfer", "sessionlog", fields), session_);

  plat::String language = peerLanguage();
  plat::String local = notice(LOC_TEXT(key), remotePath.c_str());
  plat::String peerText =
      notice(cmisc::AuditEvent::peerText(key, language.c_str()), remotePath.c_str());
  plat::StringSet destinations;
  destinations.insert(String("chat2"));
  cmisc::AuditEvent::send(
      cmisc::AuditEvent("FileTransfer", {}, local.c_str(), peerText.c_str(), destinations),
      session_);
}

// Folder results go to the receiver the interface module gives; these
// entries only note what arrives without one.
void CModuleFopsBase::getRootResult(const DirEntry&) { vlog.debug("Unhandled root result"); }
void CModuleFopsBase::dirScanResult(std::vector<DirEntry>&, const plat::Exception&) {
  vlog.debug("Unhandled folder listing");
}
void CModuleFopsBase::createFolderResult(const char*, const plat::Exception&) {
  vlog.debug("Unhandled create-folder result");
}
void CModuleFopsBase::deleteFileOrFolderResult(const char*, const plat::Exception&) {
  vlog.debug("Unhandled delete result");
}
void CModuleFopsBase::renameFileOrFolderResult(const char*, const char*, const plat::Exception&) {
  vlog.debug("Unhandled rename result");
}

}  // namespace fops
