#include "score/ServerProgram.h"

#include <errno.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/Folders.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/PathName.h"
#include "score/Mode.h"

namespace score {

namespace {

// Process-wide, main thread only; freed at exit.
plat::String gServerProgram;
plat::String gInstallDir;

plat::String joinPath(const char* dir, const char* name) {
  const size_t n = std::strlen(dir);
  if (n && dir[n - 1] == '/') return plat::strFormat("%s%s", dir, name);
  return plat::strFormat("%s%c%s", dir, '/', name);
}

// Throws unless root owns the entry and no one else may write it.
void checkRootOnly(const char* path, const char* what, const char* program) {
  struct stat st {};
  if (::lstat(path, &st) != 0)
    throw plat::SystemExceptionFmt("Refusing to run %s as root: cannot check %s", errno, program,
                                   path);
  if (st.st_uid != 0)
    throw plat::ExceptionFmt("Refusing to run %s as root: %s %s is not owned by root", program,
                             what, path);
  // A sticky folder of root's, such as /tmp, lets others add entries but not
  // rename or replace root's own, so the path below it stays root's alone.
  const bool stickyRootFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !stickyRootFolder)
    throw plat::ExceptionFmt("Refusing to run %s as root: %s %s is writable by other users",
                             program, what, path);
}

}  // namespace

const char* serverInstallDir() {
  return gInstallDir.get() ? gInstallDir.get() : kDefaultServerInstallDir;
}

void setServerInstallDir(const char* dir) {
  gInstallDir = dir ? plat::String(dir) : plat::String();
}

plat::String findExecutable(const char* name, bool searchInstallDirs) {
  const plat::String self = os::getHelperExePath(nullptr);
  if (self.get()) {
    const plat::String dir = plat::dirName(self.get());
    plat::String beside = joinPath(dir.get(), name);
    if (plat::pathExists(beside.get())) return beside;
  }
  if (!searchInstallDirs) return plat::String();
  plat::String installed = joinPath(serverInstallDir(), name);
  if (plat::pathExists(installed.get())) return installed;
  return plat::String();
}

void setServerProgram(const char* name) {
  if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") ||
      !std::strcmp(name, ".."))
    throw plat::ExceptionFmt("Bad server program name \"%s\": a bare program name is needed",
                             name ? name : "");
  plat::String path = findExecutable(name, true);
  if (!path.get())
    throw plat::ExceptionFmt("Server program %s not found beside the application or in %s", name,
                             serverInstallDir());
  gServerProgram = std::move(path);
}

const plat::String& serverProgram() { return gServerProgram; }

const plat::String& ensureServerProgram() {
  if (!gServerProgram.get() || !*gServerProgram.get()) setServerProgram(kServerName);
  return gServerProgram;
}

void clearServerProgram() { gServerProgram = plat::String(); }

os::LaunchProcess::Params serverLaunchParams(const char* path, uint32_t mode,
                                             const std::vector<plat::String>& extraArgs) {
  os::LaunchProcess::Params p;
  p.addArg(path);
  if (mode == kModeService) p.addArg("-service");
  if (mode == kModeVirtual) p.addArg("-virtual");
  for (const plat::String& a : extraArgs) p.args.push_back(a);
  p.elevate = mode == kModeService;
  p.prompt = plat::String("Tolmar Server");
  // The requests block the main loop: no password prompt on a terminal.
  p.flags[os::LaunchProcess::Params::kFlagTextAgent] = 0;
  return p;
}

os::LaunchProcess::Params getServerLaunchParams(const std::vector<plat::String>& extraArgs) {
  os::LaunchProcess::Params p =
      serverLaunchParams(ensureServerProgram().get(), currentMode, extraArgs);
  // Running as root (elevated, or already root): only what root alone controls.
  if (p.elevate) p.args[0] = rootOnlyWritable(p.args[0].get());
  return p;
}

plat::String rootOnlyWritable(const char* path) {
  char resolved[PATH_MAX];
  if (!::realpath(path, resolved))
    throw plat::SystemExceptionFmt("Refusing to run %s as root: cannot resolve it", errno, path);
  struct stat st {};
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
    throw plat::ExceptionFmt("Refusing to run %s as root: not a regular file", path);
  checkRootOnly(resolved, "program", path);
  std::string dir(resolved);
  for (;;) {
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) break;
    dir.resize(slash ? slash : 1);
    checkRootOnly(dir.c_str(), "folder", path);
    if (dir == "/") break;
  }
  return plat::String(resolved);
}

}  // namespace score
