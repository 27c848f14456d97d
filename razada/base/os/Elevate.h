#pragma once

#include "io/Io.h"
#include "os/LaunchProcess.h"
#include "plat/ConfigParameter.h"

namespace os {

// The command that runs a program as root once the user has authenticated:
// pkexec (polkit) here.
plat::StringParameter& elevateCommandParam();

// Starts the program with administrator rights and answers its connection.
// The elevation command closes every descriptor above 2, so the program
// connects back to a named launch socket (with "-fork", so that the command
// returns) and proves itself with the launch secret; we give the secret only
// to a peer running as root. Cancelled: ElevateCancelled; refused:
// ElevateRefused "Elevation failed: <program>: <reason>", the reason in the
// command's own words when the params' errorFd captured them; other
// failures: LaunchFailed. Without the
// text-agent flag the command gets pkexec's "--disable-internal-agent".
io::IoHandle launchViaAewp(const LaunchProcess::Params& params);

// pkexec's exit codes for a dismissed dialog and for a refusal.
constexpr int kElevateDismissed = 126;
constexpr int kElevateRefused = 127;

}  // namespace os
