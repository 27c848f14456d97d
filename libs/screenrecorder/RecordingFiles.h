#pragma once

#include "plat/String.h"

namespace plat {
class Clock;
class StringParameter;
}  // namespace plat

// Where recordings go and what they are called.
namespace screenrecorder {

// `SessionRecordStorageFolder`: empty means the default folder.
plat::StringParameter& storageFolderParam();

// The parameter's value when it is set, else "Tessaly" in the user's videos
// folder (or in HOME when there is none; "HOME dir not found" without HOME).
plat::String storageFolder(const plat::StringParameter* param);

// "<server>_<YYYYmmdd_HHMM>.webm" in local time, with characters that do not
// belong in a file name replaced by "-". The clock, when given, is read
// instead of the system's.
plat::String recordingFileName(const char* serverName, const plat::Clock* clock = nullptr);

// A name in the folder that is not taken yet: the name itself, else the name
// with "(1)" to "(99)" before ".webm"; beyond that "Too many files with
// same name".
plat::String recordingFilePath(const char* folder, const char* name);

}  // namespace screenrecorder
