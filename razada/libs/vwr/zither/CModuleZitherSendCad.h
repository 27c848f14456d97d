#pragma once

#include <memory>

#include "vwr/CModule.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace cmisc {

// The session toolbar's Ctrl+Alt+Del: "sendKeyCombo" from any session
// window sends the three presses, then their releases, to the server.
class CModuleZitherSendCad : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/sendKeyCombo";

  explicit CModuleZitherSendCad(vwr::CSession* session);
  ~CModuleZitherSendCad() override;

 private:
  std::unique_ptr<ztw::MultiWindowCallbackChannel> channel_;
};

}  // namespace cmisc
