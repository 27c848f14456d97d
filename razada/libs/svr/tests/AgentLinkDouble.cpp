/*
 * Forks a child that becomes the program with its socket end as descriptor 3, while the parent's
 * agent gets the other end.
 */
#include "AgentLinkDouble.h"

#include <sys/socket.h>
#include <unistd.h>

#include "io/FdIo.h"
#include "svr/SServerAgent.h"

namespace svrtest {

pid_t startAgentLinkDouble(const std::string& program, svr::SServerAgent& agent) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(fds[1], 3) < 0) _exit(127);
    execl(program.c_str(), program.c_str(), "-agentLink", "3", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Only the child keeps this end, so its exit closes the link.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  agent.ioAccept(new io::FdIo(fds[0], true));
  return pid;
}

}  // namespace svrtest
