/*
 * Runs the server half of an SCTP over UDP connection on the calling thread's loop. A client's
 * datagrams reach the outer socket, cross the simulated path in Relay and leave through the inner
 * socket for the UDP socket that carries the association; replies take the same road back. Joint
 * copies the association's byte stream to and from the descriptor. Datagram handlers and timers do
 * the moving, so nothing advances unless the caller keeps turning the loop.
 */
#include "SctpUdpListener.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/PortDgram.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rfbtest {

namespace {

// Carries datagrams between the client-facing socket (outer, which learns
// the client's address from its first datagram) and the association's
// socket (through inner, connected to it).
class Relay : private plat::Timer::Callback {
 public:
  // The two counters are references into Impl, which declares them ahead of the relay so that they
  // outlive it.
  Relay(io::UdpDgram* outer, io::UdpDgram* inner, const SctpUdpListener::Path& path, int64_t& lost,
        int64_t& carried)
      : outer_(outer),
        inner_(inner),
        path_(path),
        rng_(path.seed),
        lost_(lost),
        carried_(carried),
        fromClient_(this, 0),
        fromServer_(this, 1) {
    outer_->setHandler(&fromClient_);
    inner_->setHandler(&fromServer_);
  }
  // The sockets outlive the relay, so their handlers are taken off here; otherwise a late datagram
  // would reach a destroyed Side.
  ~Relay() override {
    timer_.cancel();
    outer_->setHandler(nullptr);
    inner_->setHandler(nullptr);
  }

  // Goes round carry(), so the datagram is neither delayed, dropped nor counted. The destination
  // is known only once the client has sent something; before that this throws.
  void inject(const std::string& wire) {
    if (!client_) throw plat::Exception("no client to inject to yet");
    const io::DgramBuf b{static_cast<uint32_t>(wire.size()),
                         reinterpret_cast<const uint8_t*>(wire.data())};
    outer_->sendTo(1, &b, *client_);
  }

  bool hold = false;
  std::vector<std::string> held;

 private:
  struct Side : io::DgramHandler {
    Side(Relay* r, int d) : relay(r), dir(d) {}
    void dgramReadable(io::Dgram*) override { relay->take(dir); }
    Relay* relay;
    int dir;
  };

  // Drains one socket until a receive brings no data. Direction 0 runs from client to server, 1
  // from server to client, and the same number indexes leave_.
  void take(int dir) {
    for (;;) {
      io::IpInfo from;
      const io::DgramBuf d = dir == 0 ? outer_->receive(&from, nullptr) : inner_->receive();
      if (!d.data) return;
      // Only the first sender is remembered. Datagrams from other addresses are still carried to
      // the server, but the replies keep going to the first one.
      if (dir == 0 && !client_) client_ = std::make_unique<io::IpInfo>(from);
      // Held datagrams never enter carry(), so they count neither as carried nor as lost.
      if (dir == 1 && hold && isMedia(d)) {
        held.emplace_back(reinterpret_cast<const char*>(d.data), d.length);
        continue;
      }
      // The bytes are copied because they may wait in flight long after the next receive.
      carry(dir, std::string(reinterpret_cast<const char*>(d.data), d.length));
    }
  }

  static bool isMedia(const io::DgramBuf& d) {
    // Source and destination port in network byte order: 5004 is 0x138c, so media starts with 13
    // 8c 13 8c.
    static const uint8_t kPorts[4] = {5004 >> 8, 5004 & 0xff, 5004 >> 8, 5004 & 0xff};
    return d.length >= 4 && std::equal(kPorts, kPorts + 4, d.data);
  }

  // Decides whether and when a datagram arrives. With a rate of 100000 bytes per second and a
  // delay of 50 ms, two datagrams of 1000 bytes taken in together need 10 ms each on the link: the
  // first leaves at 10 ms and arrives at 60, the second leaves at 20 and arrives at 70.
  void carry(int dir, std::string bytes) {
    ++carried_;
    const int64_t now = plat::monotonicNow();
    int64_t leave = now;
    if (path_.rate > 0) {
      const double perTick = path_.rate / double(plat::kTicksPerSecond);
      const int64_t start = std::max(now, leave_[dir]);
      // The time until the link is free, times the rate, gives the bytes still queued. With 1000
      // bytes waiting and a limit of 1500, another 1000 would make 2000, so the newcomer is
      // dropped and leave_ stays as it was.
      if (double(start - now) * perTick + double(bytes.size()) > double(path_.queueBytes)) {
        ++lost_;
        return;
      }
      leave = leave_[dir] = start + int64_t(double(bytes.size()) / perTick);
    }
    // Drawn after the queue, so a datagram lost here has still used up its share of the rate. The
    // generator is seeded from the path, which makes the sequence of draws repeatable; a loss of 0
    // drops nothing.
    if (std::uniform_real_distribution<double>(0, 1)(rng_) < path_.loss) {
      ++lost_;
      return;
    }
    inFlight_.emplace(leave + int64_t(path_.delayMs) * plat::kTicksPerMs,
                      std::make_pair(dir, std::move(bytes)));
    arm();
  }

  void arm() {
    if (inFlight_.empty()) return;
    const int64_t wait = inFlight_.begin()->first - plat::monotonicNow();
    // Rounded up to whole milliseconds: 1.2 ms becomes 2. Rounding down would wake the timer
    // before the datagram is due and make it start again with 0.
    const int32_t ms =
        wait <= 0 ? 0 : static_cast<int32_t>((wait + plat::kTicksPerMs - 1) / plat::kTicksPerMs);
    // A running timer is restarted only if it would fire too late for the earliest datagram.
    if (!timer_.isRunning() || timer_.remaining() > wait) timer_.start(ms);
  }

  bool timerExpired(plat::Timer*) override {
    const int64_t now = plat::monotonicNow();
    // The map is sorted by arrival time and keeps equal times in order of insertion, so datagrams
    // due together are not reordered.
    while (!inFlight_.empty() && inFlight_.begin()->first <= now) {
      const auto& [dir, bytes] = inFlight_.begin()->second;
      const io::DgramBuf b{static_cast<uint32_t>(bytes.size()),
                           reinterpret_cast<const uint8_t*>(bytes.data())};
      try {
        // Datagrams for the client that fall due before its address is known are discarded without
        // counting as lost.
        if (dir == 0)
          inner_->send(1, &b);
        else if (client_)
          outer_->sendTo(1, &b, *client_);
      } catch (const plat::Exception&) {
        ++lost_;  // as a full queue on the way would
      }
      // Erased only after sending, since bytes and b refer into this entry.
      inFlight_.erase(inFlight_.begin());
    }
    arm();
    return false;
  }

  io::UdpDgram* outer_;
  io::UdpDgram* inner_;
  SctpUdpListener::Path path_;
  std::mt19937 rng_;
  int64_t& lost_;
  int64_t& carried_;
  Side fromClient_, fromServer_;
  std::unique_ptr<io::IpInfo> client_;
  // When the link of each direction becomes free; used only with a limited rate.
  int64_t leave_[2] = {0, 0};
  std::multimap<int64_t, std::pair<int, std::string>> inFlight_;
  plat::Timer timer_{this};
};

// Joins the association's bytes to the descriptor, both ways.
class Joint : public io::IoConnected, public io::IoHandler, private plat::Timer::Callback {
 public:
  // The descriptor is looked at every few milliseconds.
  explicit Joint(int fd) : fd_(fd) { timer_.start(2); }
  // Owns both ends: the Io received in ioConnected and the descriptor. The timer stops first so
  // that pump() cannot run on them any more.
  ~Joint() override {
    timer_.cancel();
    if (io_) delete io_;
    if (fd_ >= 0) ::close(fd_);
  }

  void ioConnected(io::IoConnector*, io::Io* io) override {
    io_ = io;
    connected = true;
    io_->setHandler(this, true);
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    error = e.msg();
    ended = true;
  }
  void ioReadable(io::Io* io) override {
    rdr::InStream& in = io->in();
    try {
      // Left only by an exception: check() throws when no byte is there yet, and also when the
      // stream has ended or failed.
      for (;;) {
        if (in.nUnread() == 0) in.check(true, 1);
        const int32_t n = in.nUnread();
        toFd_.append(reinterpret_cast<const char*>(in.consume(n)), size_t(n));
        in.setCheckpoint();
      }
    } catch (const rdr::BlockException&) {
      // Nothing more now.
    } catch (const plat::Exception&) {
      // The peer's end of the stream, or a failure: either ends the joint.
      ended = true;
    }
  }
  void ioShutdown(io::Io*) override { ended = true; }

  // One turn: bytes waiting for the descriptor go out, bytes from it go in
  // as the association's window allows.
  void pump() {
    // A full socket buffer leaves the rest in toFd_ for the next turn of the timer.
    while (!toFd_.empty() && fd_ >= 0) {
      const ssize_t n = ::send(fd_, toFd_.data(), toFd_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      toFd_.erase(0, size_t(n));
    }
    // The descriptor is shut down only when the last bytes from the association have gone out, so
    // its reader gets them all before the end. It stays open until the destructor.
    if (ended && toFd_.empty() && fd_ >= 0) {
      if (!fdShut_) ::shutdown(fd_, SHUT_RDWR);
      fdShut_ = true;
      return;
    }
    if (!io_ || ended || fd_ < 0) return;
    char buf[16384];
    try {
      // As much as the association takes now: a peer that offers a window
      // smaller than the buffer still gets bytes.
      for (;;) {
        const int32_t room = std::min(io_->out().space(), int32_t(sizeof buf));
        if (fdDone_ || room <= 0) break;
        const ssize_t n = ::recv(fd_, buf, size_t(room), MSG_DONTWAIT);
        // Zero is the end of the descriptor's stream and is remembered; a negative result, such as
        // nothing to read yet, is simply tried again next turn.
        if (n == 0) fdDone_ = true;
        if (n <= 0) break;
        io_->out().writeBytes(buf, int32_t(n));
        io_->out().flush();
      }
      // Sent once, after everything read from the descriptor has been written. Bytes from the
      // association still flow to the descriptor until ended is set.
      if (fdDone_ && !shutdownSent_) {
        shutdownSent_ = true;
        io_->shutdown(true, false);
      }
    } catch (const plat::Exception& e) {
      error = e.msg();
      ended = true;
    }
  }

  bool closed() const { return fdShut_; }

  bool connected = false;
  bool ended = false;
  std::string error;

 private:
  bool timerExpired(plat::Timer*) override {
    pump();
    return true;
  }

  int fd_;
  io::Io* io_ = nullptr;
  std::string toFd_;
  bool fdDone_ = false;
  bool shutdownSent_ = false;
  bool fdShut_ = false;
  plat::Timer timer_{this};
};

}  // namespace

struct SctpUdpListener::Impl {
  Impl(int fd, const Path& path)
      : joint(fd),
        server(new io::UdpDgram(io::IpInfo(0, true, AF_INET))),
        serverHolder(server),
        inner(io::IpInfo(0, true, AF_INET)),
        outer(io::IpInfo(0, true, AF_INET)) {
    // Connecting the two sockets to each other makes each accept datagrams from the other alone,
    // while outer stays unconnected to hear from a client not yet known.
    server->connect(inner.ownAddress());
    inner.connect(server->ownAddress());
    server->receiveCoalesced();
    relay = std::make_unique<Relay>(&outer, &inner, path, lost, carried);
    // The switch lets the association and the media channel share the one server socket.
    auto* sw = new io::PortDgramSwitch(serverHolder);
    switchHolder = plat::SharedPtr<io::DgramSwitch>(sw);
    sw->listen();
    media = plat::SharedPtr<io::Dgram>(new io::PortDgram(switchHolder, 5004, 5004));
    // The client's INIT crosses this side's own: either opens the association.
    connector = std::make_unique<io::SctpConnector>(switchHolder);
    connector->connect(&joint);
  }
  // The relay goes while inner and outer still exist, because its destructor clears their
  // handlers.
  ~Impl() {
    media.reset();
    connector.reset();
    relay.reset();
  }

  int64_t lost = 0;
  int64_t carried = 0;
  Joint joint;
  io::UdpDgram* server;
  plat::SharedPtr<io::Dgram> serverHolder;
  io::UdpDgram inner, outer;
  std::unique_ptr<Relay> relay;
  plat::SharedPtr<io::DgramSwitch> switchHolder;
  std::unique_ptr<io::SctpConnector> connector;
  plat::SharedPtr<io::Dgram> media;
};

SctpUdpListener::SctpUdpListener(int fd, const Path& path)
    : impl_(std::make_unique<Impl>(fd, path)) {}

SctpUdpListener::~SctpUdpListener() = default;

int SctpUdpListener::port() const { return impl_->outer.ownAddress().port(); }

// Stays true after the association has ended, as nothing clears the flag.
bool SctpUdpListener::associated() const { return impl_->joint.connected; }

bool SctpUdpListener::ended() const { return impl_->joint.closed(); }

int64_t SctpUdpListener::lost() const { return impl_->lost; }

int64_t SctpUdpListener::carried() const { return impl_->carried; }

std::string SctpUdpListener::error() const { return impl_->joint.error; }

const plat::SharedPtr<io::Dgram>& SctpUdpListener::mediaChannel() const { return impl_->media; }

void SctpUdpListener::holdMedia(bool hold) { impl_->relay->hold = hold; }

// Empties the list but leaves holding as it is, so later media datagrams gather in a new list.
std::vector<std::string> SctpUdpListener::takeHeld() {
  return std::exchange(impl_->relay->held, {});
}

void SctpUdpListener::inject(const std::string& wire) { impl_->relay->inject(wire); }

}  // namespace rfbtest
