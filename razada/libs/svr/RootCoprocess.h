#pragma once

#include <sys/types.h>

#include <memory>

namespace io {
class MsgIpc;
}
namespace intText {
class RootCoprocessItcPam;
}
namespace sso {
class RootCoprocessGss;
}
namespace sysauth {
class RootCoprocessUpcPam;
class RootCoprocessUacPam;
}  // namespace sysauth

// The root co-process's end of the channel that qtmserver-root opened
// between it and the server program ("RootCoprocess"; the server's end is
// sysauth's "root"). Requests are served one at a time, in order, blocking.
namespace print {
class RootCoprocessPrinting;
}

namespace svr {

class RootCoprocessSec;

// The uid of the user who started the server: the co-process serves that
// user only. (uid_t)-1 until the co-process has recorded it.
uid_t rootCoprocessUser();

class RootCoprocessChannel {
 public:
  // Takes the descriptor (marked close-on-exec, so nothing started from here
  // inherits it) and registers the services for `user`.
  RootCoprocessChannel(int fd, uid_t user);
  ~RootCoprocessChannel();
  RootCoprocessChannel(const RootCoprocessChannel&) = delete;
  RootCoprocessChannel& operator=(const RootCoprocessChannel&) = delete;

  io::MsgIpc& channel() { return *channel_; }
  RootCoprocessSec& security() { return *sec_; }
  // Handles requests until the server closes its end (then returns); a name
  // no service reads is answered "badMsg", and the server's own "badMsg" is
  // logged. Any other failure is thrown.
  // Between requests the thread's timers run (a key being generated).
  void serve();

 private:
  class PeerReports;

  int fd_;
  std::unique_ptr<io::MsgIpc> channel_;
  std::unique_ptr<PeerReports> peerReports_;
  std::unique_ptr<sysauth::RootCoprocessUpcPam> upcPam_;
  std::unique_ptr<intText::RootCoprocessItcPam> itcPam_;
  std::unique_ptr<print::RootCoprocessPrinting> printing_;
  std::unique_ptr<sso::RootCoprocessGss> gss_;
  std::unique_ptr<sysauth::RootCoprocessUacPam> uacPam_;
  std::unique_ptr<RootCoprocessSec> sec_;
};

// The co-process's life on the descriptor: 0 when the server closed its
// end; 1, after "RootCoprocess: <message>" on standard error, otherwise.
int runRootCoprocess(int fd, uid_t user);

}  // namespace svr
