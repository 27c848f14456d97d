#pragma once

#include <functional>

#include "plat/String.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace plat {
class Clock;
class Configuration;
class StringParameter;
}  // namespace plat
namespace ztw {
class UiChannelHelper;
}

namespace orrinSettings {

class OrrinSettings;

// Where session recordings go, for the settings screens:
// "requestRecordingLocation" is answered with
// "requestRecordingLocationResult" [folder, example file],
// "openRecordingLocation" shows the folder. Neither the configuration nor
// the channel is owned; the configuration must have
// SessionRecordStorageFolder.
class OrrinRecordingSettings {
 public:
  // Shows a local folder; os::openFolder unless a test records it.
  using FolderOpener = std::function<bool(const char* folder)>;

  // Makes the recording folder (logged when it cannot be made), then
  // registers the handlers. The clock, when given, names the example file.
  OrrinRecordingSettings(plat::Configuration* config, ztw::UiChannelHelper* channel,
                         FolderOpener opener = {}, const plat::Clock* clock = nullptr);
  OrrinRecordingSettings(const OrrinRecordingSettings&) = delete;
  OrrinRecordingSettings& operator=(const OrrinRecordingSettings&) = delete;

  // The parameter's value when set, else the recorder's default folder.
  plat::String recordingFolder() const;

  // Throws unless the text may become SessionRecordStorageFolder: empty (the
  // default folder) or an existing folder by absolute path that this user
  // may write to.
  static void checkStorageFolder(const char* folder);
  // Has the bridge refuse a folder that checkStorageFolder refuses.
  static void guardStorageFolder(OrrinSettings& bridge);

  ztw::DataTypesVariant requestRecordingLocation(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant openRecordingLocation(const ztw::DataTypesVariant& args);

 private:
  ztw::UiChannelHelper* channel_;
  plat::StringParameter* folder_;
  FolderOpener opener_;
  const plat::Clock* clock_;  // null: the system's
};

}  // namespace orrinSettings
