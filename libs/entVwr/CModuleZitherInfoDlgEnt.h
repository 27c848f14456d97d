#pragma once

#include <memory>

#include "vwr/CModule.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The session-information dialog of every session window: each
// "sessionInfo" is answered with the rows' labels, then their values.
class CModuleZitherInfoDlgEnt : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/sessionInfoChannel";

  explicit CModuleZitherInfoDlgEnt(vwr::CSession* session);
  ~CModuleZitherInfoDlgEnt() override;

 private:
  std::unique_ptr<ztw::MultiWindowCallbackChannel> infoCb_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> infoCh_;
};

}  // namespace entVwr
