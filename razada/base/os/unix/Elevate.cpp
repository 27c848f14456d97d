#include "os/Elevate.h"

#include "loc/Localize.h"
#include "os/LaunchErrors.h"
#include "os/LaunchWithPipe.h"
#include "os/OsStrings.h"
#include "plat/Exception.h"

namespace os {

static RegisterStrings gStrings;

static plat::StringParameter gElevateCommand("_ElevateCommand", "", "/usr/bin/pkexec");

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
    if (launcher.lastExitStatus() == kElevateRefused)
      throw LaunchFailed("Elevation failed: %s: %s", program.get(), e.msg());
    throw;
  }
}

}  // namespace os
