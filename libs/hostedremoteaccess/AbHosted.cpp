/*
 * Builds the cloud session's parts on top of one another and routes events between them. Sign-in
 * events arrive through the private SignInUi overrides; signInStatusChanged is the centre,
 * creating or dropping the directory browser before it tells the synchronisations, the owner and
 * the listeners. When a synchronisation or the browser reports new data, the record or label view
 * is reloaded first and the owner told afterwards. The banner is not kept up to date by these
 * events: updateBanner computes it on request from the sign-in manager's status, its cloud error
 * and the browser's teams.
 */
#include "hostedremoteaccess/AbHosted.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ab/ServerRecView.h"
#include "cmisc/LabelView.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedRequest.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudConfig.h"
#include "hostedremoteaccess/DirRequests.h"
#include "http/UserAgent.h"
#include "os/PersistentStore.h"
#include "os/Url.h"
#include "plat/LogSrc.h"
#include "vwr/ServerRec.h"

namespace hostedremoteaccess {

namespace {
plat::LogSrc vlog("AbHosted");

// Null equals only null, so missing host names, proxy codes and URLs can be compared without
// reaching strcmp, which must not be given null.
bool sameText(const char* a, const char* b) {
  if (!a || !b) return !a && !b;
  return std::strcmp(a, b) == 0;
}
}  // namespace

SyncMgrSrCallback::~SyncMgrSrCallback() = default;
SyncMgrLbCallback::~SyncMgrLbCallback() = default;
AbSyncMgr::~AbSyncMgr() = default;
SignInChangedListener::~SignInChangedListener() = default;
TeamsChangedListener::~TeamsChangedListener() = default;
AbHosted::Callback::~Callback() = default;
AbHosted::RecordListener::~RecordListener() = default;

AbHosted::AbHosted(Callback* callback, RecordListener* recordListener, ab::ServerRecView* records,
                   cmisc::LabelView* labels)
    : AbHosted(callback, recordListener, records, labels, Options()) {}

// Members are initialised in the order of their declaration, which is why credFile_ can use
// store_: it is declared after it.
AbHosted::AbHosted(Callback* callback, RecordListener* recordListener, ab::ServerRecView* records,
                   cmisc::LabelView* labels, Options options)
    : client_(options.client),
      store_(options.store ? options.store : &os::PersistentStore::getDefault()),
      credFile_(store_, false),
      callback_(callback),
      recordListener_(recordListener),
      records_(records),
      labels_(labels),
      openUrl_(std::move(options.openUrl)) {
  // With a client supplied, no configuration is loaded, and config_, http_ and ownClient_ stay
  // empty.
  if (!client_) {
    config_ = loadCloudConfig(&getCloudStore(), options.clock);
    http_ = std::make_unique<hosted::HostedHttp>(config_, &hosted::JsonFormatCallback::instance());
    ownClient_ = std::make_unique<CapsClient>(config_, *http_);
    // client_ is a plain pointer in both cases; ownClient_ holds the object only when it was made
    // here.
    client_ = ownClient_.get();
  }
  creds_ = std::make_unique<CCredentials>(client_, &credFile_, 0, options.vault, options.clock);
  // From here on the manager has a reference to this object, although the synchronisations and the
  // browser do not exist yet. The handlers therefore test those pointers before use.
  signInMgr_ = std::make_unique<SignInMgr>(*creds_, static_cast<SignInUi&>(*this), kSsoScheme,
                                           std::move(options.signIn));
  // The factory gets a partly built session: credentials and sign-in manager are there, the label
  // synchronisation and the directory browser are not.
  if (options.serverRecSync) srSync_ = options.serverRecSync(*this);
  if (options.labelSync) lbSync_ = options.labelSync(*this);
  // Fills the views from what is stored locally. No browser is created in this constructor; the
  // first status other than NOT_SIGNED_IN passed to signInStatusChanged does that.
  if (labels_) labels_->reload();
  refreshRecords();
}

AbHosted::~AbHosted() {
  // Users go before what they use: the browser and the synchronisations first, then the manager,
  // which refers to the credentials, then the credentials, which use the client. Doing it in the
  // body keeps the listener lists and the other members alive should one of these parts call back
  // while it is being destroyed.
  dirBrowser_.reset();
  lbSync_.reset();
  srSync_.reset();
  signInMgr_.reset();
  creds_.reset();
}

// Listeners are kept as plain pointers, so one has to be removed before it is destroyed. Adding or
// removing during a notification is allowed, since the notifying loops walk a copy.
void AbHosted::addRemSignInChangedListener(SignInChangedListener* listener, bool add) {
  if (add) {
    signInListeners_.push_back(listener);
  } else {
    signInListeners_.erase(std::remove(signInListeners_.begin(), signInListeners_.end(), listener),
                           signInListeners_.end());
  }
}

void AbHosted::addRemTeamsChangedListener(TeamsChangedListener* listener, bool add) {
  if (add) {
    teamsListeners_.push_back(listener);
  } else {
    teamsListeners_.erase(std::remove(teamsListeners_.begin(), teamsListeners_.end(), listener),
                          teamsListeners_.end());
  }
}

// Sends the current status down the same path as a real change, so the owner and the listeners
// hear it even if nothing is new. An existing browser is reused, not rebuilt.
void AbHosted::announceStatus() { signInStatusChanged(signInMgr_->getSignInStatus()); }

// Labels come before server records, and a synchronisation that was not made is skipped.
void AbHosted::eachSync(const std::function<void(AbSyncMgr&)>& fn) {
  if (lbSync_) fn(*lbSync_);
  if (srSync_) fn(*srSync_);
}

void AbHosted::setSyncActive(bool active) {
  // Repeated calls with the same value have no effect. syncActive_ starts as false and the
  // constructor sends no setPaused, so the synchronisations first hear from here when activity is
  // switched on. A browser created later picks the value up in signInStatusChanged.
  if (active == syncActive_) return;
  syncActive_ = active;
  eachSync([&](AbSyncMgr& s) { s.setPaused(!active); });
  if (dirBrowser_) dirBrowser_->setPaused(!active);
}

void AbHosted::refresh() {
  eachSync([](AbSyncMgr& s) { s.refresh(); });
  if (dirBrowser_) dirBrowser_->refresh();
}

void AbHosted::refreshRecords() {
  if (!records_) return;
  records_->reloadUserRecs();
  records_->refreshScopes();
}

void AbHosted::tellRecord(const plat::Uuid& uuid) {
  // The text belongs to a temporary string that ends with this statement, so a listener that keeps
  // the identifier has to copy it.
  if (recordListener_) recordListener_->serverRecChanged(uuid.toString().c_str());
}

// Sign-in

void AbHosted::signInStatusChanged(uint32_t status) {
  // The manager must have stored the new status before it calls, because directoryChanged and
  // updateBanner read it from the manager and not from this argument.
  assert(status == signInMgr_->getSignInStatus() && "status == signInMgr.getSignInStatus()");
  if (status == NOT_SIGNED_IN) {
    if (dirBrowser_) {
      // Runs while dirBrowser_ is still set. If forgetting the teams leads to directoryChanged,
      // the status is already NOT_SIGNED_IN and the owner is not called for it.
      dirBrowser_->stopAndForget();
      dirBrowser_.reset();
    }
  } else {
    // The browser survives a move between signed-in states. Going from SIGNED_IN to
    // SIGNED_IN_REAUTHENTICATE only sets its signed-in flag to false and does not make it forget.
    if (!dirBrowser_) {
      dirBrowser_ = std::make_unique<DirBrowser>(*client_, creds_.get(), this, store_, records_);
    }
    dirBrowser_->setSignedIn(status == SIGNED_IN);
    dirBrowser_->setPaused(!syncActive_);
  }
  // SIGNED_IN gives 1 and NOT_SIGNED_IN gives 0; any other status, such as OBSOLETE or
  // USER_DISABLED, gives 2. The listeners below get only a yes or no, so for them state 2 counts
  // as not signed in.
  uint32_t state = status == SIGNED_IN ? 1 : status == NOT_SIGNED_IN ? 0 : 2;
  eachSync([&](AbSyncMgr& s) { s.setSignInState(state); });
  if (callback_) callback_->signInStatusChanged(status);
  // A listener may add or remove listeners: walk a copy, skipping removed ones.
  std::vector<SignInChangedListener*> list = signInListeners_;
  for (SignInChangedListener* l : list) {
    // A removed listener may already be destroyed, so the pointer is looked up in the live list
    // before it is called. One added during the walk is first called at the next change.
    if (std::find(signInListeners_.begin(), signInListeners_.end(), l) == signInListeners_.end())
      continue;
    l->signInChanged(status == SIGNED_IN);
  }
}

void AbHosted::cloudErrorChanged() {
  if (callback_) callback_->cloudErrorChanged();
}

void AbHosted::signedIn() {
  eachSync([](AbSyncMgr& s) { s.signedIn(); });
}

void AbHosted::signedOut(bool remotely) {
  // The synchronisations are told before the owner, so they have handled the sign-out by the time
  // the owner reacts.
  eachSync([&](AbSyncMgr& s) { s.signedOut(remotely); });
  if (callback_) callback_->signedOut(remotely);
}

void AbHosted::showSignInError(const char* text, bool fatal, bool focusPasswd) {
  if (callback_) callback_->showSignInError(text, fatal, focusPasswd);
}

void AbHosted::showSignInException(const hosted::HostedException& error, bool fatal,
                                   bool focusPasswd, bool sso) {
  if (callback_) callback_->showSignInException(error, fatal, focusPasswd, sso);
}

void AbHosted::signInTimedOut() {
  if (callback_) callback_->signInTimedOut();
}

void AbHosted::secondFactorsRequired(const SecondFactorRequest& request) {
  if (callback_) callback_->secondFactorsRequired(request);
}

void AbHosted::promptAcceptTerms() {
  if (callback_) callback_->promptAcceptTerms();
}

void AbHosted::ssoAuthStarting() {
  if (callback_) callback_->ssoAuthStarting();
}

void AbHosted::ssoOpenUrl(const char* url) {
  if (callback_) callback_->ssoOpenUrl(url);
}

void AbHosted::ssoRefreshInProgress(bool active) {
  if (callback_) callback_->ssoRefreshInProgress(active);
}

void AbHosted::credentialsRenewed() {
  if (callback_) callback_->credentialsRenewed();
}

// The store comes from deviceIdStore() and not from store_, so a store given in the options does
// not replace it.
os::PersistentStore* AbHosted::getDeviceIdStore() { return deviceIdStore(); }

bool AbHosted::ssoOrgIdRemoved() {
  // Treated as a local sign-out, so the owner gets signedOut(false) first and ssoOrgIdRemoved
  // after it.
  signedOut(false);
  if (callback_) callback_->ssoOrgIdRemoved();
  return true;
}

// Synchronisation

void AbHosted::serverRecAdded(const plat::Uuid& uuid) { tellRecord(uuid); }

void AbHosted::serverRecChanged(const vwr::ServerRec& before, const vwr::ServerRec& after) {
  // Only a changed host is passed on, since the listener is interested in addresses; a new name
  // alone is not reported. Two null hosts count as unchanged.
  if (!sameText(before.host(), after.host())) tellRecord(after.uuid);
}

void AbHosted::serverRecSyncDone() {
  // Reloaded before the owner is called, so the owner already finds the new records in the view.
  refreshRecords();
  if (callback_) callback_->serverRecSyncDone();
}

void AbHosted::labelAdded(const plat::Uuid&) {}

void AbHosted::labelChanged(const plat::Uuid&) {}

void AbHosted::labelSyncDone() {
  // The whole label view is reloaded once at the end, which is why the handlers for single labels
  // do nothing.
  if (labels_) labels_->reload();
  if (callback_) callback_->labelSyncDone();
}

// Directory

void AbHosted::busyChanged(bool busy) {
  if (callback_) callback_->busyChanged(busy);
}

void AbHosted::directoryChanged() {
  // Done at sign-out as well, so the view follows the directory even when the owner is not called.
  refreshRecords();
  // The teams forgotten at sign-out are no directory change for the owner:
  // the status it hears next says it all, and it takes a change without an
  // account for a fault.
  const bool signedOut = signInMgr_ && signInMgr_->getSignInStatus() == NOT_SIGNED_IN;
  if (callback_ && !signedOut) callback_->directoryChanged();
  std::vector<TeamsChangedListener*> list = teamsListeners_;
  // Walks a copy in the same way as signInStatusChanged. These listeners are told at sign-out too,
  // unlike the owner.
  for (TeamsChangedListener* l : list) {
    if (std::find(teamsListeners_.begin(), teamsListeners_.end(), l) == teamsListeners_.end())
      continue;
    l->teamsChanged();
  }
}

void AbHosted::entryRemoved(const plat::Uuid& entryId) {
  if (!records_) return;
  auto it = records_->browsed().find(entryId);
  // An entry that is unknown or has no user records linked to it ends here, and the owner is not
  // told about it.
  if (it == records_->browsed().end() || it->second.userRecs.empty()) return;
  // Removing a record changes the table: work on a copy.
  plat::UuidSet linked = it->second.userRecs;
  for (const plat::Uuid& uuid : linked) {
    // The listener is told while the record is still in the view. The owner is called once after
    // the loop, however many records were linked.
    tellRecord(uuid);
    records_->removeUserRec(uuid);
  }
  if (callback_) callback_->entryRemoved(entryId);
}

// Banner

void AbHosted::computeBanner(uint32_t status, uint32_t reauthReason,
                             const hosted::HostedException* failure, const DirBrowserTeams* teams,
                             Banner& out) {
  // Cleared first, so an early return or a status without a message leaves severity 0 and no old
  // links.
  out = Banner();
  switch (status) {
    case SIGNED_IN:
      // A held failure takes precedence; team restrictions are looked at only without one.
      if (failure) {
        out.severity = 2;
        // Added in advance for the proxy cases and taken out again in the last branch.
        // "ConnectDenied" ends with severity 2, a detail text and this link; a failure with a null
        // or unlisted code ends with severity 1, the no-network text and no link.
        out.links.emplace_back("hostedremoteaccess_clnt_proxy_reconfigure_link",
                               "app://proxyOptions");
        const char* code = failure->getProxyCode();
        if (sameText(code, "AuthenticationUnsupported") || sameText(code, "BadProtocol")) {
          out.text = "hostedremoteaccess_clnt_proxy_general";
          out.detail = "hostedremoteaccess_clnt_proxy_reconfigure_diff";
        } else if (sameText(code, "ConnectDenied")) {
          out.text = "hostedremoteaccess_clnt_proxy_permissions";
          out.detail = "hostedremoteaccess_clnt_proxy_reconfigure_diff";
        } else if (sameText(code, "AuthenticationFailed")) {
          out.text = "hostedremoteaccess_clnt_proxy_auth_incorrect";
        } else if (sameText(code, "AuthenticationRequired")) {
          out.text = "hostedremoteaccess_clnt_proxy_auth_reqd";
        } else {
          out.severity = 1;
          out.text = "hostedremoteaccess_clnt_no_netwk";
          out.links.clear();
        }
      } else {
        assert(teams && "getDirBrowser()");
        uint8_t twoFactor = 0;
        // No restricted team means no banner. With assertions compiled out, null teams end the
        // same way.
        if (!teams || !teams->anyTeamRestricted(twoFactor)) return;
        out.severity = 1;
        // Set by anyTeamRestricted. Non-zero selects the two-factor text with a help link and a
        // link to sign in again; zero gives a general text without links.
        if (twoFactor) {
          out.text = "hostedremoteaccess_mandatory2fa";
          out.links.emplace_back("hostedremoteaccess_mandatory2fa_link", "app://open2FAHelp");
          out.links.emplace_back("hostedremoteaccess_mandatory2fa_reauth_link",
                                 "app://manualReauth");
        } else {
          out.text = "hostedremoteaccess_restriction_unknown";
        }
      }
      break;
    case SIGNED_IN_REAUTHENTICATE:
      out.severity = 2;
      switch (reauthReason) {
        case REAUTH_PASSWORD:
          out.text = "hostedremoteaccess_signinagain_passwd";
          break;
        case REAUTH_EMAIL:
          out.text = "hostedremoteaccess_signinagain_email";
          break;
        case REAUTH_2FA:
          out.text = "hostedremoteaccess_signinagain_2fa";
          break;
        // A reason not listed above still gets a message and the link to sign in again.
        default:
          out.text = "hostedremoteaccess_signinagain_general";
          break;
      }
      out.links.emplace_back("hostedremoteaccess_signinagain_link", "app://reauthenticate");
      break;
    case OBSOLETE:
      out.severity = 2;
      out.text = "hostedremoteaccess_viewer_obsolete";
      out.links.emplace_back("hostedremoteaccess_viewer_obsolete_link", "app://obsolete");
      break;
    case USER_DISABLED:
      out.severity = 2;
      out.text = "hostedremoteaccess_signin_disabled";
      break;
    // NOT_SIGNED_IN and unlisted values keep the empty banner.
    default:
      break;
  }
}

// No handler in this class calls it, so banner() returns the result of the last call until the
// owner asks again, for instance after a change of status, cloud error or directory.
void AbHosted::updateBanner() {
  uint32_t status = signInMgr_->getSignInStatus();
  const DirBrowserTeams* teams = dirBrowser_ ? &dirBrowser_->teams() : nullptr;
  computeBanner(status, signInMgr_->reauthReason(), signInMgr_->cloudError(), teams, banner_);
}

void AbHosted::linkClicked(const char* url) {
  const char* path = nullptr;
  if (sameText(url, "app://obsolete")) {
    path = "/download/viewer/";
  } else if (sameText(url, "app://open2FAHelp")) {
    path = "/doclink/mfa-intro";
  } else {
    vlog.debug("Unknown URL clicked: %s", url ? url : "(null)");
    return;
  }
  // Kept in a local variable so that the text stays valid while the opener uses it.
  plat::String target = http::productUri(path);
  if (openUrl_) {
    openUrl_(target.get());
  } else {
    os::openUrl(target.get());
  }
}

}  // namespace hostedremoteaccess
