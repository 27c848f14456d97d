#pragma once

namespace http::pachelper {

// From here on the process may read and write the descriptor fd, manage
// its memory (never executable), read the clocks and end: a file, socket
// or process cannot be opened or made, and any other system call ends the
// process (SIGSYS). False when the filter could not be installed.
bool enterSandbox(int fd);

}  // namespace http::pachelper
