// The stand-in for the server program `qtmserver`, which is not part of this
// system. It records how it was started, then runs the role its options
// name, as the test's script says (README.md beside this file).
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "DoubleScript.h"
#include "Roles.h"
#include "os/AppInfo.h"

int main(int argc, char** argv) {
  // A client that has gone must end a write with an error, not the process.
  ::signal(SIGPIPE, SIG_IGN);
  os::setAppInfo("qtmserver", "Tessaly", "tolmar", nullptr, nullptr);
  qtmserverdouble::Double d(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> start{"start", std::to_string(::getpid())};
  for (int i = 0; i < argc; i++) start.emplace_back(argv[i]);
  d.record(start);

  os::ArgCursor args(argc, argv, 1);
  while (args.current() &&
         (!std::strcmp(args.current(), "-service") || !std::strcmp(args.current(), "-virtual")))
    args.next();
  const char* option = args.current();
  for (const qtmserverdouble::Role& role : qtmserverdouble::kRoles) {
    if (option && !std::strcmp(option, role.option)) {
      args.next();
      return role.run(d, args);
    }
  }
  d.record({"error", "no role", option ? option : ""});
  return 2;
}
