/*
 * Drives a DataRelayConnector through scripted relay conversations in memory, with a fake clock in
 * place of real time. RelayRun starts the connector on a FakeConnector, join() completes that with
 * a RelayIo, relaySends() feeds bytes and raises the readable notice, and advance() moves time.
 * The outcome lands in Owner, while RelayEnd outlives the RelayIo and records how it ended. One
 * table of relay scripts is played in whole frames, cut in two at each position and byte by byte,
 * and checkOutcome judges every such run. join() has to come before relaySends(), because io is
 * null until then.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FakeIo.h"
#include "TrickleInStream.h"
#include "hosted/DataRelayConnector.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace hosted {
namespace {

using namespace datarelay;

// Builds a frame as three header bytes (type, version, payload length) and the payload. A ten-byte
// challenge becomes 13 bytes, the third of them 10. The length is a single byte, so a payload must
// not exceed 255 bytes.
std::string frame(int type, const std::string& payload = "", int version = 0) {
  return std::string{char(type), char(version), char(payload.size())} + payload;
}

plat::MBuf buf(const std::string& s) {
  plat::MBuf b;
  b.assign(int32_t(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
  return b;
}

// The relay's side of the connection: input the test feeds, output kept.
struct RelayEnd {
  bool shut = false;
  bool deleted = false;
};

class RelayIo : public io::Io {
 public:
  explicit RelayIo(RelayEnd* end) : input_("", options()), end_(end) {
    in_ = &input_;
    out_ = &output_;
  }
  ~RelayIo() override { end_->deleted = true; }
  void setHandler(io::IoHandler* handler, bool) override { handler_ = handler; }
  // Deletes the object, so RelayRun::io dangles from here on. Tests must look at the RelayEnd
  // flags after a shutdown, not at the RelayIo.
  void shutdown(bool, bool) override {
    end_->shut = true;
    delete this;
  }
  const char* displayName() override { return "TCP"; }
  const char* peerEndpoint() override { return "relay:443"; }
  const char* peerAddress() override { return "relay"; }
  const char* myEndpoint() override { return "me"; }
  void setTimeout(int32_t) override {}

  void feed(const std::string& bytes) { input_.feed(bytes); }
  io::IoHandler* handler() const { return handler_; }
  std::string written() const {
    return std::string(reinterpret_cast<const char*>(output_.data()), size_t(output_.length()));
  }

 private:
  static rdr::TrickleOptions options() {
    rdr::TrickleOptions o;
    // A chunk of 1048576 is larger than any script here, so the split of the input is decided by
    // the pieces the tests feed.
    o.chunk = 1 << 20;
    o.blockAtEnd = true;
    return o;
  }
  rdr::TrickleInStream input_;
  rdr::MemOutStream output_;
  RelayEnd* end_;
  io::IoHandler* handler_ = nullptr;
};

struct Owner : io::IoConnected {
  // Both callbacks count into reports, so a value of 1 shows that exactly one outcome was
  // reported, not a success followed by a failure.
  void ioConnected(io::IoConnector*, io::Io* io) override {
    reports++;
    handed.reset(io);
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    reports++;
    failure = e.msg();
    failureType = e.type();
  }
  // An Io is given up through shutdown(), which for RelayIo also frees the memory. A plain delete
  // would leave RelayEnd::shut false.
  struct IoDeleter {
    void operator()(io::Io* io) const { io->shutdown(false, false); }
  };
  int reports = 0;
  std::unique_ptr<io::Io, IoDeleter> handed;
  std::string failure, failureType;
};

const std::string kSession = "session-0123456789";
const std::string kSecret = "relay secret bytes";
const std::string kChallengeBytes = "0123456789abcdef";

// The frames the client wrote after its greeting.
std::vector<std::pair<int, std::string>> clientFrames(const std::string& out) {
  std::vector<std::pair<int, std::string>> frames;
  // The greeting is 16 bytes without a frame header, so frame parsing starts at offset 16.
  EXPECT_EQ(out.substr(0, 16), "TESSALY DATA-RLY");
  rdr::MemInStream in(out.data() + 16, int32_t(out.size() - 16));
  while (in.nUnread() > 0) {
    Frame f;
    readFrame(in, f);
    EXPECT_EQ(f.version, 0);
    frames.emplace_back(f.type, std::string(reinterpret_cast<char*>(f.payload), f.length));
  }
  return frames;
}

// Works out the answer with OpenSSL directly, apart from the connector's own challengeResponse.
// The order secret, session id, challenge matters, and the result is the raw 20-byte digest, not
// hex.
std::string expectedResponse(const std::string& challenge) {
  std::string all = kSecret + kSession + challenge;
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(all.data()), all.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

// One run of the connector against a scripted relay.
struct RelayRun {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  std::vector<std::string> events;
  // Not owned: the connector holds the FakeConnector and drops it once connected, so this pointer
  // must not be used after join().
  iotest::FakeConnector* tcp = nullptr;
  // Declared before owner and connector so that it is destroyed after them. Either may shut the
  // RelayIo down while being destroyed, and that writes through the RelayIo's pointer to this
  // struct.
  RelayEnd end;
  RelayIo* io = nullptr;
  Owner owner;
  std::unique_ptr<DataRelayConnector> connector;

  explicit RelayRun(int32_t joinTimeoutMs, const std::string& session = kSession) {
    auto c = std::make_unique<iotest::FakeConnector>("tcp", &events);
    tcp = c.get();
    connector = std::make_unique<DataRelayConnector>(std::move(c), buf(session), buf(kSecret));
    connector->setJoinTimeoutMs(joinTimeoutMs);
    connector->connect(&owner);
    // Runs the timers that are already due, so anything connect() put off until then has happened
    // before the test looks.
    timers.processTimers();
  }
  void join() {
    io = new RelayIo(&end);
    tcp->succeed(io);
  }
  // Hands bytes to the client, one notice per piece.
  void relaySends(const std::string& bytes) {
    // After a failure the RelayIo has deleted itself, so the rest of the script is dropped instead
    // of being fed through a dangling pointer.
    if (owner.reports) {
      // After the hand-over the bytes are the new owner's to read.
      if (owner.handed) io->feed(bytes);
      return;
    }
    io->feed(bytes);
    ASSERT_TRUE(io->handler());
    // The notice can end in a failure that deletes io, so nothing may touch io after this call
    // within the function.
    io->handler()->ioReadable(io);
  }
  // Moves time in steps of at most 250 ms and runs the timers after each, so a timer that is set
  // again fires near its own time instead of once after a long leap. For 9999 ms that is 39 steps
  // of 250 and one of 249.
  void advance(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 250) {
      clock.advanceMs(ms - t < 250 ? ms - t : 250);
      timers.processTimers();
    }
  }
  // Counts from the written output, which dies with the RelayIo, so the result is 0 once that is
  // deleted.
  int keepAlives() {
    int n = 0;
    if (!end.deleted)
      for (auto& f : clientFrames(io->written())) n += f.first == kKeepAlive;
    return n;
  }
};

TEST(DataRelayConnectorTest, GreetsAndIdentifiesOnceConnected) {
  RelayRun run(-1);
  EXPECT_EQ(run.events, (std::vector<std::string>{"start tcp"}));
  run.join();
  EXPECT_EQ(run.events.back(), "delete tcp");
  auto frames = clientFrames(run.io->written());
  // The relay has sent nothing yet, so the identify frame goes out without waiting for it, and
  // nothing else follows.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].first, kIdentify);
  EXPECT_EQ(frames[0].second, kSession);
}

TEST(DataRelayConnectorTest, ChallengeResponseIsSha1OfSecretSessionAndChallenge) {
  uint8_t out[kResponseSize];
  plat::MBuf secret = buf(kSecret), session = buf(kSession);
  challengeResponse(secret, session, reinterpret_cast<const uint8_t*>(kChallengeBytes.data()),
                    int32_t(kChallengeBytes.size()), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out),
            expectedResponse(kChallengeBytes));
}

TEST(DataRelayConnectorTest, UnderlyingFailureIsReportedAsItCame) {
  RelayRun run(10000);
  run.tcp->fail("Connection refused");
  EXPECT_EQ(run.owner.reports, 1);
  EXPECT_EQ(run.owner.failure, "Connection refused");
}

TEST(DataRelayConnectorTest, OverlongSessionIdIsRefusedBeforeTheRelayIsContacted) {
  // 256 is one more than the one-byte length field can hold. The events lack "start tcp", which
  // shows that the underlying connector was dropped without being started.
  RelayRun run(10000, std::string(256, 's'));
  EXPECT_EQ(run.events, (std::vector<std::string>{"delete tcp"}));
  EXPECT_EQ(run.owner.reports, 1);
  EXPECT_EQ(run.owner.failure, "Data-Relay session id too long");
}

struct RelayCase {
  const char* name;
  // In the whole-frame runs each element gets one readable notice, so an element may hold a frame
  // and the bytes behind it.
  std::vector<std::string> relay;  // what the relay sends, in order
  int64_t waitMs;                  // then time passes
  const char* failure;             // null: handed over
  // Session rejections sent by the relay carry the type "DataRelayException"; the other failures
  // in the table have an empty type.
  const char* failureType = "";
};

// Sent in the same piece as the start-transfer frame, so a connector that read past that frame
// would swallow some of it.
const std::string kTail = "RFB 005.000\n";

// The challenges of ten and nine bytes mark both sides of the shortest accepted length. The reason
// byte of a failed frame selects the message, and 7 shows the fallback for a reason without a
// text. The time-out case sends acks first, to show that they don't count as the peer joining.
std::vector<RelayCase> relayCases() {
  std::string challenge = frame(kChallenge, kChallengeBytes);
  return {
      {"handed over with the peer's first bytes left unread",
       {challenge, frame(kKeepAliveAck), frame(kStartTransfer) + kTail},
       0,
       nullptr},
      {"challenge of exactly ten bytes is answered",
       {frame(kChallenge, "0123456789"), frame(kStartTransfer) + kTail},
       0,
       nullptr},
      {"only keep-alive acks until the join time-out",
       {challenge, frame(kKeepAliveAck), frame(kKeepAliveAck)},
       10000,
       "Peer did not join Data-Relay session"},
      {"start before any challenge", {frame(kStartTransfer)}, 0, "Server protocol error"},
      {"challenge of nine bytes", {frame(kChallenge, "012345678")}, 0, "Server protocol error"},
      {"second challenge", {challenge, challenge}, 0, "Server protocol error"},
      {"failed with reason 7",
       {frame(kFailed, "\x07")},
       0,
       "Session rejected: unknown reason 7",
       "DataRelayException"},
      {"failed with reason 2",
       {challenge, frame(kFailed, "\x02")},
       0,
       "Session rejected: Invalid response to challenge",
       "DataRelayException"},
      {"failed with reason 3",
       {challenge, frame(kFailed, "\x03")},
       0,
       "Session rejected: Timeout waiting for peer",
       "DataRelayException"},
      {"failed with a two-byte payload", {frame(kFailed, "\x01\x01")}, 0, "Server protocol error"},
      {"version byte 1",
       {frame(kChallenge, kChallengeBytes, 1)},
       0,
       "Unsupported protocol version"},
      {"client frame type from the relay", {frame(kIdentify, "x")}, 0, "Server protocol error"},
      {"unknown type 132", {frame(132)}, 0, "Server protocol error"},
      {"keep-alive ack with a payload", {frame(kKeepAliveAck, "x")}, 0, "Server protocol error"},
      {"start transfer with a payload",
       {challenge, frame(kStartTransfer, "x")},
       0,
       "Server protocol error"},
  };
}

void checkOutcome(RelayRun& run, const RelayCase& c, bool expectKeepAliveCount) {
  if (c.waitMs > 0) {
    // Stops one millisecond short to pin the time-out exactly. With waitMs at 10000 there is no
    // report at 9999 ms and 9999 / 5000 = 1 keep-alive, and the last millisecond brings the
    // failure.
    run.advance(c.waitMs - 1);
    EXPECT_EQ(run.owner.reports, 0);
    // Keep-alives go out every 5 seconds while the client waits.
    if (expectKeepAliveCount) EXPECT_EQ(run.keepAlives(), int((c.waitMs - 1) / 5000));
    run.advance(1);
  }
  ASSERT_EQ(run.owner.reports, 1);
  if (c.failure) {
    EXPECT_EQ(run.owner.failure, c.failure);
    EXPECT_EQ(run.owner.failureType, c.failureType);
    EXPECT_TRUE(run.end.shut);
    return;
  }
  ASSERT_TRUE(run.owner.handed);
  EXPECT_EQ(run.owner.handed.get(), run.io);
  // The connector must have removed itself as handler, or later notices would still reach it
  // instead of the new owner.
  EXPECT_EQ(run.io->handler(), nullptr);
  auto frames = clientFrames(run.io->written());
  // Identify, challenge response and start-transfer ack are the least that a successful run
  // writes.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[1].first, kChallengeResponse);
  // Every handed-over case opens with the challenge frame.
  EXPECT_EQ(frames[1].second, expectedResponse(c.relay[0].substr(3)));
  EXPECT_EQ(frames.back().first, kStartTransferAck);
  // The bytes after START_TRANSFER are the peer's, unread; a reader that
  // rewinds before its first checkpoint comes back to them, not to a frame.
  rdr::InStream& in = run.io->in();
  in.rewind();
  // In the split runs part of the tail may be fed only after the hand-over, and it must still read
  // as one unbroken sequence.
  std::string rest;
  while (rest.size() < kTail.size()) rest += char(in.readU8());
  EXPECT_EQ(rest, kTail);
  // Nothing more is written or read by the connector, even as time passes.
  size_t written = run.io->written().size();
  // 20000 ms is twice the join time-out and four keep-alive intervals, so a timer left running
  // would show up as output or a second report.
  run.advance(20000);
  EXPECT_EQ(run.io->written().size(), written);
  EXPECT_EQ(run.owner.reports, 1);
}

TEST(DataRelayConnectorTest, RelayBehavioursInWholeFrames) {
  for (const RelayCase& c : relayCases()) {
    SCOPED_TRACE(c.name);
    RelayRun run(10000);
    run.join();
    for (const std::string& piece : c.relay) run.relaySends(piece);
    checkOutcome(run, c, true);
  }
}

TEST(DataRelayConnectorTest, RelayBehavioursSplitAtEveryByte) {
  for (const RelayCase& c : relayCases()) {
    std::string all;
    for (const std::string& piece : c.relay) all += piece;
    // Both pieces always hold at least one byte. A lone start-transfer frame of three bytes is cut
    // at 1 and at 2, so headers are split as well as payloads.
    for (size_t cut = 1; cut < all.size(); cut++) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      RelayRun run(10000);
      run.join();
      run.relaySends(all.substr(0, cut));
      run.relaySends(all.substr(cut));
      checkOutcome(run, c, false);
    }
    // And one byte per notice.
    SCOPED_TRACE(std::string(c.name) + ", byte by byte");
    RelayRun run(10000);
    run.join();
    for (char b : all) run.relaySends(std::string(1, b));
    checkOutcome(run, c, false);
  }
}

TEST(DataRelayConnectorTest, RelayClosingTheConnectionFails) {
  RelayRun run(10000);
  run.join();
  // Gets the connector past the challenge, so the connection ends while it waits for the peer.
  run.relaySends(frame(kChallenge, kChallengeBytes));
  io::IoHandler* h = run.io->handler();
  // As a connection does: the handler hears of the end, then it goes.
  h->ioShutdown(run.io);
  EXPECT_EQ(run.owner.reports, 1);
  EXPECT_EQ(run.owner.failure, "Data-Relay ioShutdown");
  // The test frees the RelayIo itself. This relies on the connector not calling shutdown() from
  // ioShutdown, which would already have deleted it.
  delete run.io;
}

TEST(DataRelayConnectorTest, DeletingTheConnectorWhileWaitingEndsTheRelayConnection) {
  RelayRun run(10000);
  run.join();
  run.connector.reset();
  EXPECT_TRUE(run.end.shut);
  // Runs past the join time-out to show that no timer of the deleted connector still fires and
  // that the owner hears nothing.
  run.advance(20000);
  EXPECT_EQ(run.owner.reports, 0);
}

}  // namespace
}  // namespace hosted
