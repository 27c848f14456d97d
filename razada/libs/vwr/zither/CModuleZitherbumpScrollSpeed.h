#pragma once

#include <cstdint>
#include <memory>

#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

// Tells every session window the bump-scroll speed ("BumpScrollSpeed", 1 to
// 100): at once, when the settings change and to each window that starts.
// The interface multiplies its edge step by it.
class CModuleZitherbumpScrollSpeed : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/bumpScrollSpeed";

  explicit CModuleZitherbumpScrollSpeed(vwr::CSession* session);
  ~CModuleZitherbumpScrollSpeed() override;

  void settingsChanged() override;
  int32_t speed() const;

 private:
  std::unique_ptr<ztw::MultiWindowCallableChannel> channel_;
  ztw::Subscription created_;
};
