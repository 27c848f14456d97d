#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ab/ServerRecView.h"
#include "cmisc/LabelStore.h"
#include "cmisc/LabelView.h"
#include "entVwr/AbChildMgr.h"
#include "entVwr/AbComms.h"
#include "entVwr/ConnectionProcess.h"
#include "entVwr/PasswdRetriever.h"
#include "entVwr/PasswordStoreMgr.h"
#include "io/Io.h"
#include "plat/String.h"
#include "vwr/ServerRec.h"
#include "vwr/ServerRecStore.h"

namespace os {
class PersistentStore;
}

namespace plat {
class BoolParameter;
}

namespace feature {
class FeatureManager;
}

namespace entVwr {

class AbApp;
class AbModule;

// Turns a connect request into a connection process: the record's saved
// password first (asking for the master password when the store is locked),
// then the connection-process manager.
class AbConnectToDevice : private PasswdRetrieverCallback {
 public:
  AbConnectToDevice(AbChildMgr* children, ab::ServerRecView* view, PasswordStoreMgr* passwords,
                    MasterPasswordGetter* getter);
  ~AbConnectToDevice() override;
  AbConnectToDevice(const AbConnectToDevice&) = delete;
  AbConnectToDevice& operator=(const AbConnectToDevice&) = delete;

  // Connects the record (the caller's own copy). While another request
  // waits for the master password this one is refused (plat::Exception).
  void connect(const vwr::ServerRecPtr& record);
  // A later launch's request: the record of that display name (a copy), or
  // a new one for the text as its Host; the pipe becomes its connection
  // process. Without a pipe (the launch became this address book) a
  // connection process is started for it, as for connect.
  void connectTarget(const char* target, io::IoHandle pipe);
  bool waiting() const { return retriever_.waiting(); }
  // What asks for the master password (not owned).
  void setGetter(MasterPasswordGetter* getter) { getter_ = getter; }

 private:
  void passwordReady(const vwr::ServerRecPtr& record) override;
  void passwordCancelled() override;

  AbChildMgr* children_;
  ab::ServerRecView* view_;
  MasterPasswordGetter* getter_;
  PasswdRetriever retriever_;
  // The pipe of a later launch that waits with its record for the password.
  io::IoHandle pending_;
};

// The address-book process's application: the user's records and the
// merged record view, the saved passwords, the connection processes and the
// address-book modules. OrrinAbApp adds the main window's channels.
//
// Members are made in this order and go in the opposite one, after the
// modules (last made, first deleted):
//   the record store ("ViewerStore" in the profile) and its view;
//   the label store ("LabelStore" in the profile) and its view;
//   the password-store manager;
//   the address-book pipe for later launches (when Options name its path);
//   the modules; the connection-process manager; the device connect.
class AbApp : public AbChildMgrCallback, public AbComms::Callback {
 public:
  struct Options {
    // The record folder; empty: "ViewerStore" in the profile folder.
    plat::String storeFolder;
    // The label folder; empty: "LabelStore" in the profile folder.
    plat::String labelFolder;
    // The parameter arguments of the process's command line.
    std::vector<plat::String> childArgs;
    // Makes the address-book modules, each of which registers itself.
    std::function<void(AbApp*)> makeModules;
    // Ends the application loop with this exit code.
    std::function<void(int)> quit;
    // Where connection processes come from (tests start them elsewhere).
    ConnectionProcess::Options launch;
    // Holds the saved passwords' file (null: the application's own store).
    os::PersistentStore* passwordFiles = nullptr;
    // Where the address-book pipe listens; empty: no pipe.
    plat::String abCommsPath;
    // The application's features, which modules look up by name (may be null).
    feature::FeatureManager* features = nullptr;
  };

  explicit AbApp(Options options);
  ~AbApp() override;
  AbApp(const AbApp&) = delete;
  AbApp& operator=(const AbApp&) = delete;

  // AbChildMgrCallback
  void childAddedOrRemoved(bool added) override {}
  void saveRec(const vwr::ServerRecPtr& record) override;
  void saveThumb(const plat::Uuid& uuid, const plat::MBuf& thumb) override;
  void reloadPrefs() override;
  std::vector<plat::String> childArgs() override { return options_.childArgs; }
  bool keepsPasswords() override { return passwords_ && passwords_->store().canKeep(); }
  void refreshUi() override;

  // A browser's records changed.
  virtual void browsedRecsChanged() = 0;
  // Brings the main window forward.
  virtual void toFront() = 0;
  // User records were saved.
  virtual void userRecsChanged() = 0;

  // The requests of a later launch: come forward; connect the target over
  // the launch's own pipe.
  void fg() override { toFront(); }
  // A target that names no record must be a valid server text.
  void child(const char* target, io::IoHandle pipe) override;
  // A link no sign-in module takes (this address book has no account to
  // sign in to): connected at once, as the module would after the sign-in.
  void connectNow(const char* server) override;
  // The record of a launch that found no address book and became this one
  // (checked already, as opened). A server named alone is connected as a
  // later launch's "child" would be, without its pipe: the record of that
  // name, else a new one. A connection file's record keeps its settings and
  // a link its parameters, in a copy never saved (unsavedCopy); a link goes
  // through the link handler, else at once. Failures are logged.
  void connectLaunchTarget(const vwr::ServerRec& launch, bool link);
  // Takes a link's record to connect once the user has signed in: the
  // sign-in-and-connect module sets it for its life. Empty: connected at once.
  using LinkHandler = std::function<void(const vwr::ServerRecPtr& record)>;
  void setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }
  // The pipe; null when the Options name none.
  AbComms* abComms() const { return abComms_.get(); }

  // Appends the module, which the application then owns.
  void addRemModule(AbModule* module, bool add);
  const std::vector<std::unique_ptr<AbModule>>& modules() const { return modules_; }
  void focusChanged(bool foreground);
  // Ends the application loop.
  void quit(int code);

  // Connects a copy of the record.
  void connectRec(const vwr::ServerRec& record);
  // The first user record (in UUID order) whose Host names the same server
  // as the address: host names compared without case, a display number and
  // the default port counted as the port they stand for. Null for none, and
  // for an address that is no server text.
  vwr::ServerRecPtr findUserRecByAddress(const char* address) const;
  // Puts the password a record carries (if any) into the password store
  // under the record's UUID, before the record is saved without it.
  void keepPassword(const vwr::ServerRec& record);

  vwr::ServerRecStore& store() { return *store_; }
  ab::ServerRecView& view() { return *view_; }
  cmisc::LabelStore& labelStore() { return *labelStore_; }
  cmisc::LabelView& labelView() { return *labelView_; }
  PasswordStoreMgr& passwords() { return *passwords_; }
  AbChildMgr& childMgr() { return *childMgr_; }
  feature::FeatureManager* features() const { return options_.features; }
  AbConnectToDevice& connector() { return *connector_; }

  // "_ForgetSensitiveData": every start empties the saved passwords and the
  // thumbnails.
  static plat::BoolParameter& forgetSensitiveDataParam();

 protected:
  // start, then started, to every module in list order.
  void startModules();

 private:
  // A link's record, connected at once.
  void connectLinkNow(const vwr::ServerRecPtr& record);

  Options options_;
  LinkHandler linkHandler_;
  std::unique_ptr<vwr::ServerRecStoreFile> store_;
  std::unique_ptr<ab::ServerRecView> view_;
  std::unique_ptr<cmisc::LabelStoreFile> labelStore_;
  std::unique_ptr<cmisc::LabelView> labelView_;
  std::unique_ptr<PasswordStoreMgr> passwords_;
  std::unique_ptr<AbComms> abComms_;
  std::vector<std::unique_ptr<AbModule>> modules_;
  std::unique_ptr<AbChildMgr> childMgr_;
  std::unique_ptr<AbConnectToDevice> connector_;
  // Asks for no master password until the prompt exists: a locked file
  // store ends the request as if the user had cancelled it.
  class NoMasterPassword;
  std::unique_ptr<MasterPasswordGetter> noGetter_;
};

}  // namespace entVwr
