#pragma once

#include <sys/types.h>

#include <string>

namespace svr {
class SServerAgent;
}

namespace svrtest {

// Starts the qtmserver double (program) in its "-agentLink" role on one end
// of a socket pair and hands the agent the other end. The double's pid, or
// -1 when it could not be started.
pid_t startAgentLinkDouble(const std::string& program, svr::SServerAgent& agent);

}  // namespace svrtest
