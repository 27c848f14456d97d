// "-serverUi": the status-menu peer as a process of its own, and "-stop":
// the server's service-mode stop, which reaches the peer through its
// control socket (StatusMenuPeer.h, README.md).
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "Roles.h"
#include "StatusMenuPeer.h"
#include "io/FdManager.h"
#include "os/AppInfo.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"
#include "rdr/OutStream.h"

namespace qtmserverdouble {

int runServerUi(Double& d, os::ArgCursor&) {
  constexpr const char* kRole = StatusMenuPeer::kRole;
  // The application's socket folder is named after its path component.
  const std::string pathComp = d.get(kRole, "pathComp", "");
  if (!pathComp.empty())
    os::setAppInfo("qtmserverui", "Tessaly", pathComp.c_str(), nullptr, nullptr);
  try {
    io::FdSelectManager loop(true);
    StatusMenuPeer::Options options;
    options.mode = d.get(kRole, "mode", options.mode);
    options.listen = d.get(kRole, "listen", "1") != "0";
    options.app = d.get(kRole, "app", options.app);
    options.serverName = d.get(kRole, "serverName", options.serverName);
    options.path = d.get(kRole, "path", "");
    StatusMenuPeer peer(d, options);
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::atoi(d.get(kRole, "lifetime", "60000").c_str()));
    bool sent = false;
    bool wasConnected = false;
    while (!peer.ended() && std::chrono::steady_clock::now() < deadline) {
      if (peer.connected() && !sent) {
        sent = true;
        // "send.<n>" in the order of n.
        std::map<int, std::string> steps;
        for (const auto& [n, command] : d.withPrefix(kRole, "send."))
          steps[std::atoi(n.c_str())] = command;
        for (const auto& [n, command] : steps) peer.run(command);
      }
      wasConnected = wasConnected || peer.connected();
      // The application went: this run is over.
      if (wasConnected && !peer.connected()) break;
      loop.runOnce(100);
    }
    d.record({kRole, "end"});
    return 0;
  } catch (plat::Exception& e) {
    d.record({kRole, "error", e.msg()});
    return 1;
  }
}

int runStop(Double& d, os::ArgCursor& args) {
  try {
    os::LaunchedProcessPipe::Options options;
    io::IoHandle pipe = os::LaunchedProcessPipe::connect(options, args, 0);
    const std::string action = d.get("stop", "peer", "drop");
    d.record({"stop", "request", action});
    try {
      os::UnixIo control(StatusMenuPeer::controlPath(d.dir()).c_str(), -1, false);
      control.out().writeU8(action == "drop" ? 'd' : 'k');
      control.out().flush();
    } catch (plat::Exception& e) {
      d.record({"stop", "noPeer", e.msg()});
    }
    return 0;
  } catch (plat::Exception& e) {
    d.record({"stop", "error", e.msg()});
    return 1;
  }
}

}  // namespace qtmserverdouble
