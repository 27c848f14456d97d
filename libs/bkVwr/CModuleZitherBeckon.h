#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "bkVwr/CBeckon.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace cmisc {
class CFeatureSecVerify;
}
namespace hostedremoteaccess {
class CFeatureHosted;
class CModuleHosted;
}  // namespace hostedremoteaccess

namespace bkVwr {

// A Beckon session's module: its engine, and the session window's Beckon
// page on "com.tessaly.viewer/bkz": the page shows the code while the
// technician waits (from the start of each first attempt until the session
// starts), the progress texts and the download address, and "disconnect"
// cancels the attempt.
class CModuleZitherBeckon : public vwr::CModule, private CBeckon::Callback {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/bkz";

  // verifier and hosted are not owned and may be null.
  CModuleZitherBeckon(vwr::CSession* session, rfb::SecVerifier* verifier,
                      hostedremoteaccess::CModuleHosted* hosted);
  ~CModuleZitherBeckon() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void sessionStarted() override;
  bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason) override;
  void showStatus(const char* text) override;
  std::unique_ptr<io::IoConnector> makeConnector() override;

  CBeckon& engine() { return engine_; }
  // Called once as the module goes (the session's link to the address
  // book sends its last word then).
  void setGoneCallback(std::function<void()> gone) { gone_ = std::move(gone); }

 private:
  void displayCode(const char* code) override;
  void setDownloadUrl(const char* url) override;

  CBeckon engine_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> channel_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> callbacks_;
  bool connecting_ = false;
  std::function<void()> gone_;
};

// "Beckon": a CModuleZitherBeckon for each session whose record is a
// Beckon endpoint, and none for any other.
class CFeatureZitherBeckon : public vwr::CFeature {
 public:
  // Neither is owned; both are made before this one (either may be null).
  CFeatureZitherBeckon(vwr::CFeatureMgr* manager, cmisc::CFeatureSecVerify* secVerify,
                       hostedremoteaccess::CFeatureHosted* hosted);
  ~CFeatureZitherBeckon() override;

  void sessionChanged(vwr::CSession* session, bool added) override;

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  cmisc::CFeatureSecVerify* secVerify_;
  hostedremoteaccess::CFeatureHosted* hosted_;
};

}  // namespace bkVwr
