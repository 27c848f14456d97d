#include "entVwr/FabModuleSignInAndConnect.h"

#include "entVwr/AbApp.h"
#include "entVwr/AbComms.h"
#include "entVwr/FabModuleHosted.h"
#include "entVwr/OpenedConnection.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "plat/LogSrc.h"

namespace entVwr {

namespace {
plat::LogSrc vlog("FabModuleSignInAndConnect");
}

FabModuleSignInAndConnect::FabModuleSignInAndConnect(AbApp* app, FabModuleHosted* hosted)
    : AbModule(app), hosted_(hosted), account_(hosted->cloud()) {
  if (AbComms* comms = app_->abComms()) comms->addReader("signInAndConnect", this);
  app_->setLinkHandler([this](const vwr::ServerRecPtr& record) { signInAndConnect(record); });
}

FabModuleSignInAndConnect::~FabModuleSignInAndConnect() {
  app_->setLinkHandler(nullptr);
  account_.addRemSignInChangedListener(this, false);
  pending_ = vwr::ServerRecPtr();
  if (AbComms* comms = app_->abComms()) comms->removeReader(this);
}

bool FabModuleSignInAndConnect::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  const plat::String server = readText8(in);
  try {
    signInAndConnect(server.c_str());
  } catch (const plat::Exception& e) {
    vlog.error("Not connecting: %s", e.msg());
  }
  return true;
}

void FabModuleSignInAndConnect::signInAndConnect(const char* server) {
  // Outside input: it becomes a Host only, checked as a link's host is.
  signInAndConnect(linkRecord(server, "The later launch"));
}

void FabModuleSignInAndConnect::signInAndConnect(const vwr::ServerRecPtr& record) {
  record->setField("NoPersist", "");
  pending_ = record;
  // A Passjoin code or a cloud endpoint's secret is a credential.
  vlog.info("Connecting to server '%s' after signing in",
            vwr::maskedAddress(record->host()).c_str());
  account_.addRemSignInChangedListener(this, false);
  account_.addRemSignInChangedListener(this, true);
  hostedremoteaccess::SignInMgr& mgr = account_.signInMgr();
  if (mgr.getSignInStatus() != hostedremoteaccess::SignInUi::SIGNED_IN) {
    vlog.info("Not signed in");
    state_ = kWaitSignIn;
    return;
  }
  // Nor may it sign the person out: the main window asks first.
  state_ = kAskSignOut;
  const uint64_t asked = ++*question_;
  std::weak_ptr<uint64_t> alive = question_;
  hosted_->askSignOutForLink(vwr::maskedAddress(record->host()).c_str(),
                             [this, alive, asked](bool yes) {
                               auto current = alive.lock();
                               if (current && *current == asked) signOutAnswered(yes);
                             });
}

void FabModuleSignInAndConnect::signOutAnswered(bool yes) {
  if (state_ != kAskSignOut) return;
  if (!yes) {
    vlog.info("Staying signed in: not connecting to the link's server");
    state_ = kIdle;
    pending_ = vwr::ServerRecPtr();
    account_.addRemSignInChangedListener(this, false);
    return;
  }
  hostedremoteaccess::SignInMgr& mgr = account_.signInMgr();
  if (mgr.getSignInStatus() != hostedremoteaccess::SignInUi::SIGNED_IN) {
    state_ = kWaitSignIn;
    return;
  }
  // The saved passwords stay: a link is someone else's text, and must not
  // be able to empty the password store.
  state_ = kWaitSignOut;
  mgr.signOut();
}

void FabModuleSignInAndConnect::signInChanged(bool signedIn) {
  if (!signedIn && state_ == kWaitSignOut) {
    vlog.info("Now signed out");
    state_ = kWaitSignIn;
  } else if (signedIn && state_ == kWaitSignIn) {
    vlog.info("Signed in, connect to the server");
    state_ = kIdle;
    vwr::ServerRecPtr record = pending_;
    pending_ = vwr::ServerRecPtr();
    app_->childMgr().connect(record);
  }
}

}  // namespace entVwr
