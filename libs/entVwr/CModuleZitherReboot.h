#pragma once

#include <memory>

#include "cmisc/CReboot.h"
#include "entVwr/ZitherFeatures.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The session window's reboot button: "showEnabled" tells every window
// whether a reboot is possible now; "reboot" from any window starts one
// (the session's reboot object asks first).
class CModuleZitherReboot : public vwr::CModule, private cmisc::CReboot::Callback {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/rebootChannel";

  explicit CModuleZitherReboot(vwr::CSession* session);
  ~CModuleZitherReboot() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void sessionStarted() override;

  cmisc::CReboot& reboot() { return reboot_; }

 private:
  void rebootStateChanged() override;

  cmisc::CReboot reboot_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> rebootCh_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> rebootCbCh_;
  ztw::Subscription created_;
};

// "ZitherReboot".
using CFeatureZitherReboot = CFeatureZitherModule<CModuleZitherReboot>;

}  // namespace entVwr
