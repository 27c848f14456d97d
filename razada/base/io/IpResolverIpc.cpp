/*
 * Resolves names without blocking the caller by sending each request over a socket pair to a
 * thread that runs the blocking lookup and sends back the result. Requests carry no number:
 * answers come back in the order of the requests, and the front of open_ is the one being
 * answered. Numeric addresses skip the thread and wait in ready_ for a timer, so their callbacks
 * run from the loop and not inside resolve(). The thread is started at the first request that
 * needs it and again when the channel is found disconnected.
 */
#include "io/IpResolverIpc.h"

#include <cstring>

#include "io/FdIo.h"
#include "io/Ipv6Api.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

namespace {
plat::LogSrc vlog("IpResolverIpc");

constexpr const char* kRequest = "IpResolve";
constexpr const char* kResult = "IpResolveResult";
constexpr int32_t kChannelTimeoutMs = 5000;
// The first byte of an answer. After kOk come a 16-bit count and that many length-prefixed
// addresses; after kGetAddrInfoFailure a 32-bit error number and a text; after kOtherFailure the
// text alone.
constexpr uint8_t kOk = 0, kOtherFailure = 1, kGetAddrInfoFailure = 2;

void writeString8(rdr::OutStream& os, const char* text) {
  // The length travels in one byte, so a text of 300 bytes is cut to 255.
  const size_t n = std::min<size_t>(std::strlen(text), 255);
  os.writeU8(static_cast<uint8_t>(n));
  os.writeBytes(text, static_cast<int32_t>(n));
}
// The thread's getaddrinfo failure, its number and text as the thread sent them.
class ReportedGetAddrInfo : public GetAddrInfoException {
 public:
  ReportedGetAddrInfo(const char* text, int err) : GetAddrInfoException("", err) {
    // The base class makes a text of its own from the number; it is replaced so that the thread's
    // finished message is not wrapped a second time.
    clear();
    append(text);
    setType("GetAddrInfo");
  }
};
}  // namespace

IpResolver* IpResolver::inst() {
  IpResolverMgr*& mgr = IpResolverMgr::instance();
  if (!mgr) mgr = new IpResolverMgr([] { return std::make_unique<IpResolverViaThread>(); });
  return mgr->current();
}

// ---- caller's side ----

IpResolverIpc::IpResolverIpc()
    : channel_(this, "IpResolverIpc", false, true), failTimer_(this), deliveryTimer_(this) {
  channel_.addReader(kResult, this);
}

// Open requests get resolverDestroyed() in place of an answer, so their owners can forget this
// pointer. Cancelled ones are null and are passed over.
IpResolverIpc::~IpResolverIpc() {
  for (const Ready& r : ready_)
    if (r.callback) r.callback->resolverDestroyed(this);
  for (IpResolver::Callback* cb : open_)
    if (cb) cb->resolverDestroyed(this);
  failTimer_.cancel();
  deliveryTimer_.cancel();
  ready_.clear();
  open_.clear();
  channel_.removeReader(this);
}

void IpResolverIpc::resolve(IpResolver::Callback* callback, const char* host, int port, int family) {
  try {
    IpInfo numeric(host, port);
    // A numeric address of the wrong family is not answered here; it goes to the thread like a
    // name, and the lookup decides.
    if (family == 0 || family == numeric.family()) {
      ready_.push_back(Ready{callback, numeric});
      deliveryTimer_.start(0);
      return;
    }
  } catch (plat::Exception&) {
    // A name: the thread looks it up.
  }
  // Queued before the launch and the send, so that failAll() reaches this request too if either
  // the launch fails or the channel closes.
  open_.push_back(callback);
  // A failure of the open requests is already due, and this one will be failed with them.
  if (failTimer_.isRunning()) return;
  if (!channel_.isConnected()) {
    try {
      launchServer();
    } catch (plat::Exception& e) {
      vlog.error("Failed to launch IpResolveServer: %s", e.msg());
      // The failure is reported from the loop, so the caller does not get resolveFailed() while
      // still inside resolve().
      failTimer_.start(0);
      return;
    }
  }
  try {
    rdr::FramedOutStream& os = channel_.writeMsg(kRequest);
    writeString8(os, host);
    os.writeU32(static_cast<uint32_t>(port));
    os.writeU32(static_cast<uint32_t>(family));
    os.endMsg(true);
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

// Entries are nulled, not erased, because answers are matched by position. With A and B open,
// cancelling A leaves null and B: the first answer is dropped and the second reaches B. Erasing A
// would give its answer to B.
void IpResolverIpc::cancel(IpResolver::Callback* callback) {
  for (IpResolver::Callback*& cb : open_)
    if (cb == callback) cb = nullptr;
  for (Ready& r : ready_)
    if (r.callback == callback) r.callback = nullptr;
}

// The answer is read in full before a callback is chosen, so a cancelled request still consumes
// its message and the stream stays in step.
bool IpResolverIpc::readMsg(const char*, rdr::InStream& is, MsgIpc*) {
  const uint8_t status = is.readU8();
  std::vector<IpInfo> addresses;
  int err = 0;
  plat::String message;
  if (status == kOk) {
    const uint16_t count = is.readU16();
    for (uint16_t i = 0; i < count; i++) {
      const uint16_t len = is.readU16();
      // This check also bounds the read into buf, which has room for the larger of the two
      // structures.
      if (len != sizeof(struct sockaddr_in) && len != sizeof(struct sockaddr_in6))
        throw plat::Exception("IpResolveResult: bad address length");
      uint8_t buf[sizeof(struct sockaddr_in6)];
      const uint8_t* bytes = is.readBytes(buf, len);
      // The stream may return a pointer to bytes held elsewhere; they are then copied so that buf
      // holds the address either way.
      if (bytes != buf) std::memcpy(buf, bytes, len);
      const auto* sa = reinterpret_cast<const struct sockaddr*>(buf);
      // The length must fit the family; otherwise later code would read IPv6 fields from a buffer
      // of IPv4 size.
      const int want = len == sizeof(struct sockaddr_in) ? AF_INET : AF_INET6;
      if (sa->sa_family != want) throw plat::Exception("IpResolveResult: bad address family");
      addresses.emplace_back(sa, len);
      vlog.verbose("Resolved %s", addresses.back().toString());
    }
  } else {
    if (status != kOtherFailure) err = static_cast<int>(is.readU32());
    message = is.readString8();
    vlog.debug("%s", message.c_str());
  }
  // An answer nobody asked for cannot come from our own thread.
  if (open_.empty()) throw plat::Exception("IpResolveResult without a request");
  IpResolver::Callback* cb = open_.front();
  // Removed before the callback runs, so a callback that calls resolve() or cancel() finds the
  // queue without the request being answered.
  open_.erase(open_.begin());
  if (!cb) return true;
  if (status == kOk) {
    // Turned into a failure because resolved() promises a list that is not empty.
    if (addresses.empty()) {
      cb->resolveFailed(this, IpResolveException("IpResolveResult without addresses"));
    } else {
      cb->resolved(this, addresses);
    }
  } else if (status == kOtherFailure) {
    cb->resolveFailed(this, IpResolveException(message.c_str()));
  } else {
    cb->resolveFailed(this, ReportedGetAddrInfo(message.c_str(), err));
  }
  return true;
}

void IpResolverIpc::msgIpcShutdown(MsgIpc*) { failAll(); }

void IpResolverIpc::failAll() {
  IpResolveException e("Comms failure to IpResolveServer");
  vlog.debug("%s", e.msg());
  // The queue is looked at afresh each time, and the entry is taken off before its callback runs,
  // since the callback may change the queue.
  while (!open_.empty()) {
    IpResolver::Callback* cb = open_.front();
    open_.erase(open_.begin());
    if (cb) cb->resolveFailed(this, e);
  }
}

// Both timers report here. failTimer_ fails the requests sent or meant for the thread, while the
// other delivers numeric addresses, each as a list of one.
bool IpResolverIpc::timerExpired(plat::Timer* timer) {
  if (timer == &failTimer_) {
    failAll();
    return false;
  }
  std::vector<Ready> ready;
  ready.swap(ready_);
  for (const Ready& r : ready)
    if (r.callback) r.callback->resolved(this, std::vector<IpInfo>{r.address});
  return false;
}

// ---- the thread ----

IpResolverViaThread::IpResolverViaThread() = default;

IpResolverViaThread::~IpResolverViaThread() {
  // Closing our end ends the thread's channel, and the thread with it. The
  // descriptor must close now, not on a later turn of a loop that is not
  // running while we wait for the thread.
  if (Io* io = channel().releaseIo()) {
    io->setHandler(nullptr, false);
    io->shutdown(false, false);
  }
  channel().reset(false);
  // This waits for the thread, which leaves its loop only when its channel is no longer connected,
  // so it has to follow the shutdown above.
  thread_.reset();
}

void IpResolverViaThread::launchServer() {
  thread_.reset();  // waits for an earlier thread, which has let go of handoff_
  int fds[2];
  os::socketPairNoInherit(fds);
  auto* mine = new FdIo(fds[0], true);
  // Must be set before the thread starts, as run() picks it up from there.
  handoff_ = new FdIo(fds[1], true);
  thread_ = std::make_unique<plat::Thread>("IpResolveThread", static_cast<plat::ThreadRunner*>(this));
  try {
    thread_->start();
  } catch (...) {
    // The thread did not take over its end, so both ends are closed here and handoff_ is cleared
    // before the error goes on to resolve().
    thread_.reset();
    handoff_->shutdown(false, false);
    handoff_ = nullptr;
    mine->shutdown(false, false);
    throw;
  }
  mine->setTimeout(kChannelTimeoutMs);
  channel().ioAccept(mine);
}

void IpResolverViaThread::run(plat::Thread*) {
  FdIo* end = handoff_;
  // The thread's descriptors and timers run on its own select loop.
  FdSelectManager loop;
  MsgIpc ch(nullptr, "IpResolveThread", false, true);
  end->setTimeout(kChannelTimeoutMs);
  ch.ioAccept(end);
  // Declared after the channel so that it is destroyed first: its destructor still removes itself
  // from the channel.
  IpResolveServer server(&ch);
  while (ch.isConnected()) loop.runOnce(-1);
}

// ---- serving ----

IpResolveServer::IpResolveServer(MsgIpc* channel) : channel_(channel) { channel_->addReader(kRequest, this); }

IpResolveServer::~IpResolveServer() { channel_->removeReader(this); }

// Fields are read in the order in which resolve() writes them. The lookup blocks this thread, so
// requests are served one after another, which gives the answer order the caller relies on.
bool IpResolveServer::readMsg(const char*, rdr::InStream& is, MsgIpc* ipc) {
  plat::String host = is.readString8();
  const int port = static_cast<int>(is.readU32());
  const int family = static_cast<int>(is.readU32());
  std::vector<IpInfo> addresses;
  rdr::FramedOutStream& os = ipc->writeMsg(kResult);
  try {
    // Nothing is written until the lookup has finished, so a lookup that throws leaves the status
    // byte to the handlers below.
    IpResolver::resolveBlocking(addresses, host.c_str(), port, family);
    // The count is sent in 16 bits, which hold at most 65535.
    PLAT_ASSERT(addresses.size() < 65536);
    os.writeU8(kOk);
    os.writeU16(static_cast<uint16_t>(addresses.size()));
    for (const IpInfo& a : addresses) {
      os.writeU16(static_cast<uint16_t>(a.length()));
      // The sockaddr goes over as raw bytes, which works because both ends run in one process and
      // share its layout.
      os.writeBytes(a.sockaddrPtr(), static_cast<int32_t>(a.length()));
    }
  } catch (GetAddrInfoException& e) {
    os.writeU8(kGetAddrInfoFailure);
    os.writeU32(static_cast<uint32_t>(e.err()));
    writeString8(os, e.msg());
  } catch (plat::Exception& e) {
    os.writeU8(kOtherFailure);
    writeString8(os, e.msg());
  }
  os.endMsg(true);
  return true;
}

}  // namespace io
