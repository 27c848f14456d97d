#include "chat/zither/CModuleZitherChat.h"

#include <cstring>

#include "chat/ChatStrings.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace chat {

namespace {

using V = ztw::DataTypesVariant;

RegisterStrings gStrings;

plat::LogSrc vlog("CModuleZitherChat");

}  // namespace

void CModuleZitherChat::Extension::peerEnabled(rfb::Connection&, const char* name, bool) {
  if (std::strcmp(name, kName) == 0) owner_->sendEnabled();
}

CModuleZitherChat::CModuleZitherChat(vwr::CSession* session)
    : CModule(session), enabled_(*session->config().getBoolParam(kParam)) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  enableCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kEnableChannel));
  chatCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kChatChannel));
  chatCh_->addHandler("start", [this](const V&) {
    // The box opens only where a text could go out.
    if (!isEnabled()) throw ztw::BadArgument("Chat is not available");
    return V();
  });
  chatCh_->addHandler("send", [this](const V& arg) {
    if (arg.kind() != V::kString) throw ztw::BadArgument("Expected the message text");
    send(arg.getString().c_str());
    return V();
  });
  // Ends with the module, so it never reaches a module that went.
  created_ =
      ztw::MultiWindowManager::inst().addWindowCreatedListener([this](int64_t) { sendState(); });
}

CModuleZitherChat::~CModuleZitherChat() {
  created_.cancel();
  if (vwr::CConn* conn = session_->conn()) conn->enableExtension(&ext_, false);
  chatCh_.reset();
  enableCh_.reset();
}

bool CModuleZitherChat::isEnabled() const {
  vwr::CConn* conn = session_->conn();
  return enabled_ && conn && conn->peerHasExtension(rfbext::CChatExtension::kName);
}

void CModuleZitherChat::registerExtension() {
  // The server counts this viewer among the chat's participants only while
  // the user lets it chat.
  vwr::CConn* conn = session_->conn();
  if (conn) conn->enableExtension(&ext_, up_ && enabled_);
}

void CModuleZitherChat::connectionChanged(vwr::CConn*, bool up) {
  up_ = up;
  registerExtension();
  sendEnabled();
}

void CModuleZitherChat::settingsChanged() {
  registerExtension();
  sendEnabled();
}

void CModuleZitherChat::sessionStarted() { sendState(); }

void CModuleZitherChat::framebufferUpdated() {
  // The server may rename its desktop during the session.
  if (session_->desktopName() != desktopName_) sendDesktopName();
}

void CModuleZitherChat::sendEnabled() {
  enableCh_->invoke("enableChat", V(isEnabled()));
  enableCh_->invoke("enableChat2", V(false));
}

void CModuleZitherChat::sendDesktopName() {
  desktopName_ = session_->desktopName();
  enableCh_->invoke("setDesktopName", V(desktopName_.c_str()));
}

void CModuleZitherChat::sendState() {
  sendEnabled();
  sendDesktopName();
}

void CModuleZitherChat::send(const std::string& text) {
  rfbext::ChatBody body;
  body.kind = rfbext::ChatBody::kText;
  body.text = text;
  // Refused before anything is written: the page tells the user.
  try {
    body.check();
  } catch (const rfbext::ChatFormatError& e) {
    throw ztw::BadArgument("%s", e.msg());
  }
  vwr::CConn* conn = session_->conn();
  if (!isEnabled() || !rfbext::CChatExtension::sendText(*conn, text))
    throw ztw::BadArgument("Chat is not available");
}

void CModuleZitherChat::chatMessage(bool local, const std::string&, const std::string&) {
  // The conversation is shown at the server's side; a message asks for the
  // box so that the user can answer.
  vlog.debug("Chat message from the server (local %d)", local ? 1 : 0);
  enableCh_->invoke("show", V(true));
}

void CModuleZitherChat::chatParticipant(bool joined, const std::string&) {
  vlog.debug("Chat participant %s", joined ? "joined" : "left");
}

void CFeatureZitherChat::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleZitherChat>(session));
}

}  // namespace chat
