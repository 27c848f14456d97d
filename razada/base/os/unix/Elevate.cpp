#include "os/Elevate.h"

#include <unistd.h>

#include <string>

#include "loc/Localize.h"
#include "os/LaunchErrors.h"
#include "os/LaunchWithPipe.h"
#include "os/OsStrings.h"
#include "plat/Exception.h"

namespace os {

static RegisterStrings gStrings;

static plat::StringParameter gElevateCommand("_ElevateCommand", "", "/usr/bin/pkexec");

// What the elevation command wrote to the caller's error file, on one line:
// controls become spaces, runs of them one, and at most kMax bytes are read.
static plat::String capturedErrors(int fd) {
  constexpr size_t kMax = 1024;
  char buf[kMax];
  const ssize_t n = fd >= 0 ? ::pread(fd, buf, kMax, 0) : -1;
  std::string line;
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(buf[i]);
    if (c < 0x20 || c == 0x7f) {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += char(c);
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return plat::String(line.c_str());
}

plat::StringParameter& elevateCommandParam() { return gElevateCommand; }

io::IoHandle launchViaAewp(const LaunchProcess::Params& params) {
  LaunchProcess::Params cfg = params;
  cfg.elevate = true;
  const plat::String program = cfg.args.empty() ? plat::String("") : cfg.args[0];
  cfg.args.insert(cfg.args.begin(), elevateCommandParam().value());
  if (!cfg.flags[LaunchProcess::Params::kFlagTextAgent])
    cfg.args.insert(cfg.args.begin() + 1, plat::String("--disable-internal-agent"));
  LaunchWithNamedPipe launcher(&cfg);
  launcher.setViaElevationCommand(true);
  try {
    return launcher.launchAndWait();
  } catch (LaunchFailed& e) {
    if (launcher.lastExitStatus() == kElevateDismissed)
      throw ElevateCancelled(LOC_TEXT("os_launchwithpipe_elevate_cancelled"));
    if (launcher.lastExitStatus() == kElevateRefused) {
      const plat::String said = capturedErrors(params.errorFd);
      throw ElevateRefused(program.get(), *said.get() ? said.get() : e.msg());
    }
    throw;
  }
}

}  // namespace os
