#pragma once

#include <functional>

#include "plat/File.h"
#include "plat/String.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace plat {
class Configuration;
}
namespace ztw {
class UiChannelHelper;
}

namespace orrinSettings {

// Where the log file is, for the settings screens: "requestLogLocation" is
// answered with "requestLogLocationResult", "openLogLocation" shows the
// log's folder. Neither the configuration nor the channel is owned.
class OrrinLogSettings {
 public:
  // Shows a local folder; os::openFolder unless a test records it.
  using FolderOpener = std::function<bool(const char* folder)>;

  OrrinLogSettings(plat::Configuration* config, ztw::UiChannelHelper* channel,
                   FolderOpener opener = {});
  OrrinLogSettings(const OrrinLogSettings&) = delete;
  OrrinLogSettings& operator=(const OrrinLogSettings&) = delete;

  // Variables that expansion consults before the environment.
  plat::EnvTable& extraVariables() { return extra_; }

  // LogDir and LogFile expanded and joined; an absolute LogFile stands alone.
  // Throws on an unknown variable.
  plat::String logFilePath() const;

  ztw::DataTypesVariant requestLogLocation(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant openLogLocation(const ztw::DataTypesVariant& args);

 private:
  plat::Configuration* config_;
  ztw::UiChannelHelper* channel_;
  FolderOpener opener_;
  plat::EnvTable extra_;
};

}  // namespace orrinSettings
