#include "orrinSettings/OrrinRecordingSettings.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "loc/Localize.h"
#include "orrinSettings/OrrinSettings.h"
#include "os/Url.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "screenrecorder/RecordingFiles.h"
#include "screenrecorder/ScreenRecorderStrings.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace orrinSettings {

namespace {

plat::LogSrc vlog("OrrinRecordingSettings");
screenrecorder::RegisterStrings gRegister;

using V = ztw::DataTypesVariant;

const char kFolderParam[] = "SessionRecordStorageFolder";

plat::StringParameter* folderParam(plat::Configuration* config) {
  auto* p = dynamic_cast<plat::StringParameter*>(config->find(kFolderParam, true));
  if (!p) throw plat::Exception(1, "Parameter %s not found", kFolderParam);
  return p;
}

}  // namespace

OrrinRecordingSettings::OrrinRecordingSettings(plat::Configuration* config,
                                               ztw::UiChannelHelper* channel, FolderOpener opener,
                                               const plat::Clock* clock)
    : channel_(channel), folder_(folderParam(config)), opener_(std::move(opener)), clock_(clock) {
  if (!opener_) opener_ = [](const char* folder) { return os::openFolder(folder); };
  try {
    plat::mkDirs(recordingFolder().get());
  } catch (plat::Exception& e) {
    char text[plat::Exception::kMsgSize];
    plat::String folder;
    try {
      folder = recordingFolder();
    } catch (plat::Exception&) {
    }
    vlog.error("Error creating default storage folder '%s': %s ", folder.get() ? folder.get() : "",
               plat::exceptionText(text, e, ""));
  }
  channel_->addHandler("requestRecordingLocation",
                       [this](const V& a) { return requestRecordingLocation(a); });
  channel_->addHandler("openRecordingLocation",
                       [this](const V& a) { return openRecordingLocation(a); });
}

plat::String OrrinRecordingSettings::recordingFolder() const {
  return screenrecorder::storageFolder(folder_);
}

void OrrinRecordingSettings::checkStorageFolder(const char* folder) {
  if (!folder || !*folder) return;
  if (folder[0] != '/')
    throw plat::Exception(1, "Recordings need a folder given by its full path, not '%s'", folder);
  if (!plat::isDirectory(folder))
    throw plat::Exception(1, "Recordings cannot be saved in '%s': it is no folder", folder);
  if (access(folder, W_OK | X_OK) != 0)
    throw plat::Exception(1, "Recordings cannot be saved in '%s': %s", folder,
                          std::strerror(errno));
}

void OrrinRecordingSettings::guardStorageFolder(OrrinSettings& bridge) {
  bridge.setValueCheck(kFolderParam, [](const char* value) { checkStorageFolder(value); });
}

V OrrinRecordingSettings::requestRecordingLocation(const V&) {
  const plat::String folder = recordingFolder();
  const plat::String name =
      screenrecorder::recordingFileName(LOC_TEXT("screenrecorder_coptions_server_name"), clock_);
  const char* f = folder.get() ? folder.get() : "";
  const size_t n = std::strlen(f);
  const std::string example =
      n && f[n - 1] == '/' ? std::string(f) + name.get() : std::string(f) + "/" + name.get();
  channel_->invoke("requestRecordingLocationResult",
                   V(V::List{V(plat::String(f)), V(plat::String(example.c_str()))}));
  return V();
}

V OrrinRecordingSettings::openRecordingLocation(const V&) {
  const plat::String folder = recordingFolder();
  if (!folder.get() || folder.get()[0] != '/')
    throw plat::Exception("File URL requires absolute path");
  opener_(folder.get());
  return V();
}

}  // namespace orrinSettings
