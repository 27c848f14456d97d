#include "svr/RootCoprocess.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "intText/CoprocessItcPam.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Timer.h"
#include "print/AddRemPrinter.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "sso/GaiIpc.h"
#include "svr/AuthEvent.h"
#include "svr/RootCoprocessSec.h"
#include "sysauth/RootCoprocessPam.h"

namespace svr {

namespace {

uid_t gUser = static_cast<uid_t>(-1);

plat::LogSrc vlog("RootCoprocess");

}  // namespace

// The server answers "badMsg" to a message under a name it no longer reads:
// a phase's answer that crossed the server's abort, say. That ends nothing
// here, where every viewer's phase would go with the co-process.
class RootCoprocessChannel::PeerReports : public io::MsgIpc::Reader {
 public:
  explicit PeerReports(io::MsgIpc& channel) {
    channel.addReader(io::MsgIpc::kBadMsg, this);
    setChannel(&channel);
  }
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc* channel) override {
    // The reported name's short string, as much of it as came.
    std::string reported;
    if (!in.atEnd()) {
      const uint8_t n = in.readU8();
      while (reported.size() < n && !in.atEnd()) reported += static_cast<char>(in.readU8());
    }
    vlog.info("%s: Peer reports bad msg name '%s'", channel->name(), reported.c_str());
    return true;
  }
};

uid_t rootCoprocessUser() { return gUser; }

RootCoprocessChannel::RootCoprocessChannel(int fd, uid_t user) : fd_(fd) {
  os::setInheritable(fd, false);
  channel_ = std::make_unique<io::MsgIpc>(nullptr, "RootCoprocess", true, true);
  channel_->setAnswerBadMsg(true);
  channel_->ioAccept(new io::FdIo(fd, true));
  peerReports_ = std::make_unique<PeerReports>(*channel_);
  // The services register here, in this order, as they come: PAM password
  // checks ("UpcPam"), interactive-text PAM ("ItcPamBegin", "ItcPamContinue",
  // "ItcPamEnd"), printer queues, Kerberos ("gss") and PAM account checks
  // ("UacPam"); then the user is recorded for the blocklist and verifiers,
  // and the security phase of viewer connections ("SecIpc") with its
  // managers, the key store and the factories of the RA4-PSK, RA4ne and RA4
  // suites, the RA2 types, interactive text and single sign-on follows.
  upcPam_ = std::make_unique<sysauth::RootCoprocessUpcPam>(*channel_, user, logAuthResult);
  itcPam_ = std::make_unique<intText::RootCoprocessItcPam>(*channel_, user, logAuthResult);
  printing_ = std::make_unique<print::RootCoprocessPrinting>(channel_.get(), user);
  gss_ = std::make_unique<sso::RootCoprocessGss>(*channel_);
  uacPam_ = std::make_unique<sysauth::RootCoprocessUacPam>(*channel_, user);
  gUser = user;
  sec_ = std::make_unique<RootCoprocessSec>(*channel_, user);
}

RootCoprocessChannel::~RootCoprocessChannel() {
  // The services go before the channel they read.
  sec_.reset();
  uacPam_.reset();
  gss_.reset();
  printing_.reset();
  itcPam_.reset();
  upcPam_.reset();
  peerReports_.reset();
}

void RootCoprocessChannel::serve() {
  // A key generation runs in slices on timers, between requests.
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  std::unique_ptr<plat::TimerManager> own;
  if (!timers) {
    own = std::make_unique<plat::TimerManager>();
    timers = own.get();
  }
  try {
    for (;;) {
      const int32_t wait = timers->processTimers();
      if (channel_->in().underlying() && channel_->in().underlying()->nUnread() > 0) {
        channel_->readMessage(nullptr);
        continue;
      }
      // The channel, and the password checks running off this thread.
      pollfd p[2] = {{fd_, POLLIN, 0}, {sec_->checkWakeFd(), POLLIN, 0}};
      const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, wait);
      if (r < 0) {
        if (errno != EINTR) throw plat::SystemException("poll", errno);
        continue;
      }
      if (p[1].fd >= 0 && (p[1].revents & POLLIN)) sec_->checksEnded();
      if (p[0].revents) channel_->readMessage(nullptr);
    }
  } catch (rdr::EndOfStream&) {
  }
}

int runRootCoprocess(int fd, uid_t user) {
  try {
    RootCoprocessChannel served(fd, user);
    served.serve();
    return 0;
  } catch (plat::Exception& e) {
    std::fprintf(stderr, "RootCoprocess: %s\n", e.msg());
    return 1;
  }
}

}  // namespace svr
