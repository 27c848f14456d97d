#pragma once

#include <memory>
#include <string>

#include "bkVwr/BkSessionDeleter.h"
#include "entVwr/AbModule.h"
#include "feature/Feature.h"
#include "hostedremoteaccess/AbHosted.h"
#include "io/MsgIpc.h"
#include "vwr/ServerRec.h"

namespace plat {
class IntParameter;
}
namespace ztw {
class CallableChannel;
class CallbackChannel;
}  // namespace ztw

namespace entVwr {

class FabModuleHosted;

// Beckon Assist in the address book: whether the technician can start a
// session (the feature on, signed in, the teams known, a technician of at
// least one), the temporary "[beckon:TEAM]" record a session runs in, and
// the deletion of sessions whose connection process said they closed
// ("closeTempSession", from every connection process).
class AbBeckon : private hostedremoteaccess::TeamsChangedListener,
                 private hostedremoteaccess::SignInChangedListener,
                 private io::MsgIpc::Reader,
                 private bkVwr::BkSessionDeleter::DeletionCallback,
                 private feature::Feature::Observer {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void changed() = 0;
  };

  // None is owned; all outlive this object.
  AbBeckon(Callback* callback, AbApp* app, hostedremoteaccess::AbHosted* account);
  ~AbBeckon() override;
  AbBeckon(const AbBeckon&) = delete;
  AbBeckon& operator=(const AbBeckon&) = delete;

  bool available() const;
  bool hasTeamData() const;
  // The technician's teams, id to name, in id order.
  std::map<std::string, std::string> technicianTeams() const;
  // Starts a session for one of the technician's teams; any other id is
  // refused (plat::Exception) and nothing is started.
  void connectToTeam(const std::string& teamId);

  // "closeTempSession" from a connection process: the session's deletion,
  // or plat::ProtocolError for a payload that is not three whole texts of
  // the right kinds (nothing is deleted then).
  void handleCloseTempSession(rdr::InStream& in);

  const vwr::ServerRec* tempRecord() const { return tempRecord_.get(); }
  size_t pendingDeletions() const { return deleter_.pending(); }
  static plat::IntParameter& logLevelParam();

 private:
  void teamsChanged() override;
  void signInChanged(bool signedIn) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void deletionFinished(bool success) override;
  void featureChanged(feature::Feature* feature) override;

  bool signedIn_ = false;
  Callback* callback_;
  AbApp* app_;
  hostedremoteaccess::AbHosted* account_;
  std::unique_ptr<vwr::ServerRec> tempRecord_;
  bkVwr::BkSessionDeleter deleter_;
  feature::Feature* feature_ = nullptr;
};

// The main window's Beckon Assist page on "com.tessaly.viewer/abBkz":
// "setBkTeams" [available, {team id: name}] at start and at every change,
// and "connect" with a team id from the page.
class AbModuleZitherBeckon : public AbModule, private AbBeckon::Callback {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/abBkz";

  AbModuleZitherBeckon(AbApp* app, FabModuleHosted* hosted);
  ~AbModuleZitherBeckon() override;

  void start() override { sendTeams(); }
  AbBeckon& beckon() { return beckon_; }

 private:
  void changed() override { sendTeams(); }
  void sendTeams();

  AbBeckon beckon_;
  std::unique_ptr<ztw::CallableChannel> channel_;
  std::unique_ptr<ztw::CallbackChannel> callback_;
};

}  // namespace entVwr
