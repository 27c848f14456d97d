#include "screenrecorder/RecordingFiles.h"

#include <cstring>
#include <ctime>

#include "os/Folders.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/PathName.h"
#include "plat/Time.h"
#include "screenrecorder/ScreenRecorderStrings.h"

namespace screenrecorder {

namespace {

// The description is a catalogue text, so the catalogue comes first.
RegisterStrings gRegister;

plat::StringParameter gStorageFolder("SessionRecordStorageFolder",
                                     plat::LocDesc("screenrecorder_param_default_directory"), "",
                                     false, nullptr, plat::kPathFlag);

}  // namespace

plat::StringParameter& storageFolderParam() { return gStorageFolder; }

plat::String storageFolder(const plat::StringParameter* param) {
  if (param && param->get() && param->get()[0]) return plat::String(param->get());
  // The videos folder, else HOME (which throws when it is not a folder).
  plat::String base = os::getMoviesDir();
  const char* b = base.c_str();
  const size_t n = std::strlen(b);
  return plat::strFormat("%s%sTessaly", b, n && b[n - 1] == '/' ? "" : "/");
}

plat::String recordingFileName(const char* serverName, const plat::Clock* clock) {
  struct tm fields {};
  plat::timeToLocal(fields, plat::Clock::wall(clock));
  plat::DString when;
  plat::formatTime(when, "%Y%m%d_%H%M", fields);
  plat::String name = plat::strFormat("%s_%s.webm", serverName, when.c_str());
  return plat::sanitiseFileName(name.c_str(), '-');
}

plat::String recordingFilePath(const char* folder, const char* name) {
  return plat::makeUniqueFileName(folder, name, "(", ")", 99);
}

}  // namespace screenrecorder
