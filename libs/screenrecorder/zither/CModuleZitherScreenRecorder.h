#pragma once

#include <memory>

#include "screenrecorder/zither/ScreenRecorderOperation.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace screenrecorder {

// The session recorder of one session and the session window's channels to
// it: the window calls on "recordAction", the module tells every window on
// "recordState".
class CModuleZitherScreenRecorder : public vwr::CModule, private ScreenRecorderOperation::Callback {
 public:
  static constexpr const char* kActionChannel = "com.tessaly.viewer/recordAction";
  static constexpr const char* kStateChannel = "com.tessaly.viewer/recordState";

  explicit CModuleZitherScreenRecorder(vwr::CSession* session);
  ~CModuleZitherScreenRecorder() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void sessionStarted() override;
  void framebufferUpdated() override;

  ScreenRecorderOperation& operation() { return operation_; }

 private:
  void showInfo(const char* text) override;
  void showError(const char* text) override;
  void chooseFolder() override;
  void stateChanged() override;
  void sendEnabled();

  ScreenRecorderOperation operation_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> actionCh_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> stateCh_;
  ztw::Subscription created_;
};

// "ScreenRecorder": a recorder module in every session.
class CFeatureZitherScreenRecorder : public vwr::CFeature {
 public:
  explicit CFeatureZitherScreenRecorder(vwr::CFeatureMgr* manager)
      : CFeature("ScreenRecorder", manager) {}

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace screenrecorder
