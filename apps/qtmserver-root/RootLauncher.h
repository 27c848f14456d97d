#pragma once

#include <map>

#include "os/LaunchProcess.h"
#include "plat/String.h"

// qtmserver-root: started set-user-ID root with the server's command line,
// it starts a copy of itself as the root co-process, gives up root for good
// and becomes the server program beside it, which reaches the co-process on
// the descriptor named by ROOT_COPROCESS_FD.

// The program's entry; answers the exit status of a failed launch.
int rootLauncherMain(int argc, char** argv);
// The co-process ("-rootHelper <uid> <descriptor>"); it never returns, and
// throws only when it must not run.
[[noreturn]] void rootHelperMain(const char* uidText, const char* fdText);

// The co-process's start, run between fork and exec while still
// set-user-ID: fully root, with root's group alone, and a file-creation
// mask of 022.
class RootCoprocess : public os::LaunchProcess::ChildSetup {
 public:
  void childSetup(os::LaunchProcess* launch, int errorFd) override;

  // The locale variables the co-process keeps, cleaned, from this process's
  // environment; nothing else of it passes.
  static std::map<plat::String, plat::String> keptLocale();
};
