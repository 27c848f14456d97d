#include "entVwr/CSessionMgrBe.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cmisc/CmiscStrings.h"
#include "cmisc/CtrlComms.h"
#include "cmisc/Thumb.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/EntVwrStrings.h"
#include "entVwr/OpenedConnection.h"
#include "entVwr/SessionBox.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "qvutil/PngFile.h"
#include "qvutil/ScaledPixelBuffer.h"
#include "rdr/FileOutStream.h"
#include "rdr/InStream.h"
#include "vwr/CDesktop.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CSessionMgrBe");
RegisterStrings gStrings;

plat::BoolParameter gAllowOutbound("AllowOutboundConnections",
                                   plat::LocDesc("entVwr_outbound_connections_param"), true, false,
                                   nullptr, "advPolicy");

CSessionMgrBe::DesktopFactory& desktopFactory() {
  static CSessionMgrBe::DesktopFactory factory;
  return factory;
}

// The thumbnail's size: the picture fitted into the box, aspect kept.
plat::Point thumbSize(int w, int h) {
  if (w <= 0 || h <= 0) return plat::Point(1, 1);
  int64_t tw = CSessionMgrBe::kThumbWidth;
  int64_t th = int64_t{h} * tw / w;
  if (th > CSessionMgrBe::kThumbHeight) {
    th = CSessionMgrBe::kThumbHeight;
    tw = int64_t{w} * th / h;
  }
  return plat::Point(static_cast<int>(std::max<int64_t>(tw, 1)),
                     static_cast<int>(std::max<int64_t>(th, 1)));
}

}  // namespace

void CSessionMgrBe::setDesktopFactory(DesktopFactory factory) {
  desktopFactory() = std::move(factory);
}

std::unique_ptr<vwr::CDesktop> CSessionMgrBe::makeDesktop(vwr::CSession* session) {
  if (desktopFactory()) return desktopFactory()(session);
  return std::make_unique<vwr::CDesktopSurfaces>(session);
}

bool CSessionMgrBe::outboundAllowed() { return gAllowOutbound.value(); }
plat::BoolParameter& CSessionMgrBe::allowOutboundParam() { return gAllowOutbound; }

CSessionMgrBe::CSessionMgrBe(vwr::CFeatureMgr* features, const plat::Configuration* connParams,
                             io::IoHandle pipe, plat::SharedPtr<vwr::ServerRec> record, Hooks hooks,
                             bool forwardLog)
    : features_(features),
      connParams_(connParams),
      hooks_(std::move(hooks)),
      channel_(this, kChildAbComms, false) {
  knownPassword_.setSecure(true);
  try {
    ctrl_ = std::make_unique<cmisc::CtrlCommsListener>();
    ctrl_->commands().addCommand("screenshot", &screenshot_);
  } catch (const plat::Exception& e) {
    vlog.error("No control channel: %s", e.msg());
  }
  if (!pipe) {
    startSession(std::move(record));
    return;
  }
  hasPipe_ = true;
  channel_.allowMsgSize(kChildMsgSize);
  // "reloadCreds" and later additions are skipped while nobody reads them.
  channel_.setCloseOnBadName(false);
  for (const char* name :
       {"connectToServer", "keepsPasswords", "cloudTokens", "fg", "close", "activate"})
    channel_.addReader(name, this);
  // A later launch that keeps its own log is still sent the address book's
  // level; it has no use for it.
  if (!forwardLog) channel_.addReader("setLogLevel", this);
  setChannel(&channel_);
  channel_.ioAccept(pipe.release());
  if (channel_.io()) channel_.io()->setTimeout(kFirstMsgTimeoutMs);
  forwardLog_ = forwardLog;
  if (forwardLog_) plat::LogDestIpc::instance().setIpc(&channel_);
  vlog.info("Waiting for connectToServer");
  firstMsgTimer_.start(kFirstMsgTimeoutMs);
}

CSessionMgrBe::~CSessionMgrBe() {
  if (ctrl_) ctrl_->commands().removeHandler(&screenshot_);
  firstMsgTimer_.cancel();
  finishTimer_.cancel();
  // The window closed with the connection up: its picture is the record's
  // thumbnail all the same, and reaches the address book before the pipe
  // closes.
  if (session_) {
    session_->handOverLastPicture();
    if (hasPipe_) channel_.setFlushOnClose(true);
  }
  if (session_ && registered_) features_->registerSession(session_.get(), false);
  session_.reset();
  // After the session: its modules' commands leave the channel with them.
  ctrl_.reset();
  if (forwardLog_) {
    plat::LogDestIpc::instance().flush();
    plat::LogDestIpc::instance().setIpc(nullptr);
  }
  if (hasPipe_) {
    channel_.removeReader(this);
    setChannel(nullptr);
  }
}

void CSessionMgrBe::startSession(plat::SharedPtr<vwr::ServerRec> record) {
  if (!outboundAllowed()) {
    vlog.error("%s", LOC_TEXT("entvwr_outbound_connections_not_supported"));
    finish(1);
    return;
  }
  vlog.status("Session for %s", record ? record->displayName().c_str() : "(none)");
  // The address book holds this password already; only a new one goes back.
  if (record) knownPassword_.assign(record->password());
  session_ = std::make_unique<vwr::CSession>(this, std::move(record), connParams_);
  session_->setDesktop(makeDesktop(session_.get()));
  if (ctrl_) session_->setCtrlComms(&ctrl_->commands());
  features_->registerSession(session_.get(), true);
  registered_ = true;
  session_->connect();
}

namespace {

bool endsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

}  // namespace

std::string CSessionMgrBe::saveScreenshot(const std::string& path) {
  if (!session_ || !session_->conn() || session_->framebuffer().width() <= 1)
    throw plat::Exception("No remote desktop to save");
  std::string file = path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    file = path + "/qtmconnect-" + std::to_string(::getpid()) + ".png";
  const bool png = endsWith(file, ".png");
  if (!png && !endsWith(file, ".bmp"))
    throw plat::Exception(LOC_TEXT("cmisc_ctrlcomms_screenshot_bad_file"));
  std::unique_ptr<rfb::ManagedPixelBuffer> image = session_->desktop().desktopImage();
  rdr::TransactedFileOutStream out(file.c_str());
  if (png)
    qvutil::savePng(*image, out);
  else
    qvutil::saveBmp(*image, out);
  out.flush();
  out.commit();
  vlog.status("Screenshot saved to %s", file.c_str());
  return file;
}

bool CSessionMgrBe::ScreenshotCommand::readMsg(const char*, rdr::InStream& in,
                                               io::MsgIpc* channel) {
  const plat::String path = in.readString(4096);
  bool ok = false;
  std::string result;
  try {
    result = owner_->saveScreenshot(path.c_str());
    ok = true;
  } catch (const plat::Exception& e) {
    result = e.msg();
  }
  rdr::OutStream& out = channel->writeMsg("screenshotResult");
  out.writeU8(ok ? 1 : 0);
  out.writeString(result.c_str());
  channel->endMsg();
  return true;
}

void CSessionMgrBe::closeSession() {
  if (endedBox_) {
    finish(0);
    return;
  }
  if (session_) session_->close(false, false);
}

void CSessionMgrBe::finish(int code) {
  if (finishing_) return;
  finishing_ = true;
  exitCode_ = code;
  // From the loop: the caller may be the session itself.
  finishTimer_.start(0);
}

bool CSessionMgrBe::timerExpired(plat::Timer* timer) {
  if (timer == &firstMsgTimer_) {
    if (!session_) {
      vlog.error("No connectToServer within %d s", static_cast<int>(kFirstMsgTimeoutMs / 1000));
      finish(1);
    }
  } else if (timer == &finishTimer_) {
    if (session_ && registered_) {
      features_->registerSession(session_.get(), false);
      registered_ = false;
    }
    session_.reset();
    noticeBox_.reset();
    endedBox_.reset();
    if (forwardLog_) plat::LogDestIpc::instance().flush();
    if (hooks_.finished) hooks_.finished(exitCode_);
  }
  return false;
}

void CSessionMgrBe::sendEmpty(const char* name) {
  if (!hasPipe_ || !channel_.isConnected()) return;
  try {
    channel_.writeMsg(name);
    channel_.endMsg();
  } catch (const plat::Exception& e) {
    vlog.error("Cannot send %s: %s", name, e.msg());
  }
}

void CSessionMgrBe::serverRecChanged(vwr::CSession* session) {
  if (!hasPipe_ || !channel_.isConnected() || !session->serverRec()) return;
  // A record the address book is not to keep is never sent back.
  if (session->serverRec()->hasField("NoPersist")) return;
  const vwr::ServerRec& record = *session->serverRec();
  // A password the user asked to have remembered goes to the address book
  // once, with the record of the connection it opened.
  const bool newPassword = !record.password().empty() && !(record.password() == knownPassword_);
  try {
    writeSave(channel_, record, newPassword);
    if (newPassword) knownPassword_.assign(record.password());
  } catch (const plat::Exception& e) {
    vlog.error("Cannot send save: %s", e.msg());
  }
}

void CSessionMgrBe::sessionConnected(vwr::CSession* session) {
  serverRecChanged(session);
  tellIgnoredInFile(session);
}

void CSessionMgrBe::tellIgnoredInFile(vwr::CSession* session) {
  const auto& rec = session->serverRec();
  if (!rec || !rec->getField(kIgnoredInFileField) || !cmisc::MsgBoxFactory::installed()) return;
  const std::string names = rec->getField(kIgnoredInFileField);
  // Once: not again at a reconnection.
  rec->setField(kIgnoredInFileField, nullptr);
  loc::FmtArgs args(names.c_str());
  plat::DString text(plat::DString::LocFmt{}, LOC_RAW("entVwr_file_settings_ignored"), args.head());
  noticeBox_ = sessionBox(session, this, text.c_str(), cmisc::MsgBox::kIconWarning,
                          "which settings of the file were ignored");
}

void CSessionMgrBe::sessionEnded(vwr::CSession* session) {
  if (!tellWhyEnded(session)) finish(0);
}

bool CSessionMgrBe::tellWhyEnded(vwr::CSession* session) {
  if (finishing_ || endedBox_ || !cmisc::MsgBoxFactory::installed()) return false;
  // Whether it failed to connect or ran and then went (its server gone, or
  // closing with a reason), only the reason tells the user why the window
  // is about to close.
  const rfb::ConnClose& why = session->closeReason();
  const char* type = why.type() ? why.type() : "";
  // The user ended it, cancelled a prompt or stopped waiting (a Beckon
  // code's Cancel): nothing to explain.
  if (!std::strcmp(type, "ViewerClosed") || !std::strcmp(type, "AuthCancelled") ||
      !std::strcmp(type, "Cancelled"))
    return false;
  if (!why.msg() || !why.msg()[0]) return false;
  noticeBox_.reset();
  endedBox_ =
      sessionBox(session, this, why.msg(), cmisc::MsgBox::kIconError, "why the session ended");
  return endedBox_ != nullptr;
}

void CSessionMgrBe::questionAnswered(cmisc::MsgBox* box, bool) {
  if (box == noticeBox_.get()) {
    noticeBox_.reset();
    return;
  }
  // The box goes with the session, from the loop: it is the caller.
  finish(0);
}

void CSessionMgrBe::prefsChanged(vwr::CSession*) {
  sendEmpty("reloadPrefs");
  sendEmpty("refreshUi");
}

void CSessionMgrBe::disconnectScreenshot(vwr::CSession*,
                                         std::unique_ptr<rfb::ManagedPixelBuffer> picture) {
  if (!hasPipe_ || !channel_.isConnected() || !picture) return;
  try {
    const rfb::Rect r = picture->getRect();
    qvutil::ScaledPixelBuffer scaled(picture.get(), thumbSize(r.width(), r.height()),
                                     cmisc::Thumb::nativeFormat(), nullptr, true);
    plat::MBuf thumb = cmisc::Thumb::encode(scaled);
    rdr::OutStream& out = channel_.writeMsg("saveThumb");
    out.writeS32(thumb.size());
    out.writeBytes(thumb.data(), thumb.size());
    channel_.endMsg();
    vlog.debug("Sent a thumbnail of %d bytes", static_cast<int>(thumb.size()));
  } catch (const plat::Exception& e) {
    vlog.error("No thumbnail: %s", e.msg());
  }
}

void CSessionMgrBe::msgIpcShutdown(io::MsgIpc*) {
  // Sessions outlive the address book; only a process still waiting ends.
  vlog.info("The address book's pipe has closed");
  if (!session_) finish(1);
}

void CSessionMgrBe::msgIpcError(io::MsgIpc*, const plat::Exception& e) {
  vlog.error("ChildAbComms: %s", e.msg());
}

bool CSessionMgrBe::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  const std::string msg = name;
  if (msg == "connectToServer") {
    if (session_ || finishing_) {
      vlog.error("connectToServer again: ignored");
      return true;
    }
    firstMsgTimer_.cancel();
    if (channel_.io()) channel_.io()->setTimeout(kChildTimeoutMs);
    startSession(readConnectToServer(in));
  } else if (msg == "keepsPasswords") {
    keepsPasswords_ = in.readU8() != 0;
  } else if (msg == "cloudTokens") {
    // Ours for this process: the cloud session reads them where the Secret
    // Service has none.
    readCloudTokens(in, hostedremoteaccess::CloudTokenVault::getDefault());
  } else if (msg == "close") {
    closeSession();
  } else if (msg == "setLogLevel") {
    in.skip(4);
  } else if (msg == "fg" || msg == "activate") {
    vlog.debug("%s: the session window comes forward", msg.c_str());
    if (hooks_.foreground) hooks_.foreground();
  }
  return true;
}

}  // namespace entVwr
