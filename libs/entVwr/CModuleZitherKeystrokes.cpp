#include "entVwr/CModuleZitherKeystrokes.h"

#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CModuleZitherPasswdKeystrokes");

using V = ztw::DataTypesVariant;

}  // namespace

// Both modules make their callback channel before the callable one.

CModuleZitherClipboardKeystrokes::CModuleZitherClipboardKeystrokes(vwr::CSession* session)
    : CModule(session), typer_(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callbackCh_ = wrapper.makeCallbackChannel(plat::String(kChannel), 0);
  callbackCh_->addHandler("send", [this](const V&) {
    const bool enabled = typer_.isEnabled();
    if (enabled) typer_.send();
    return V(enabled);
  });
  callableCh_ = wrapper.makeCallableChannel(plat::String(kChannel), 0);
}

CModuleZitherClipboardKeystrokes::~CModuleZitherClipboardKeystrokes() {
  callableCh_.reset();
  callbackCh_.reset();
}

void CModuleZitherClipboardKeystrokes::sessionStarted() { announce(); }

void CModuleZitherClipboardKeystrokes::logonDesktopChanged() { announce(); }

void CModuleZitherClipboardKeystrokes::announce() {
  callableCh_->invoke("enable", V(typer_.isEnabled()));
}

CModuleZitherPasswdKeystrokes::CModuleZitherPasswdKeystrokes(vwr::CSession* session)
    : CModule(session), typer_(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callbackCh_ = wrapper.makeCallbackChannel(plat::String(kChannel), 0);
  callbackCh_->addHandler("send", [this](const V&) {
    const bool enabled = typer_.isEnabled();
    if (enabled) typer_.send();
    return V(enabled);
  });
  callableCh_ = wrapper.makeCallableChannel(plat::String(kChannel), 0);
  typer_.setDoneCallback([this] { announce(); });
}

CModuleZitherPasswdKeystrokes::~CModuleZitherPasswdKeystrokes() {
  callableCh_.reset();
  callbackCh_.reset();
}

void CModuleZitherPasswdKeystrokes::sessionStarted() {
  // Not again on a reconnection: the interface keeps its disabled state.
  if (!typer_.mayStart()) return;
  typer_.startTimer();
  announce();
}

void CModuleZitherPasswdKeystrokes::logonDesktopChanged() {
  vlog.info("inLogonDesktop %d", session_->inLogonDesktop() ? 1 : 0);
  announce();
}

void CModuleZitherPasswdKeystrokes::announce() {
  callableCh_->invoke("enable", V(typer_.isEnabled()));
}

}  // namespace entVwr
