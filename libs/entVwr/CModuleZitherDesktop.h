#pragma once

#include <memory>

#include "vwr/CKeyboard.h"
#include "vwr/CModule.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The native end of a session window's pointer, buttons, wheel, the
// toolbar's two special keys and its close: "CDesktopChannel" in every
// window of the process reaches the one session.
class CModuleZitherDesktop : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/CDesktopChannel";
  // The web view's wheel deltas are pixels; one notch of a wheel is this
  // many in WebKitGTK (docs/viewer-session.md, "Session window input").
  static constexpr float kWheelPixelsPerStep = 54.0f;

  explicit CModuleZitherDesktop(vwr::CSession* session);
  ~CModuleZitherDesktop() override;

  const float* scrollRemainder() const { return remainder_; }

 private:
  void key(uint32_t keysym, uint32_t keycode, bool down);

  std::unique_ptr<ztw::MultiWindowCallbackChannel> channel_;
  vwr::CKeyboard keyboard_;
  float remainder_[2] = {0, 0};
};

}  // namespace entVwr
