#pragma once

#include <memory>

#include "cmisc/Elevation.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace cmisc {

// The session's elevation asking through the interface: "show" to every
// session window when a request comes; the answer comes back from any of
// them as "elevationResult" [accepted, user, password] (empty texts: none,
// so the server asks the user at its end).
class ElevationZither : public Elevation {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/elevationChannel";

  explicit ElevationZither(vwr::CSession* session);
  ~ElevationZither() override;

 protected:
  void showPrompt(ElevationRequest* request, bool show) override;

 private:
  std::unique_ptr<ztw::MultiWindowCallableChannel> callable_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> callback_;
};

}  // namespace cmisc
