#pragma once

namespace io {
class MsgIpc;
}
namespace plat {
class BoolParameter;
class StringParameter;
}  // namespace plat

// The server program's end of the channel to the root co-process that
// qtmserver-root started for it ("root"). The co-process's end is in svr.
namespace sysauth {

// Takes ROOT_COPROCESS_FD out of the environment (so that nothing started
// later inherits it) and keeps the descriptor, marked close-on-exec, when
// the text is a whole decimal number naming an open descriptor. Runs once
// before main in every program that links this; later calls do nothing.
void initRootHelperIpc();
// The channel, opened at the first call: null when the process runs with
// effective uid 0 (privileged work then runs in process) or has no
// co-process ("No coprocess" logged once). Later calls answer the same.
io::MsgIpc* getRootHelperIpc();
// The descriptor initRootHelperIpc kept (-1 for none), for a program that
// runs its own reader on it instead of the channel above.
int rootHelperFd();

plat::StringParameter& pamApplicationNameParam();
plat::BoolParameter& pamAccountCheckParam();

namespace detail {
// Test seam: forgets what initRootHelperIpc and getRootHelperIpc decided
// (the channel is closed), so they run again.
void resetRootHelperIpc();
}  // namespace detail

}  // namespace sysauth
