#pragma once

#include <memory>

namespace io {
class MsgIpc;
}
namespace score {
class ConfigHelperClient;
}
namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

// The local server's settings while the interface shows them. For now it
// reads the server's configuration through the configuration helper (which
// in service mode asks for the user's authorisation, and so may raise
// os::ElevateCancelled); the settings pages' bridge over it comes later.
// It tells the interface "settingsClosed" as it goes.
class ZitherServerConfig {
 public:
  ZitherServerConfig(io::MsgIpc* channel, ztw::UiChannelHelper* channels);
  ~ZitherServerConfig();
  ZitherServerConfig(const ZitherServerConfig&) = delete;
  ZitherServerConfig& operator=(const ZitherServerConfig&) = delete;

  score::ConfigHelperClient& helper() { return *helper_; }

 private:
  std::unique_ptr<score::ConfigHelperClient> helper_;
  ztw::UiChannelHelper* channels_;
};

}  // namespace zitherSui
