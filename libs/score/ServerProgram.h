#pragma once

#include <vector>

#include "os/LaunchProcess.h"
#include "plat/String.h"

namespace score {

// The server program's name, found beside the application or installed.
constexpr const char* kServerName = "qtmserver";

// Where the server package installs its programs on Linux.
constexpr const char* kDefaultServerInstallDir = "/opt/tessaly";

// The install folder searched after the application's own folder; tests
// point it elsewhere (null puts the default back).
const char* serverInstallDir();
void setServerInstallDir(const char* dir);

// The program named `name` in the application's own folder, else (when
// asked) in the install folder; null when neither holds it.
plat::String findExecutable(const char* name, bool searchInstallDirs);

// Finds a bare program name (no "/", not "." or "..") in both folders and
// makes it the server program; throws when the name is refused or missing.
void setServerProgram(const char* name);
// The server program, looked up under its name when none is set yet;
// throws (the "not found" text) when it is not installed.
const plat::String& ensureServerProgram();
// The server program's path; empty until set or first launched.
const plat::String& serverProgram();
// Forgets the server program, so that the next launch looks again.
void clearServerProgram();

// The launch of the server program in the current mode with the extra
// arguments after its mode option. The program is looked up at the first
// launch; a service-mode launch runs it as root, so it is refused unless
// rootOnlyWritable accepts it, and the description names the checked path.
os::LaunchProcess::Params getServerLaunchParams(const std::vector<plat::String>& extraArgs);
// The description alone, for a program path and a mode.
os::LaunchProcess::Params serverLaunchParams(const char* path, uint32_t mode,
                                             const std::vector<plat::String>& extraArgs);

// The real path of a program that only root can change: a regular file and
// every folder above it owned by root and writable by no group or other
// user. Anything else throws plat::Exception saying what is wrong.
plat::String rootOnlyWritable(const char* path);

}  // namespace score
