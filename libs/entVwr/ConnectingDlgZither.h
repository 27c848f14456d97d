#pragma once

#include <memory>

#include "vwr/CFeature.h"
#include "vwr/CModule.h"
#include "zitherWrapper/CallableChannel.h"

namespace entVwr {

// Feeds the main window's progress view while the session connects: the
// status texts of the session's modules, the default "Connecting to" text,
// and the news that the session is established.
class CModuleZitherConnectingDlg : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/connectionProgressChannel";

  explicit CModuleZitherConnectingDlg(vwr::CSession* session);
  ~CModuleZitherConnectingDlg() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void sessionStarted() override;
  void showStatus(const char* text) override;

 private:
  std::unique_ptr<ztw::CallableChannel> channel_;
};

// "ConnectingDlg".
class CFeatureZitherConnectingDlg : public vwr::CFeature {
 public:
  explicit CFeatureZitherConnectingDlg(vwr::CFeatureMgr* manager);
  ~CFeatureZitherConnectingDlg() override;

  CModuleZitherConnectingDlg* moduleFor(vwr::CSession* session) const;

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace entVwr
