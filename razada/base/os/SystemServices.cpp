/*
 * Sends the activity, permission and dock requests of the process to one replaceable
 * PlatformServices object. It is looked up afresh on each call, so a replacement takes effect at
 * once, even between the begin() and end() of one activity.
 */
#include "os/SystemServices.h"

namespace os {

namespace {

// Not owned: whoever sets it keeps it alive until setCurrent(nullptr).
PlatformServices* installed = nullptr;

// 'BGRA', the pixel format of the one-pixel stream.
constexpr uint32_t kPixelFormatBgra = 0x42475241;

}  // namespace

PlatformServices& PlatformServices::current() {
  static PlatformServices linuxAnswers;
  return installed ? *installed : linuxAnswers;
}

void PlatformServices::setCurrent(PlatformServices* services) { installed = services; }

void ProcessActivity::begin() {
  end();
  token_ = PlatformServices::current().beginActivity(kUserInitiated, kReason);
}

void ProcessActivity::end() {
  // Token 0 means that nothing is held, so a repeated end() is harmless.
  if (!token_) return;
  PlatformServices::current().endActivity(token_);
  token_ = 0;
}

void setLsUiElement(bool on) {
  PlatformServices::current().setInfoValue("LSUIElement", on ? 1 : 0);
}

plat::String secErrorText(int32_t status) {
  return PlatformServices::current().securityMessage(status);
}

void checkAccessibilityTrusted(bool prompt) {
  PlatformServices::current().accessibilityTrusted(prompt);
}

bool isAccessibilityTrusted() { return PlatformServices::current().accessibilityTrusted(false); }

void requestScreenRecordingAccess() {
  PlatformServices::current().touchDisplayStream(1, 1, kPixelFormatBgra);
}

}  // namespace os
