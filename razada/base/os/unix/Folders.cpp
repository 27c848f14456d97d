#include "os/Folders.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "os/AppInfo.h"
#include "os/HostInfo.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/PathName.h"
#include "plat/StrUtil.h"

namespace os {

namespace {

struct FolderState {
  plat::String exePath;
  plat::String resourceDir;
  plat::String sysConfigDir;
  plat::String userConfigDDir;
};

FolderState& state() {
  static FolderState* s = new FolderState;  // read until exit
  return *s;
}

bool isExecutableFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

// Joins without doubling a "/".
plat::String join(const char* a, const char* b) { return plat::joinPath(a, b); }

}  // namespace

const char* getModuleFileName() {
  FolderState& s = state();
  if (!s.exePath) {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n < 0) throw plat::SystemException("readlink(/proc/self/exe)", errno);
    if (static_cast<size_t>(n) >= sizeof buf)
      throw plat::SystemException("readlink(/proc/self/exe)", ENAMETOOLONG);
    buf[n] = 0;
    s.exePath = plat::absolutePath(buf);
  }
  return s.exePath.get();
}

plat::String findInPath(const char* name, bool searchPath) {
  if (!name || !*name) return plat::String();
  if (std::strchr(name, '/')) {
    if (isExecutableFile(name)) return plat::absolutePath(name);
    return plat::String();
  }
  if (!searchPath) return plat::String();
  const char* pathVar = ::getenv("PATH");
  if (!pathVar) return plat::String();
  plat::String copy(pathVar);
  char* cursor = copy.buf();
  while (char* element = plat::strToken(cursor, ':', false)) {
    if (element[0] == '~') throw plat::Exception("PATH contains invalid '~' character");
    plat::String candidate = plat::strFormat("%s/%s", element, name);
    if (!plat::pathExists(candidate.get())) continue;
    if (isExecutableFile(candidate.get())) return plat::absolutePath(candidate.get());
    return plat::String();
  }
  return plat::String();
}

plat::String getHelperExePath(const char* name, bool mustExist, bool searchPath) {
  if (!name) return plat::String(getModuleFileName());
  if (name[0] != '/') {
    plat::String dir = plat::dirName(getModuleFileName());
    plat::String beside = join(dir.get(), name);
    if (isExecutableFile(beside.get())) return plat::absolutePath(beside.get());
  }
  plat::String found = findInPath(name, searchPath);
  if (!found && mustExist)
    throw plat::SystemExceptionFmt("%s does not exist or is not executable", ENOENT, name);
  return found;
}

plat::String getHelperExeDir(const char* name, bool mustExist, bool searchPath) {
  plat::String path = getHelperExePath(name, mustExist, searchPath);
  if (!path) return path;
  return plat::dirName(path.get());
}

plat::String getExeSubDir() {
  plat::String dir = getHelperExeDir(nullptr);
  return join(dir.get(), getAppPathComp());
}

bool isSetuidRoot(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) != 0) return false;
  return st.st_uid == 0 && (st.st_mode & S_ISUID) && (st.st_mode & S_IXUSR);
}

plat::String getBundlePath(bool required) {
  if (required) throw plat::Exception("App bundle not found");
  return plat::String();
}

plat::String getBundleResourcePath() { return plat::String(); }
plat::String getBundleIdentifier() { return plat::String(); }

const char* getResourceDir() { return state().resourceDir.get(); }
void setResourceDir(const char* dir) { plat::setStr(state().resourceDir, dir); }
const char* getSysConfigDir() { return state().sysConfigDir.get(); }
void setSysConfigDir(const char* dir) { plat::setStr(state().sysConfigDir, dir); }

const char* getUserConfigDDir() { return state().userConfigDDir.get(); }
void setUserConfigDDir(const char* dir) { plat::setStr(state().userConfigDDir, dir); }

plat::String getAppFolder() { return getHelperExeDir(nullptr); }

std::vector<plat::String> getDataDir() {
  std::vector<plat::String> dirs;
  if (const char* sys = getSysConfigDir()) dirs.emplace_back(sys);
  plat::String app = getAppFolder();
  if (!app) return dirs;
  const char* comp = getAppPathComp(true);
  plat::String share = plat::strFormat("share/%s", comp);
  dirs.emplace_back(app.get());
  dirs.push_back(join(app.get(), comp));
  dirs.push_back(join(app.get(), share.get()));
  if (std::strcmp(app.get(), "/") != 0) {
    plat::String parent = plat::dirName(app.get());
    dirs.push_back(join(parent.get(), share.get()));
    if (std::strcmp(parent.get(), "/") != 0) {
      plat::String grand = plat::dirName(parent.get());
      dirs.push_back(join(grand.get(), share.get()));
    }
  }
  return dirs;
}

plat::String getHomeDir() {
  const char* home = ::getenv("HOME");
  if (!home || !*home || !plat::isDirectory(home)) throw plat::Exception("HOME dir not found");
  return plat::String(home);
}

plat::String getSearchPathDir(int code) {
  const char* key;
  const char* fallback;
  switch (code) {
    case kDocumentsDir:
      key = "XDG_DOCUMENTS_DIR";
      fallback = "Documents";
      break;
    case kDesktopDir:
      key = "XDG_DESKTOP_DIR";
      fallback = "Desktop";
      break;
    case kDownloadsDir:
      key = "XDG_DOWNLOAD_DIR";
      fallback = "Downloads";
      break;
    case kMoviesDir:
      key = "XDG_VIDEOS_DIR";
      fallback = "Videos";
      break;
    default:
      throw plat::Exception("NSSearchPathDir not found");
  }
  plat::String home = getHomeDir();
  const char* configHome = ::getenv("XDG_CONFIG_HOME");
  plat::String config =
      configHome && configHome[0] == '/' ? plat::String(configHome) : join(home.get(), ".config");
  plat::String dirsFile = join(config.get(), "user-dirs.dirs");
  plat::String value = readEnvFileValue(dirsFile.get(), key);
  plat::String dir;
  if (value && value.get()[0]) {
    // The file writes "$HOME/..." or an absolute path.
    plat::EnvTable table;
    table.emplace(plat::String("HOME"), plat::String(home.get()));
    plat::String expanded = plat::expandEnv(value.get(), &table, false, false);
    if (expanded.get()[0] == '/') dir = std::move(expanded);
  }
  if (!dir) dir = join(home.get(), fallback);
  if (!plat::isDirectory(dir.get())) throw plat::Exception("NSSearchPathDir not found");
  return dir;
}

namespace {

plat::String standardOrHome(int code) {
  try {
    return getSearchPathDir(code);
  } catch (plat::Exception&) {
    return getHomeDir();
  }
}

}  // namespace

plat::String getDownloadsDir() { return standardOrHome(kDownloadsDir); }
plat::String getMoviesDir() { return standardOrHome(kMoviesDir); }
plat::String getDocumentsDir() { return standardOrHome(kDocumentsDir); }
plat::String getDesktopDir() { return standardOrHome(kDesktopDir); }

uint64_t diskSpace(const char* path, uint64_t* total) {
  struct statvfs st {};
  int r;
  do {
    r = ::statvfs(path, &st);
  } while (r != 0 && errno == EINTR);
  if (r != 0) throw plat::SystemException("statvfs", errno);
  if (total) *total = uint64_t(st.f_frsize) * st.f_blocks;
  return uint64_t(st.f_frsize) * st.f_bavail;
}

}  // namespace os
