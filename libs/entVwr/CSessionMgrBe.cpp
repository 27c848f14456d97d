#include "entVwr/CSessionMgrBe.h"

#include "cmisc/Thumb.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/EntVwrStrings.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "qvutil/ScaledPixelBuffer.h"
#include "vwr/CDesktop.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CSessionMgrBe");
RegisterStrings gStrings;

plat::BoolParameter gAllowOutbound("AllowOutboundConnections",
                                   plat::LocDesc("entVwr_outbound_connections_param"), true);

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

CSessionMgrBe::CSessionMgrBe(vwr::CFeatureMgr* features, const plat::Configuration* connParams,
                             io::IoHandle pipe, plat::SharedPtr<vwr::ServerRec> record,
                             Hooks hooks)
    : features_(features),
      connParams_(connParams),
      hooks_(std::move(hooks)),
      channel_(this, kChildAbComms, false) {
  if (!pipe) {
    startSession(std::move(record));
    return;
  }
  hasPipe_ = true;
  channel_.allowMsgSize(kChildMsgSize);
  // "reloadCreds" and later additions are skipped while nobody reads them.
  channel_.setCloseOnBadName(false);
  for (const char* name : {"connectToServer", "fg", "close", "activate"})
    channel_.addReader(name, this);
  setChannel(&channel_);
  channel_.ioAccept(pipe.release());
  if (channel_.io()) channel_.io()->setTimeout(kFirstMsgTimeoutMs);
  plat::LogDestIpc::instance().setIpc(&channel_);
  vlog.info("Waiting for connectToServer");
  firstMsgTimer_.start(kFirstMsgTimeoutMs);
}

CSessionMgrBe::~CSessionMgrBe() {
  firstMsgTimer_.cancel();
  finishTimer_.cancel();
  if (session_ && registered_) features_->registerSession(session_.get(), false);
  session_.reset();
  if (hasPipe_) {
    plat::LogDestIpc::instance().flush();
    plat::LogDestIpc::instance().setIpc(nullptr);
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
  session_ = std::make_unique<vwr::CSession>(this, std::move(record), connParams_);
  session_->setDesktop(makeDesktop(session_.get()));
  features_->registerSession(session_.get(), true);
  registered_ = true;
  session_->connect();
}

void CSessionMgrBe::closeSession() {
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
    if (hasPipe_) plat::LogDestIpc::instance().flush();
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
  try {
    writeSave(channel_, *session->serverRec());
  } catch (const plat::Exception& e) {
    vlog.error("Cannot send save: %s", e.msg());
  }
}

void CSessionMgrBe::sessionEnded(vwr::CSession*) { finish(0); }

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
  } else if (msg == "close") {
    closeSession();
  } else if (msg == "fg" || msg == "activate") {
    if (hooks_.foreground) hooks_.foreground();
  }
  return true;
}

}  // namespace entVwr
