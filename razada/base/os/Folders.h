#pragma once

#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace os {

// The running executable's absolute path, found once (during start-up,
// since nothing locks it).
const char* getModuleFileName();
// An executable by name: a name with "/" is taken as it is; otherwise, when
// asked, the first PATH element holding the name decides. Null when none.
plat::String findInPath(const char* name, bool searchPath);
// With no name the program's own path; else the name beside the program,
// then findInPath. Missing and mustExist: plat::SystemException (ENOENT)
// "<name> does not exist or is not executable".
plat::String getHelperExePath(const char* name, bool mustExist = false, bool searchPath = false);
plat::String getHelperExeDir(const char* name, bool mustExist = false, bool searchPath = false);
// The program's folder joined with the application's path component.
plat::String getExeSubDir();
// Owned by the super-user, set-user-ID and executable by its owner.
bool isSetuidRoot(const char* path);

// Programs here are plain executables, never inside an application bundle:
// the bundle queries answer none (or throw "App bundle not found" when the
// bundle is required).
plat::String getBundlePath(bool required);
plat::String getBundleResourcePath();
plat::String getBundleIdentifier();
// The folder of the program's resource files: the one set at start-up, or null.
const char* getResourceDir();
void setResourceDir(const char* dir);
// The system configuration folder, once product initialisation has set it.
const char* getSysConfigDir();
void setSysConfigDir(const char* dir);
// The user's "config.d" folder, once product initialisation has set it.
const char* getUserConfigDDir();
void setUserConfigDDir(const char* dir);

// The program's folder.
plat::String getAppFolder();
// The folders in which the application's data files are looked for.
std::vector<plat::String> getDataDir();

// HOME, which must be an existing folder ("HOME dir not found").
plat::String getHomeDir();
// Codes of the standard user folders.
enum SearchPathCode { kDocumentsDir = 9, kDesktopDir = 12, kDownloadsDir = 15, kMoviesDir = 17 };
// The user's standard folder for the code from the XDG user-dirs settings
// (or its usual name in the home folder); it must exist, else
// plat::Exception "NSSearchPathDir not found".
plat::String getSearchPathDir(int code);
// The standard folder, or the home folder when there is none.
plat::String getDownloadsDir();
plat::String getMoviesDir();
plat::String getDocumentsDir();
plat::String getDesktopDir();

// Bytes available to unprivileged users on the file system of the path;
// `total` (when given) receives its size.
uint64_t diskSpace(const char* path, uint64_t* total = nullptr);

}  // namespace os
