#pragma once

namespace svr {

// Whether the agent's session is in the foreground of its seat. Throws
// plat::Exception "Unable to get GUI session info: <what is missing>" when it
// cannot tell.
bool isOnConsole();
// True until someone has logged in: the session is the login screen's
// ("greeter"), or of no known class.
bool isPreLogin();

}  // namespace svr
