#pragma once

#include <cstdint>
#include <memory>

#include "vwr/CModule.h"
#include "vwr/ScalingOptions.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The session toolbar's scaling choice in every session window, kept in
// step with the session's "Scaling" setting of its current monitor. The
// toolbar knows four choices (0 automatic, 1 actual size, 2 fill width, 3
// fit); -1 tells it that the setting in force is none of them.
class CModuleZitherScaling : public vwr::CModule {
 public:
  static constexpr const char* kScalingChannel = "com.tessaly.viewer/scalingCh";
  static constexpr const char* kSetScalingChannel = "com.tessaly.viewer/setScalingCh";

  explicit CModuleZitherScaling(vwr::CSession* session);
  ~CModuleZitherScaling() override;

  // The toolbar's index for a setting, -1 for none of the four.
  static int32_t indexOf(const vwr::ScalingOptions& scaling);
  int32_t currentIndex() const { return indexOf(scaling_); }

  void settingsChanged() override;
  void uiEvent() override;
  void currentSurfaceChanged() override;

 private:
  void readScaling();
  void setScaling(int32_t scalingIdx);

  vwr::ScalingOptions scaling_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> scalingCh_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> setScalingCh_;
  ztw::Subscription windowCreated_;
};

}  // namespace entVwr
