/*
 * Joins the cloud session to the page, the views and the connection processes. Page requests
 * arrive as handlers on the callback channel and go on to the session's sign-in manager; what
 * comes of them returns later through the callback overrides, which pass it to the page as invokes
 * on the callable channels. While the session lives, the managers made in withSync can stand
 * between the views and their store files, and the destructor gives the views their files back
 * before the session goes. Changed tokens and renewed credentials are sent on to each child
 * process.
 */
#include "entVwr/FabModuleHosted.h"

#include <cstring>
#include <string>
#include <vector>

#include "ab/AbStrings.h"
#include "ab/ServerRecView.h"
#include "entVwr/AbApp.h"
#include "entVwr/AbComms.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/ChildAbComms.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "hostedremoteaccess/SecondFactorRequest.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "hostedremoteaccess/SyncMgr.h"
#include "http/UserAgent.h"
#include "io/Endpoint.h"
#include "loc/Localize.h"
#include "os/Url.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("FabModuleHosted");
hostedremoteaccess::RegisterMessages messages;
ab::RegisterStrings abStrings;

using hostedremoteaccess::SignInUi;
using ztw::DataTypesVariant;

// A catalogue text by its key; empty for none.
plat::String text(const char* key) {
  // A key without a translation comes back as its own text, so a missing entry shows up as the key
  // and not as a blank. Only a null key gives the empty string.
  if (!key) return plat::String("");
  const char* found = loc::findTranslation(key, false);
  return plat::String(found ? found : key);
}

DataTypesVariant str(const plat::String& s) { return DataTypesVariant(plat::String(s.c_str())); }

// The handler's list argument, or an error on the channel.
template <typename Variant>
auto& listArg(Variant& args, size_t n) {
  // Variant may be const or not: the secret handlers need a list they can take values out of, the
  // others only read. The size is a minimum: with n = 2, a list of three passes and its last
  // element is ignored, while a list of one throws before the handler can index past its end.
  auto& list = args.getList();
  if (list.size() < n) throw plat::Exception("Too few arguments");
  return list;
}

}  // namespace

hostedremoteaccess::AbHosted::Options FabModuleHosted::withSync(
    AbApp* app, hostedremoteaccess::AbHosted::Options o) {
  o.serverRecSync = [app](hostedremoteaccess::AbHosted& h) {
    auto m = std::make_unique<hostedremoteaccess::SyncMgrSr>(
        h.capsClient(), &h.credentials(), &h.serverRecCallback(), &app->store(), h.store());
    // The session gets the manager itself and the view only its address. That address stays good
    // after the move below, since moving a unique_ptr hands over ownership and leaves the object
    // where it is.
    app->view().setStore(m.get());
    return std::unique_ptr<hostedremoteaccess::AbSyncMgr>(std::move(m));
  };
  o.labelSync = [app](hostedremoteaccess::AbHosted& h) {
    auto m = std::make_unique<hostedremoteaccess::SyncMgrLb>(
        h.capsClient(), &h.credentials(), &h.labelCallback(), &app->labelStore(), h.store());
    app->labelView().setStore(m.get());
    return std::unique_ptr<hostedremoteaccess::AbSyncMgr>(std::move(m));
  };
  return o;
}

FabModuleHosted::FabModuleHosted(AbApp* app)
    : FabModuleHosted(app, withSync(app, hostedremoteaccess::AbHosted::Options())) {}

// The casts are written out because these bases are private: make_unique could not convert `this`
// to them itself, as the access check would then happen outside this class. The session receives
// `this` while the members after hosted_ are not yet constructed.
FabModuleHosted::FabModuleHosted(AbApp* app, hostedremoteaccess::AbHosted::Options options)
    : AbModule(app),
      hosted_(std::make_unique<hostedremoteaccess::AbHosted>(
          static_cast<hostedremoteaccess::AbHosted::Callback*>(this),
          static_cast<hostedremoteaccess::AbHosted::RecordListener*>(this), &app->view(),
          &app->labelView(), std::move(options))),
      directorySync_(app),
      labels_(app) {
  hosted_->addRemTeamsChangedListener(this, true);
  // There may be no comms object; the module then works without the two pipe messages. Both names
  // lead to readMsg.
  if (AbComms* comms = app_->abComms()) {
    comms->addReader("cloudReloadCreds", this);
    comms->addReader("ssoUri", this);
  }
  // Tokens the Secret Service refused live in this process alone: each
  // connection process is given them over its pipe, at its start and
  // whenever they change.
  hostedremoteaccess::CloudTokenVault& vault = hosted_->credentials().vault();
  app_->childMgr().setCloudTokens(&vault);
  vault.setHeldChanged([this] { sendCloudTokens(); });
  makeChannels();
}

FabModuleHosted::~FabModuleHosted() {
  // The callback captures `this`, so it is taken out before any part of the module is torn down.
  hosted_->credentials().vault().setHeldChanged(nullptr);
  app_->childMgr().setCloudTokens(nullptr);
  if (AbComms* comms = app_->abComms()) comms->removeReader(this);
  // The managers go with the session: the views use the files again.
  app_->view().setStore(&app_->store());
  app_->labelView().setStore(&app_->labelStore());
  // The channels' handlers use hosted_, so the channels go while it still exists. As the first
  // member declared, hosted_ is destroyed after all the other members of this class.
  isBusy_.reset();
  signInCb_.reset();
  signIn_.reset();
  hosted_->addRemTeamsChangedListener(this, false);
}

void FabModuleHosted::makeChannels() {
  ztw::ZitherWrapper& zw = ztw::ZitherWrapper::inst();
  signIn_ = zw.makeCallableChannel(plat::String(kSignInChannel), 0);
  signInCb_ = zw.makeCallbackChannel(plat::String(kSignInCbChannel), 0);
  // The handlers below reply with an empty value. How a sign-in went is not in that reply: the
  // page hears it through the invokes on signIn_.
  auto done = [] { return DataTypesVariant(); };
  // The password and the code go from the channel's value into secure
  // strings without a copy; the channel wipes what is left.
  signInCb_->addSecretHandler("beginSignIn", [this, done](DataTypesVariant& args) {
    auto& a = listArg(args, 2);
    plat::SecureString password = a[1].takeSecret();
    hosted_->signInMgr().beginSignIn(a[0].getString().c_str(), std::move(password));
    return done();
  });
  signInCb_->addHandler("beginSignInSso", [this, done](const DataTypesVariant& args) {
    const auto& a = listArg(args, 2);
    hosted_->signInMgr().beginSignInSso(a[0].getString().c_str(), a[1].getBool());
    return done();
  });
  signInCb_->addHandler("signOut", [this, done](const DataTypesVariant&) {
    hosted_->signInMgr().signOut();
    return done();
  });
  signInCb_->addSecretHandler("continueSignInFactor", [this, done](DataTypesVariant& args) {
    auto& a = listArg(args, 2);
    plat::SecureString code = a[1].takeSecret();
    hosted_->signInMgr().continueSignInFactor(a[0].getString().c_str(), std::move(code));
    return done();
  });
  // The dialog was left: a sign-in under way ends, so that the next one is
  // not refused while the cloud's second-factor window is still open.
  signInCb_->addHandler("cancelSignIn", [this, done](const DataTypesVariant&) {
    using Mgr = hostedremoteaccess::SignInMgr;
    Mgr& mgr = hosted_->signInMgr();
    // PROMPT_TERMS is not among the cases, because timerExpired cancels an attempt in that state.
    // In the states left to the default there is nothing for this handler to end.
    switch (mgr.state()) {
      case Mgr::SIGN_IN:
      case Mgr::SSO_SIGN_IN:
      case Mgr::SIGN_IN_CONTINUE:
      case Mgr::PROMPT_FACTORS:
        mgr.cancel();
        break;
      default:
        break;
    }
    return done();
  });
  // The device page's "Resend message": only while the approval is awaited.
  signInCb_->addHandler("resendDeviceAuth", [this, done](const DataTypesVariant&) {
    hostedremoteaccess::SignInMgr& mgr = hosted_->signInMgr();
    if (mgr.state() == hostedremoteaccess::SignInMgr::SIGN_IN_CONTINUE) mgr.resendDeviceAuth();
    return done();
  });
  signInCb_->addHandler("forgotPassword", [done](const DataTypesVariant&) {
    os::openUrl(http::productUri("/forgot-password").c_str());
    return done();
  });
  // The argument is the clicked text itself and not a list, so listArg has no place here.
  signInCb_->addHandler("issueClicked", [this, done](const DataTypesVariant& args) {
    hosted_->linkClicked(args.getString().c_str());
    return done();
  });
  isBusy_ = zw.makeCallableChannel(plat::String(kIsBusyChannel), 0);
}

void FabModuleHosted::askSignOutForLink(const char* server, std::function<void(bool)> answer) {
  signIn_->invoke(plat::String("askSignOutForLink"), DataTypesVariant(server),
                  [answer = std::move(answer)](const ztw::CallResult& r) {
                    // Yes needs a call that succeeded and returned the bool true. A failed call or
                    // a reply of another kind counts as no, and the kind is tested first so that
                    // getBool is asked of a bool alone.
                    answer(r.kind == ztw::CallResult::kSuccess &&
                           r.value.kind() == DataTypesVariant::kBool && r.value.getBool());
                  });
}

// Module operations

void FabModuleHosted::start() { hosted_->announceStatus(); }

void FabModuleHosted::focusChanged(bool foreground) {
  // Read at every focus change, so a new value of the parameter counts from the next change on. In
  // the background with the parameter on, the result is false || true and syncing stays active;
  // with it off, syncing pauses.
  const bool always = ab::ServerRecView::syncInBackgroundParam().value();
  vlog.debug("AddressBook entered %s, %s", foreground ? "foreground" : "background",
             always       ? "sync override enabled"
             : foreground ? "resuming syncing"
                          : "pausing syncing");
  hosted_->setSyncActive(foreground || always);
}

// Pipe

bool FabModuleHosted::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (!std::strcmp(name, "cloudReloadCreds")) {
    hosted_->signInMgr().reloadCredentials();
  } else if (!std::strcmp(name, "ssoUri")) {
    // Over kSsoUriMax the read throws, and the connection ends.
    plat::SecureString uri(readSsoUri(in));
    ssoUri(uri.c_str());
  }
  // The result is the same for a name that matches neither branch; such a message is passed over.
  return true;
}

void FabModuleHosted::ssoUri(const char* uri) {
  plat::String path;
  try {
    io::EndpointUri parsed(uri);
    path = parsed.path;
  } catch (const plat::Exception& e) {
    vlog.error("SSO URI not understood: %s", e.msg());
    return;
  }
  // The fallback keeps the loop from reading through a null pointer when the path has no text.
  // Leading slashes do not count, but the rest must match exactly: "/login" and "//login" both
  // become "login", while "/login/" becomes "login/" and is refused.
  const char* p = path.c_str() ? path.c_str() : "";
  while (*p == '/') ++p;
  if (std::strcmp(p, "login") != 0) {
    vlog.error("SSO URI path '%s' not handled", p);
    return;
  }
  // The window comes forward as soon as the path fits, even if the sign-in manager then turns the
  // URI down because no sign-in is waiting for it. The manager gets the whole URI, not just the
  // path checked here.
  app_->toFront();
  if (!hosted_->signInMgr().continueSignInSso(uri))
    vlog.error("SSO login URL received when not in the correct sign in state");
}

// The cloud session

void FabModuleHosted::signInStatusChanged(uint32_t status) {
  signIn_->invoke("signInChanged", DataTypesVariant(static_cast<int32_t>(status)));
  hostedremoteaccess::SignInMgr& mgr = hosted_->signInMgr();
  // The page was told the status passed in, but the branch goes by what the manager says now.
  if (mgr.getSignInStatus() != SignInUi::NOT_SIGNED_IN) {
    // The page gets a plain list and can tell the fields apart by position only, so this order
    // must not change without the page: email, first name, last name, display name.
    DataTypesVariant::List user;
    user.push_back(str(mgr.email()));
    user.push_back(str(mgr.firstName()));
    user.push_back(str(mgr.lastName()));
    user.push_back(str(mgr.displayName()));
    signIn_->invoke("signInSignedIn", DataTypesVariant(std::move(user)));
    directorySync_.pushScopes();
  } else {
    // A status of NOT_SIGNED_IN is reported as a sign-out that was not remote, so the page gets
    // "signInSignedOut" after "signInChanged".
    signedOut(false);
  }
  updatePopover();
}

void FabModuleHosted::cloudErrorChanged() { updatePopover(); }

void FabModuleHosted::signedOut(bool remotely) {
  signIn_->invoke("signInSignedOut", DataTypesVariant(remotely));
}

void FabModuleHosted::sendCloudTokens() {
  const hostedremoteaccess::CloudTokenVault& vault = hosted_->credentials().vault();
  for (const auto& c : app_->childMgr().children()) {
    // The try stands inside the loop so that one child whose pipe fails is logged and the children
    // after it still get their tokens.
    try {
      writeCloudTokens(c->channel(), vault, true);
    } catch (const plat::Exception& e) {
      vlog.debug("Connection process %d not given the cloud session's tokens: %s",
                 static_cast<int>(c->pid()), e.msg());
    }
  }
}

void FabModuleHosted::credentialsRenewed() {
  // Sending may end a child: walk a copy of the list.
  std::vector<AbChild*> children;
  for (const auto& c : app_->childMgr().children()) children.push_back(c.get());
  for (AbChild* c : children) c->sendNamed("reloadCreds");
}

void FabModuleHosted::showSignInError(const char* error, bool fatal, bool focusPasswd) {
  DataTypesVariant::Map m;
  // A null error becomes an empty text, as the page expects the key to be there in every message.
  m[DataTypesVariant("error")] = DataTypesVariant(error ? error : "");
  m[DataTypesVariant("fatal")] = DataTypesVariant(fatal);
  m[DataTypesVariant("focusPasswd")] = DataTypesVariant(focusPasswd);
  signIn_->invoke("signInFailed", DataTypesVariant(std::move(m)));
}

void FabModuleHosted::showSignInException(const hosted::HostedException& error, bool fatal,
                                          bool focusPasswd, bool) {
  showSignInError(error.msg(), fatal, focusPasswd);
}

void FabModuleHosted::signInTimedOut() { signIn_->invoke("signInTimedOut", DataTypesVariant()); }

void FabModuleHosted::secondFactorsRequired(
    const hostedremoteaccess::SecondFactorRequest& request) {
  using Factor = hostedremoteaccess::SecondFactorRequest::Factor;
  // Indexed by f.type, so the order has to follow the enumerators' values, with DEVICE_AUTH last.
  // A type above it is sent without a "type" key, which keeps the index inside the array.
  static const char* const kTypes[] = {"TOTP", "BACKUP_CODES", "DEVICE_AUTH"};
  // The pre-authenticated token is a secret and stays out of the page.
  DataTypesVariant::Map m;
  m[DataTypesVariant("expiry")] = DataTypesVariant(request.expiresAt);
  DataTypesVariant::List factors;
  std::string deviceAuth;
  for (const Factor& f : request.factors) {
    DataTypesVariant::Map fm;
    if (f.type <= Factor::DEVICE_AUTH)
      fm[DataTypesVariant("type")] = DataTypesVariant(kTypes[f.type]);
    fm[DataTypesVariant("id")] = str(f.id);
    // The two names are optional: a null or empty one leaves its key out of the map, so the page
    // sees a missing key and not an empty text.
    if (f.totpName.c_str() && *f.totpName.c_str())
      fm[DataTypesVariant("totpName")] = str(f.totpName);
    if (f.emailAddress.c_str() && *f.emailAddress.c_str())
      fm[DataTypesVariant("emailAddress")] = str(f.emailAddress);
    fm[DataTypesVariant("backupGeneratedAt")] = DataTypesVariant(f.backupGeneratedAt);
    fm[DataTypesVariant("backupDigits")] = DataTypesVariant(f.backupDigits);
    factors.emplace_back(std::move(fm));
    // The first device approval with an id wins. For the factors TOTP, DEVICE_AUTH "a",
    // DEVICE_AUTH "b" the id kept is "a"; the page still gets all three.
    if (f.type == Factor::DEVICE_AUTH && deviceAuth.empty()) deviceAuth = f.id.c_str();
  }
  // The message is complete before continueSignInFactor carries the sign-in further, and `request`
  // is not read after this point.
  m[DataTypesVariant("factors")] = DataTypesVariant(std::move(factors));
  // A device approval is asked for at once; the page then only waits.
  if (!deviceAuth.empty())
    hosted_->signInMgr().continueSignInFactor(deviceAuth.c_str(), plat::SecureString());
  signIn_->invoke("signInSecondFactorsRequired", DataTypesVariant(std::move(m)));
}

void FabModuleHosted::promptAcceptTerms() { termsTimer_.start(0); }

bool FabModuleHosted::timerExpired(plat::Timer*) {
  hostedremoteaccess::SignInMgr& mgr = hosted_->signInMgr();
  // The attempt may have ended or moved on between the timer's start and this call. There is then
  // nothing to cancel and no error to show.
  if (mgr.state() != hostedremoteaccess::SignInMgr::PROMPT_TERMS) return false;
  vlog.info("The account must accept the terms: sign-in cancelled");
  mgr.cancel();
  showSignInError(text("ab_signin_accept_terms").c_str(), true, false);
  return false;
}

void FabModuleHosted::ssoOpenUrl(const char* url) { os::openUrl(url); }

void FabModuleHosted::serverRecSyncDone() { app_->userRecsChanged(); }

void FabModuleHosted::labelSyncDone() { labels_.resend(); }

void FabModuleHosted::busyChanged(bool busy) { isBusy_->invoke("isBusy", DataTypesVariant(busy)); }

void FabModuleHosted::directoryChanged() {
  if (hosted_->signInMgr().getSignInStatus() == SignInUi::NOT_SIGNED_IN) {
    vlog.error("Unexpected dirBrowserChanged() when not signed in");
    return;
  }
  updatePopover();
}

// Which record changed makes no difference: the application is told that the user's records
// changed as a whole.
void FabModuleHosted::serverRecChanged(const char*) { app_->userRecsChanged(); }

void FabModuleHosted::teamsChanged() {
  directorySync_.teamsChanged();
  // The modules are held by their base type, so the cast picks out the server lists; it gives null
  // for other modules, which are passed over.
  for (const auto& m : app_->modules())
    if (auto* list = dynamic_cast<AbModuleZitherServerRecList*>(m.get())) list->teamsChanged();
}

void FabModuleHosted::updatePopover() {
  // Has to come before the banner is read, so that the page is sent the present state and not the
  // one of the last call.
  hosted_->updateBanner();
  const hostedremoteaccess::AbHosted::Banner& b = hosted_->banner();
  DataTypesVariant::Map m;
  m[DataTypesVariant("condition")] = str(text(b.text));
  m[DataTypesVariant("solution")] = str(text(b.detail));
  // The message goes out for severity 0 too, with "show" false; that is how a popover shown
  // earlier can be taken down.
  m[DataTypesVariant("show")] = DataTypesVariant(b.severity != 0);
  DataTypesVariant::List actions;
  // Each link becomes a list of two, the translated label and then the address as it stands. Two
  // links give [[label, url], [label, url]], and no links give an empty list.
  for (const auto& [label, url] : b.links) {
    DataTypesVariant::List action;
    action.push_back(str(text(label)));
    action.emplace_back(url);
    actions.emplace_back(std::move(action));
  }
  m[DataTypesVariant("actions")] = DataTypesVariant(std::move(actions));
  signIn_->invoke("updatePopover", DataTypesVariant(std::move(m)));
}

}  // namespace entVwr
