/*
 * Carries datagrams between two in-memory endpoints, at once or over a simulated path with limited
 * rate, delay and loss. A send goes through `carry`, which logs it and then either puts it in the
 * other end's inbox or files it in `inFlight_` under its arrival time. One timer, `deliver_`,
 * serves both cases: `timerExpired` moves what is due into the inboxes and calls the handlers. A
 * side can receive only once `switchFor` has made its end. The fixture's `pump` drives all this by
 * running timers and moving the clock by hand.
 */
#include "SctpRelay.h"

#include "io/SctpIo.h"
#include "io/SctpPacket.h"
#include "plat/Exception.h"
#include "plat/Time.h"

namespace iotest {

// The relay and its ends hold plain pointers to each other, and whichever goes first clears the
// other's. An end that outlives the relay discards what it is given to send.
class SctpRelay::End : public io::Dgram {
 public:
  End(SctpRelay* relay, int side) : relay_(relay), side_(side) {}
  ~End() override {
    if (relay_) relay_->ends_[side_] = nullptr;
  }

  void send(int count, const io::DgramBuf* bufs) override {
    std::string d;
    for (int i = 0; i < count; ++i)
      if (bufs[i].length) d.append(reinterpret_cast<const char*>(bufs[i].data), bufs[i].length);
    if (relay_) relay_->carry(side_, d);
  }
  io::DgramBuf receive() override {
    if (inbox.empty()) return io::DgramBuf();
    // The returned buffer points into `current_`, so it stays valid after the pop, but only until
    // the next non-empty receive.
    current_ = inbox.front();
    inbox.pop_front();
    return io::DgramBuf{static_cast<uint32_t>(current_.size()),
                        reinterpret_cast<const uint8_t*>(current_.data())};
  }
  void setHandler(io::DgramHandler* handler) override { handler_ = handler; }
  const char* peerEndpoint() override { return side_ ? "relay-0" : "relay-1"; }
  const char* myEndpoint() override { return side_ ? "relay-1" : "relay-0"; }
  void raiseMaxDgramSize(int32_t, int) override {}

  SctpRelay* relay_;
  int side_;
  io::DgramHandler* handler_ = nullptr;
  std::deque<std::string> inbox;

 private:
  std::string current_;
};

SctpRelay::SctpRelay() : deliver_(this) {}

SctpRelay::~SctpRelay() {
  deliver_.cancel();
  for (End* e : ends_)
    if (e) e->relay_ = nullptr;
}

plat::SharedPtr<io::DgramSwitch> SctpRelay::switchFor(int side) {
  if (!switches_[side]) {
    // The switch's holder owns the end; `ends_` only borrows it.
    End* end = new End(this, side);
    ends_[side] = end;
    plat::SharedPtr<io::Dgram> holder(end);
    auto* sw = new io::PortDgramSwitch(holder);
    switches_[side] = plat::SharedPtr<io::DgramSwitch>(sw);
    sw->listen();
  }
  return switches_[side];
}

void SctpRelay::impair(const Impairment& path) {
  impaired_ = true;
  path_ = path;
  rng_.seed(path.seed);
}

bool SctpRelay::chance(double p) {
  // A zero probability draws no random number, so an effect that is off does not shift the seeded
  // sequence for the others.
  return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p;
}

void SctpRelay::carry(int from, const std::string& packet) {
  // If this throws, the datagram is neither logged nor delivered.
  if (onSend) onSend(from, packet);
  const bool dropped = drop && drop(from, packet);
  // `dropped` reflects the drop rule alone; losses on the impaired path are counted in `pathDrops`
  // and stay false here.
  log.push_back({from, packet, dropped});
  if (dropped) return;
  if (!impaired_) {
    inject(1 - from, packet);
    return;
  }
  const int64_t now = plat::TimerManager::current().monotonicNow();
  const int64_t size = static_cast<int64_t>(packet.size());
  if (path_.mtu > 0 && size > path_.mtu) {
    ++pathDrops;
    return;
  }
  // The bottleneck queue: a datagram leaves when those before it have.
  int64_t leave = now;
  if (path_.rate > 0) {
    const double perByte = plat::kTicksPerSecond / path_.rate;
    const int64_t start = std::max(now, departure_[from]);
    // The wait before `start`, turned back into bytes, is the backlog. At 625000 bytes/s a 12 ms
    // wait is 7500 bytes, so with `queueBytes` 8000 a 500-byte datagram still fits and a 501-byte
    // one is dropped.
    if ((start - now) / perByte + size > path_.queueBytes) {
      ++pathDrops;
      return;
    }
    leave = start + static_cast<int64_t>(size * perByte);
    departure_[from] = leave;
  }
  // The state changes before the loss test, so the datagram that starts a burst is lost and the
  // one that ends it is not lost to the burst. A `burstEnd` of 0.3 gives bursts of about 3.3
  // datagrams on average.
  if (burst_[from] ? chance(path_.burstEnd) : chance(path_.burstStart))
    burst_[from] = !burst_[from];
  // Tested after `departure_` is updated: a lost datagram has still used its time at the
  // bottleneck.
  if (burst_[from] || chance(path_.loss)) {
    ++pathDrops;
    return;
  }
  int64_t arrive = leave + int64_t(path_.delayMs) * plat::kTicksPerMs;
  if (chance(path_.reorder)) arrive += int64_t(path_.reorderMs) * plat::kTicksPerMs;
  inFlight_.emplace(arrive, std::make_pair(1 - from, packet));
  if (chance(path_.duplicate)) inFlight_.emplace(arrive + 1, std::make_pair(1 - from, packet));
  schedule();
}

void SctpRelay::schedule() {
  if (inFlight_.empty()) return;
  const int64_t now = plat::TimerManager::current().monotonicNow();
  const int64_t wait = inFlight_.begin()->first - now;
  // Rounded up, so that 2.5 ms waits 3 and the datagram is due when the timer fires.
  const int32_t ms =
      wait <= 0 ? 0 : static_cast<int32_t>((wait + plat::kTicksPerMs - 1) / plat::kTicksPerMs);
  if (!deliver_.isRunning() || deliver_.remaining() > wait) deliver_.start(ms);
}

void SctpRelay::inject(int side, const std::string& packet) {
  if (!ends_[side]) return;
  ends_[side]->inbox.push_back(packet);
  if (!deliver_.isRunning()) deliver_.start(0);
}

bool SctpRelay::timerExpired(plat::Timer*) {
  if (impaired_) {
    const int64_t now = plat::TimerManager::current().monotonicNow();
    while (!inFlight_.empty() && inFlight_.begin()->first <= now) {
      // These refer into the map's node, so the erase has to come last.
      auto& [side, packet] = inFlight_.begin()->second;
      if (ends_[side]) ends_[side]->inbox.push_back(packet);
      ++pathDelivered;
      inFlight_.erase(inFlight_.begin());
    }
  }
  // Side 0 goes first, so on an unimpaired path its answers reach side 1 in this same turn, while
  // side 1's answers wait for the next. `ends_` is read afresh for each side because a handler may
  // destroy an end.
  for (int side = 0; side < 2; ++side) {
    End* e = ends_[side];
    if (e && !e->inbox.empty()) {
      if (e->handler_)
        e->handler_->dgramReadable(e);
      else
        e->inbox.clear();
    }
  }
  // A handler's answers queued more, or left some for the next batch.
  for (End* e : ends_)
    if (e && !e->inbox.empty() && e->handler_ && !deliver_.isRunning()) deliver_.start(0);
  if (impaired_ && !deliver_.isRunning()) schedule();
  return false;
}

std::vector<int> chunkTypes(const std::string& packet) {
  std::vector<int> types;
  io::walkSctpChunks(static_cast<int32_t>(packet.size()),
                     reinterpret_cast<const uint8_t*>(packet.data()),
                     [&](const io::SctpChunkView& c) {
                       types.push_back(c.type());
                       return true;
                     });
  return types;
}

uint32_t packetTag(const std::string& p) {
  // The SCTP common header is 12 bytes, with the tag big-endian in bytes 4 to 7. Anything shorter
  // gives 0.
  if (p.size() < 12) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(p.data());
  return (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
}

void ConnectRecorder::ioConnected(io::IoConnector*, io::Io* connected) {
  events.push_back("connected");
  io = connected;
}

void ConnectRecorder::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  events.push_back("failed");
  error = reason.msg();
  if (auto* s = dynamic_cast<const plat::SystemException*>(&reason)) errorNumber = s->err();
}

void ConnectRecorder::ioConnectProgress(io::IoConnector*) { events.push_back("progress"); }

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  // Xorshift never leaves a state of zero, hence the nonzero base. For one seed, a shorter pattern
  // is a prefix of a longer one.
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

SctpRelayFixture::~SctpRelayFixture() { io::SctpIo::abandonAll(); }

bool SctpRelayFixture::pump(const std::function<bool()>& done, int64_t limitMs) {
  int64_t spent = 0;
  for (int turns = 0; turns < 5000000; ++turns) {
    if (done && done()) return true;
    const int32_t wait = timers.processTimers();
    if (wait == 0) continue;
    // The limit is checked before the clock moves, so a timer beyond it stays pending and the time
    // is not spent. Without `done`, true means no timers were left and false that the limit came
    // first.
    if (wait < 0 || spent + wait > limitMs) return done ? done() : wait < 0;
    clock.advanceMs(wait);
    spent += wait;
  }
  return false;
}

int64_t SctpRelayFixture::elapsedMs() const {
  return (clock.monotonicNow() - start) / plat::kTicksPerMs;
}

int SctpRelayFixture::countChunks(int side, int type, bool sentOnly) const {
  int n = 0;
  // Counts chunks, not packets, and `sentOnly` still includes those lost on the impaired path.
  for (const auto& s : relay.log)
    if (s.from == side && !(sentOnly && s.dropped))
      for (int t : chunkTypes(s.packet))
        if (t == type) ++n;
  return n;
}

}  // namespace iotest
