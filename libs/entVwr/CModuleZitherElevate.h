#pragma once

#include <memory>

#include "cmisc/ElevationZither.h"
#include "entVwr/ZitherFeatures.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The session window's elevate button: "enable" tells every window whether
// the server offers elevation; "elevate" from any window asks the user for
// an administrator's credentials through the session's elevation object.
class CModuleZitherElevate : public vwr::CModule,
                             private cmisc::Elevation::Callback,
                             private cmisc::ElevationRequest::Callback {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/elevateChannel";

  explicit CModuleZitherElevate(vwr::CSession* session);
  ~CModuleZitherElevate() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void sessionStarted() override;

  cmisc::ElevationZither& elevation() { return elevation_; }
  bool requestPending() const { return request_ != nullptr; }

 private:
  void elevationStateChanged() override;
  void requestDone(const char* failure) override;

  cmisc::ElevationZither elevation_;
  std::unique_ptr<cmisc::ElevationRequest> request_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> elevateCh_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> elevateCbCh_;
  ztw::Subscription created_;
};

// "ZitherElevate".
using CFeatureZitherElevate = CFeatureZitherModule<CModuleZitherElevate>;

}  // namespace entVwr
