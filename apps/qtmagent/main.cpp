// qtmagent: the server's agent in one user session. "user": started by the
// server over a launch pipe; "service": started in the session from outside
// and reached on the user's private pipe.
#include "svr/agent/AgentApp.h"

int main(int argc, char** argv) { return svr::agentMain(argc, argv); }
