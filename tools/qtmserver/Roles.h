#pragma once

#include "DoubleScript.h"
#include "os/LaunchedProcessPipe.h"

namespace qtmserverdouble {

// A role of the server program: the option that selects it and what runs
// it, with the arguments after that option. It answers the exit status.
struct Role {
  const char* option;
  int (*run)(Double& d, os::ArgCursor& args);
};

int runConfigHelper(Double& d, os::ArgCursor& args);
int runServerUi(Double& d, os::ArgCursor& args);
int runStop(Double& d, os::ArgCursor& args);
int runAgentLink(Double& d, os::ArgCursor& args);
int runRoot(Double& d, os::ArgCursor& args);
int runServer(Double& d, os::ArgCursor& args);
int runServe(Double& d, os::ArgCursor& args);
int runFileTransfer(Double& d, os::ArgCursor& args);

// clang-format off
inline constexpr Role kRoles[] = {
    {"-configHelper", runConfigHelper},
    {"-serverUi", runServerUi},
    {"-stop", runStop},
    {"-agentLink", runAgentLink},
    {"-root", runRoot},
    {"-server", runServer},
    {"-serve", runServe},
    {"-filetransfer", runFileTransfer},
};
// clang-format on

}  // namespace qtmserverdouble
