// "-server": the server itself to a real `qtmserverui`, which it starts with
// a launch pipe (the descriptor on the command line, as the agent passes
// it). On that channel it runs the status-menu peer's commands and records
// what `qtmserverui` writes; after "uiStarted" it publishes its status
// databases again, as a server does for a status source built anew.
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Roles.h"
#include "StatusMenuPeer.h"
#include "io/FdManager.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"

namespace qtmserverdouble {

namespace {
constexpr const char* kRole = "server";
constexpr int kChildFd = 3;
}  // namespace

int runServer(Double& d, os::ArgCursor&) {
  try {
    io::FdSelectManager loop(true);
    os::LaunchProcess::Params params;
    params.addArg(d.get(kRole, "program", "qtmserverui").c_str());
    if (d.get(kRole, "query", "0") == "1") params.addArg("-QueryConnectApp");
    params.addArg(d.get(kRole, "mode", "user").c_str());
    // The launch pipe's argument: its descriptor, unless the script names
    // something else (a socket nobody listens on).
    params.addArg(d.get(kRole, "pipeArg", std::to_string(kChildFd)).c_str());
    for (const std::string& a : splitFields(d.get(kRole, "args", "")))
      if (!a.empty()) params.addArg(a.c_str());
    params.childFds = {kChildFd};
    os::LaunchProcess child(params);
    io::IoHandle io = child.launchWithSocketPair(params.childFds);
    d.record({kRole, "launched", std::to_string(child.pid())});

    StatusMenuPeer::Options options;
    options.role = kRole;
    options.io = io.release();
    options.announceName = false;
    StatusMenuPeer peer(d, options);
    peer.onMessage([&peer](const std::string& name, const std::string&) {
      if (name != "uiStarted") return;
      peer.info().publishAll();
      peer.events().publishAll();
    });
    std::map<int, std::string> steps;
    for (const auto& [n, command] : d.withPrefix(kRole, "send."))
      steps[std::atoi(n.c_str())] = command;
    for (const auto& [n, command] : steps) peer.run(command);

    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::atoi(d.get(kRole, "lifetime", "120000").c_str()));
    while (peer.connected() && std::chrono::steady_clock::now() < deadline) loop.runOnce(100);
    peer.drop();
    // How the interface process ended once its server had gone; the loop
    // turns meanwhile, as the connection's end completes on it.
    int status = -1;
    bool exited = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(exited = child.wait(&status, 0)) && std::chrono::steady_clock::now() < limit)
      loop.runOnce(50);
    if (exited)
      d.record({kRole, "exit", std::to_string(status)});
    else
      d.record({kRole, "running"});
    d.record({kRole, "end"});
    return 0;
  } catch (plat::Exception& e) {
    d.record({kRole, "error", e.msg()});
    return 1;
  }
}

}  // namespace qtmserverdouble
