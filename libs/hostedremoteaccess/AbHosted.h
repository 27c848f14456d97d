#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/DirBrowser.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Uuid.h"

namespace ab {
class ServerRecView;
}
namespace cmisc {
class LabelView;
}
namespace hosted {
class HostedConfig;
class HostedHttp;
}  // namespace hosted
namespace vwr {
class ServerRec;
}

namespace hostedremoteaccess {

class CCredentials;
class CapsClient;
class CloudTokenVault;

// What the server-record synchronisation tells the cloud session.
class SyncMgrSrCallback {
 public:
  virtual ~SyncMgrSrCallback();
  virtual void serverRecAdded(const plat::Uuid& uuid) = 0;
  virtual void serverRecChanged(const vwr::ServerRec& before, const vwr::ServerRec& after) = 0;
  virtual void serverRecSyncDone() = 0;
};

// What the label synchronisation tells the cloud session.
class SyncMgrLbCallback {
 public:
  virtual ~SyncMgrLbCallback();
  virtual void labelAdded(const plat::Uuid& uuid) = 0;
  virtual void labelChanged(const plat::Uuid& uuid) = 0;
  virtual void labelSyncDone() = 0;
};

// A synchronisation as the cloud session drives it.
class AbSyncMgr {
 public:
  virtual ~AbSyncMgr();
  virtual void signedIn() = 0;
  virtual void signedOut(bool remotely) = 0;
  // 1 signed in, 0 not signed in, 2 signed in but unusable.
  virtual void setSignInState(uint32_t state) = 0;
  virtual void setPaused(bool paused) = 0;
  virtual void refresh() = 0;
};

class SignInChangedListener {
 public:
  virtual ~SignInChangedListener();
  virtual void signInChanged(bool signedIn) = 0;
};

class TeamsChangedListener {
 public:
  virtual ~TeamsChangedListener();
  virtual void teamsChanged() = 0;
};

// The address book's cloud account: configuration, HTTP context, capability
// client, credentials, sign-in manager, the two synchronisations and, while
// signed in, the directory browser. It turns their events into calls on its
// owner, refreshes of the address book's stores, listener notifications and
// the sign-in banner. Main loop thread only.
class AbHosted : private SignInUi,
                 private SyncMgrSrCallback,
                 private SyncMgrLbCallback,
                 public DirBrowser::Callback {
 public:
  static constexpr const char* kSsoScheme = "com.tessaly.tolmarviewer.sso";

  class Callback {
   public:
    virtual ~Callback();
    virtual void signInStatusChanged(uint32_t status) = 0;
    virtual void cloudErrorChanged() = 0;
    virtual void signedOut(bool remotely) = 0;
    virtual void ssoOrgIdRemoved() = 0;
    virtual void ssoRefreshInProgress(bool active) = 0;
    virtual void credentialsRenewed() = 0;
    virtual void showSignInError(const char* text, bool fatal, bool focusPasswd) = 0;
    virtual void showSignInException(const hosted::HostedException& error, bool fatal,
                                     bool focusPasswd, bool sso) = 0;
    virtual void signInTimedOut() = 0;
    virtual void secondFactorsRequired(const SecondFactorRequest& request) = 0;
    virtual void promptAcceptTerms() = 0;
    virtual void ssoAuthStarting() = 0;
    virtual void ssoOpenUrl(const char* url) = 0;
    virtual void serverRecSyncDone() = 0;
    virtual void labelSyncDone() = 0;
    virtual void busyChanged(bool busy) = 0;
    virtual void directoryChanged() = 0;
    virtual void entryRemoved(const plat::Uuid& entryId) = 0;
  };

  // Told the identifier (dashed lower-case text) of a server record whose
  // address may have changed or that went away.
  class RecordListener {
   public:
    virtual ~RecordListener();
    virtual void serverRecChanged(const char* uuid) = 0;
  };

  struct Banner {
    // 0 none, 1 warning, 2 error.
    uint32_t severity = 0;
    // Message keys of the module's catalogue; null for none.
    const char* text = nullptr;
    const char* detail = nullptr;
    // (link text key, "app://" URL).
    std::vector<std::pair<const char*, const char*>> links;
  };

  using SyncFactory = std::function<std::unique_ptr<AbSyncMgr>(AbHosted&)>;
  struct Options {
    // Replaces the configuration, HTTP context and capability client.
    CapsClient* client = nullptr;
    // The credentials' and the browser's store (the default one when null).
    os::PersistentStore* store = nullptr;
    CloudTokenVault* vault = nullptr;
    const plat::Clock* clock = nullptr;
    SignInMgr::Options signIn;
    // The synchronisations; none until they are made.
    SyncFactory serverRecSync;
    SyncFactory labelSync;
    // Opens the banner's web links (os::openUrl when empty).
    std::function<bool(const char*)> openUrl;
  };

  // Nothing given is owned. A configuration that cannot be loaded ends the
  // construction with its exception.
  AbHosted(Callback* callback, RecordListener* recordListener, ab::ServerRecView* records,
           cmisc::LabelView* labels);
  AbHosted(Callback* callback, RecordListener* recordListener, ab::ServerRecView* records,
           cmisc::LabelView* labels, Options options);
  ~AbHosted() override;
  AbHosted(const AbHosted&) = delete;
  AbHosted& operator=(const AbHosted&) = delete;

  // Duplicates allowed; removing takes out every entry of the listener.
  void addRemSignInChangedListener(SignInChangedListener* listener, bool add);
  void addRemTeamsChangedListener(TeamsChangedListener* listener, bool add);

  void announceStatus();
  void setSyncActive(bool active);
  bool syncActive() const { return syncActive_; }
  void refresh();
  void updateBanner();
  const Banner& banner() const { return banner_; }
  void linkClicked(const char* url);

  // The banner of a sign-in state. teams may be null only when no failure
  // is held while signed in does not apply.
  static void computeBanner(uint32_t status, uint32_t reauthReason,
                            const hosted::HostedException* failure, const DirBrowserTeams* teams,
                            Banner& out);

  SignInMgr& signInMgr() { return *signInMgr_; }
  CCredentials& credentials() { return *creds_; }
  CapsClient& capsClient() { return *client_; }
  // Where the credentials, the directory and the synchronisations keep their caches.
  os::PersistentStore* store() const { return store_; }
  DirBrowser* getDirBrowser() const { return dirBrowser_.get(); }
  SyncMgrSrCallback& serverRecCallback() { return *this; }
  SyncMgrLbCallback& labelCallback() { return *this; }

 private:
  // SignInUi
  void signInStatusChanged(uint32_t status) override;
  void cloudErrorChanged() override;
  void signedIn() override;
  void signedOut(bool remotely) override;
  void showSignInError(const char* text, bool fatal, bool focusPasswd) override;
  void showSignInException(const hosted::HostedException& error, bool fatal, bool focusPasswd,
                           bool sso) override;
  void signInTimedOut() override;
  void secondFactorsRequired(const SecondFactorRequest& request) override;
  void promptAcceptTerms() override;
  void ssoAuthStarting() override;
  void ssoOpenUrl(const char* url) override;
  void ssoRefreshInProgress(bool active) override;
  void credentialsRenewed() override;
  os::PersistentStore* getDeviceIdStore() override;
  bool ssoOrgIdRemoved() override;
  // SyncMgrSrCallback
  void serverRecAdded(const plat::Uuid& uuid) override;
  void serverRecChanged(const vwr::ServerRec& before, const vwr::ServerRec& after) override;
  void serverRecSyncDone() override;
  // SyncMgrLbCallback
  void labelAdded(const plat::Uuid& uuid) override;
  void labelChanged(const plat::Uuid& uuid) override;
  void labelSyncDone() override;
  // DirBrowser::Callback
  void busyChanged(bool busy) override;
  void directoryChanged() override;
  void entryRemoved(const plat::Uuid& entryId) override;

  void refreshRecords();
  void tellRecord(const plat::Uuid& uuid);
  void eachSync(const std::function<void(AbSyncMgr&)>& fn);

  plat::SharedPtr<hosted::HostedConfig> config_;
  std::unique_ptr<hosted::HostedHttp> http_;
  std::unique_ptr<CapsClient> ownClient_;
  CapsClient* client_;
  os::PersistentStore* store_;
  BedCacheFile credFile_;
  std::unique_ptr<CCredentials> creds_;
  std::unique_ptr<SignInMgr> signInMgr_;
  std::unique_ptr<AbSyncMgr> srSync_;
  std::unique_ptr<AbSyncMgr> lbSync_;
  std::unique_ptr<DirBrowser> dirBrowser_;
  Callback* callback_;
  RecordListener* recordListener_;
  ab::ServerRecView* records_;
  cmisc::LabelView* labels_;
  std::vector<SignInChangedListener*> signInListeners_;
  std::vector<TeamsChangedListener*> teamsListeners_;
  bool syncActive_ = false;
  Banner banner_;
  std::function<bool(const char*)> openUrl_;
};

}  // namespace hostedremoteaccess
