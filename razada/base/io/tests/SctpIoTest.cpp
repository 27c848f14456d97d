#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeIo.h"
#include "IoTestLoop.h"
#include "SctpRelay.h"
#include "io/SctpIo.h"
#include "io/SctpPacket.h"
#include "io/UdpDgram.h"
#include "plat/ConfigParameter.h"
#include "plat/Timer.h"
#include "rdr/Exceptions.h"

namespace {

using iotest::chunkTypes;
using iotest::packetTag;
using iotest::pattern;

bool hasChunk(const std::string& packet, int type) {
  for (int t : chunkTypes(packet))
    if (t == type) return true;
  return false;
}

// The shared relay fixture, with the packets a side sent as type lists.
struct SctpFixture : iotest::SctpRelayFixture {
  std::vector<std::vector<int>> sentBy(int side) const {
    std::vector<std::vector<int>> out;
    for (const auto& s : relay.log)
      if (s.from == side) out.push_back(chunkTypes(s.packet));
    return out;
  }
};

// A connector on each side, both started at once: the INITs cross.
struct Pair {
  Pair(iotest::SctpRelay& relay) : a(relay.switchFor(0)), b(relay.switchFor(1)) {}
  void start() {
    a.connect(&ra);
    b.connect(&rb);
  }
  bool connected() const { return ra.io && rb.io; }
  bool ended() const { return !ra.events.empty() && !rb.events.empty(); }

  io::SctpConnector a, b;
  iotest::ConnectRecorder ra, rb;
};

TEST_F(SctpFixture, CrossingInitsOpenBothSidesAndBytesFlowInOrder) {
  Pair p(relay);
  p.start();
  ASSERT_TRUE(pump([&] { return p.connected(); }));
  EXPECT_EQ(p.ra.events, (std::vector<std::string>{"progress", "connected"}));
  EXPECT_EQ(p.rb.events, (std::vector<std::string>{"progress", "connected"}));
  EXPECT_EQ(p.a.association(), nullptr);
  // Each side sent one INIT, one INIT ACK and one COOKIE ECHO.
  for (int side : {0, 1}) {
    EXPECT_EQ(countChunks(side, io::sctp::kInit), 1) << side;
    EXPECT_EQ(countChunks(side, io::sctp::kInitAck), 1) << side;
    EXPECT_EQ(countChunks(side, io::sctp::kCookieEcho), 1) << side;
  }
  // The INIT is padded to the MTU, and its packet tag is 0.
  for (const auto& s : relay.log)
    if (hasChunk(s.packet, io::sctp::kInit)) {
      EXPECT_EQ(s.packet.size(), size_t(io::SctpIo::kDefaultMtu));
      EXPECT_EQ(packetTag(s.packet), 0u);
    }

  auto* a = static_cast<io::SctpIo*>(p.ra.io);
  auto* b = static_cast<io::SctpIo*>(p.rb.io);
  EXPECT_EQ(a->state(), io::SctpIo::kEstablished);
  EXPECT_EQ(a->peerTag(), b->myTag());
  EXPECT_EQ(b->peerTag(), a->myTag());

  io::test::RecordingHandler ha, hb;
  std::string bError;
  hb.onReadable = [&](io::Io* io) {
    try {
      io::test::readAvailable(io, hb.received);
    } catch (rdr::BlockException&) {
      throw;
    } catch (plat::Exception& e) {
      bError = e.msg();
      throw;
    }
  };
  a->setHandler(&ha, true);
  b->setHandler(&hb, true);
  const std::string toB = pattern(200000, 1), toA = pattern(70001, 2);
  a->out().writeBytes(toB.data(), static_cast<int32_t>(toB.size()));
  a->out().flush();
  b->out().writeBytes(toA.data(), static_cast<int32_t>(toA.size()));
  b->out().flush();
  ASSERT_TRUE(
      pump([&] { return hb.received.size() >= toB.size() && ha.received.size() >= toA.size(); }));
  EXPECT_EQ(hb.received, toB);
  EXPECT_EQ(ha.received, toA);
  // Every packet either side sent parses back whole.
  for (const auto& s : relay.log)
    EXPECT_TRUE(io::walkSctpChunks(static_cast<int32_t>(s.packet.size()),
                                   reinterpret_cast<const uint8_t*>(s.packet.data()),
                                   [](const io::SctpChunkView&) { return true; }));

  // The user ends one side; the peer reads the end of the stream, ends its
  // side in turn, and the SHUTDOWN sequence closes both without an ABORT.
  a->shutdown(false, false);
  ASSERT_TRUE(pump([&] { return hb.shutdowns == 1; }));
  EXPECT_EQ(bError, "End of in-memory IO stream");
  pump(nullptr);
  EXPECT_EQ(io::SctpIo::liveCount(), 0);
  EXPECT_EQ(countChunks(0, io::sctp::kShutdown), 1);
  EXPECT_EQ(countChunks(1, io::sctp::kShutdownAck), 1);
  EXPECT_EQ(countChunks(0, io::sctp::kShutdownComplete), 1);
  EXPECT_EQ(countChunks(0, io::sctp::kAbort) + countChunks(1, io::sctp::kAbort), 0);
}

TEST_F(SctpFixture, LostHandshakePacketsAreSentAgain) {
  // count(from, type) is the number of such packets a side has sent so far,
  // this one included.
  using Rule = std::function<bool(int from, int type, int count)>;
  struct Case {
    const char* name;
    Rule drop;
    int64_t minMs, maxMs;  // when both sides are open; -1: both give up
  } cases[] = {
      {"first INIT of A",
       [](int f, int t, int n) { return f == 0 && t == io::sctp::kInit && n == 1; }, 0, 10},
      {"B's INITs and A's first",
       [](int f, int t, int n) { return t == io::sctp::kInit && (f == 1 || n == 1); }, 500, 510},
      {"first INIT ACK of B",
       [](int f, int t, int n) { return f == 1 && t == io::sctp::kInitAck && n == 1; }, 0, 10},
      {"two INIT ACKs of each", [](int, int t, int n) { return t == io::sctp::kInitAck && n <= 2; },
       1500, 1510},
      {"every INIT ACK", [](int, int t, int) { return t == io::sctp::kInitAck; }, -1, -1},
      {"first COOKIE ECHO of A",
       [](int f, int t, int n) { return f == 0 && t == io::sctp::kCookieEcho && n == 1; }, 0, 10},
      {"two COOKIE ECHOs of each",
       [](int, int t, int n) { return t == io::sctp::kCookieEcho && n <= 2; }, 1500, 1510},
      {"B's COOKIE ECHOs and A's first",
       [](int f, int t, int n) { return t == io::sctp::kCookieEcho && (f == 1 || n == 1); }, 500,
       510},
      {"every COOKIE ACK", [](int, int t, int) { return t == io::sctp::kCookieAck; }, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iotest::SctpRelay r;
    std::map<std::pair<int, int>, int> counts;
    r.drop = [&](int from, const std::string& packet) {
      bool drop = false;
      for (int t : chunkTypes(packet)) drop |= c.drop(from, t, ++counts[{from, t}]);
      return drop;
    };
    const int64_t t0 = clock.monotonicNow();
    {
      Pair p(r);
      p.start();
      ASSERT_TRUE(pump([&] {
        const bool failed = !p.ra.events.empty() && p.ra.events.back() == "failed";
        return p.connected() || (failed && p.rb.events.size() && p.rb.events.back() == "failed");
      }));
      const int64_t tookMs = (clock.monotonicNow() - t0) / plat::kTicksPerMs;
      if (c.minMs < 0) {
        // No INIT ACK ever arrives: both give up after the sixth INIT.
        EXPECT_EQ(p.ra.events, std::vector<std::string>{"failed"});
        EXPECT_EQ(p.ra.errorNumber, ETIMEDOUT);
        EXPECT_EQ(tookMs, 31500);
        EXPECT_EQ(counts[std::make_pair(0, int(io::sctp::kInit))], 6);
      } else {
        EXPECT_EQ(p.ra.events.back(), "connected");
        EXPECT_EQ(p.rb.events.back(), "connected");
        EXPECT_GE(tookMs, c.minMs);
        EXPECT_LE(tookMs, c.maxMs);
        auto* a = static_cast<io::SctpIo*>(p.ra.io);
        auto* b = static_cast<io::SctpIo*>(p.rb.io);
        EXPECT_EQ(a->peerTag(), b->myTag());
        EXPECT_EQ(b->peerTag(), a->myTag());
        // Bytes still get through.
        io::test::RecordingHandler hb;
        b->setHandler(&hb, true);
        a->out().writeBytes("hello", 5);
        a->out().flush();
        ASSERT_TRUE(pump([&] { return hb.received == "hello"; }));
        a->shutdown(false, false);
        b->shutdown(false, false);
      }
    }
    pump(nullptr);
    EXPECT_EQ(io::SctpIo::liveCount(), 0);
  }
}

TEST_F(SctpFixture, UnansweredInitsBackOffAndTimeOut) {
  relay.drop = [](int, const std::string&) { return true; };
  iotest::ConnectRecorder rec;
  io::SctpConnector c(relay.switchFor(0));
  c.connect(&rec);
  std::vector<int64_t> initTimes;
  size_t logged = 0;
  ASSERT_TRUE(pump([&] {
    for (; logged < relay.log.size(); ++logged) initTimes.push_back(elapsedMs());
    return !rec.events.empty();
  }));
  EXPECT_EQ(initTimes, (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 15500}));
  EXPECT_EQ(elapsedMs(), 31500);
  EXPECT_EQ(rec.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(rec.errorNumber, ETIMEDOUT);
  EXPECT_EQ(c.association(), nullptr);
  pump(nullptr);
  EXPECT_EQ(io::SctpIo::liveCount(), 0);
}

TEST_F(SctpFixture, SendFailuresEndTheAttemptAsTransportErrors) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string error;
    int err;
  } cases[] = {
      {"unreachable", [] { throw plat::SystemException("sendmsg", ENETUNREACH); },
       "Transport error: sendmsg: Network is unreachable (101)", ENETUNREACH},
      {"dropped INIT", [] { throw io::DgramDropException(); },
       "Transport error: Datagram dropped from queue", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iotest::SctpRelay r;
    r.onSend = [&](int, const std::string&) { c.thrower(); };
    iotest::ConnectRecorder rec;
    io::SctpConnector conn(r.switchFor(0));
    conn.connect(&rec);
    ASSERT_TRUE(pump([&] { return !rec.events.empty(); }));
    EXPECT_EQ(rec.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(rec.error, c.error);
    EXPECT_EQ(rec.errorNumber, c.err);
    pump(nullptr);
    EXPECT_EQ(io::SctpIo::liveCount(), 0);
  }
}

TEST_F(SctpFixture, LostDataIsSentAgainAndArrivesInOrder) {
  Pair p(relay);
  p.start();
  ASSERT_TRUE(pump([&] { return p.connected(); }));
  // From now on two DATA packets from A are lost, one of them again when
  // it is sent the second time, and so is a SACK.
  int data = 0, sacks = 0;
  relay.drop = [&](int from, const std::string& packet) {
    if (from == 0 && hasChunk(packet, io::sctp::kData)) {
      ++data;
      return data == 3 || data == 20 || data == 42;
    }
    if (from == 1 && hasChunk(packet, io::sctp::kSack)) return ++sacks == 2;
    return false;
  };
  auto* a = static_cast<io::SctpIo*>(p.ra.io);
  auto* b = static_cast<io::SctpIo*>(p.rb.io);
  io::test::RecordingHandler hb;
  b->setHandler(&hb, true);
  a->setHandler(nullptr, false);
  const std::string bytes = pattern(50000, 3);
  a->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  a->out().flush();
  ASSERT_TRUE(pump([&] { return hb.received.size() >= bytes.size(); }));
  EXPECT_EQ(hb.received, bytes);
  EXPECT_GE(data, 45) << "lost packets went again";
  EXPECT_GE(a->outStream().retransmittedChunks(), 2u);
  a->shutdown(false, false);
  b->shutdown(false, false);
  pump(nullptr);
}

TEST_F(SctpFixture, ConnectorCancelledOrDeletedReportsNothing) {
  iotest::ConnectRecorder rec;
  {
    // Deleted before the deferred start ran.
    io::SctpConnector c(relay.switchFor(0));
    c.connect(&rec);
    EXPECT_EQ(io::SctpIo::liveCount(), 1);
  }
  {
    // Deleted while the INITs go unanswered.
    io::SctpConnector c(relay.switchFor(0));
    c.connect(&rec);
    pump(nullptr, 600);
    EXPECT_GE(relay.log.size(), 2u);
  }
  pump(nullptr);
  EXPECT_EQ(io::SctpIo::liveCount(), 0);
  EXPECT_TRUE(rec.events.empty());

  // Deleted after handing over: the association stays with its new owner.
  iotest::SctpRelay r;
  io::Io* kept = nullptr;
  {
    Pair p(r);
    p.start();
    ASSERT_TRUE(pump([&] { return p.connected(); }));
    kept = p.ra.io;
  }
  EXPECT_EQ(static_cast<io::SctpIo*>(kept)->state(), io::SctpIo::kEstablished);
  kept->shutdown(false, false);
  pump(nullptr);
}

// One real association (side 0) against a peer the test plays by hand.
struct ScriptedPeer : SctpFixture {
  static constexpr uint32_t kPeerTag = 0x5eed5eed;

  // Opens the association through INIT, INIT ACK, COOKIE ECHO, COOKIE ACK.
  void open() {
    begin();
    ASSERT_TRUE(pump([&] { return !relay.log.empty(); }));
    ASSERT_TRUE(hasChunk(relay.log[0].packet, io::sctp::kInit));
    const uint8_t cookie[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    inject([&](io::SctpPacketWriter& w) {
      w.writeInitAckChunk(kPeerTag, 100000, 1, 1, 1000, cookie, sizeof(cookie));
    });
    ASSERT_TRUE(pump([&] { return hasChunk(relay.log.back().packet, io::sctp::kCookieEcho); }));
    EXPECT_EQ(packetTag(relay.log.back().packet), kPeerTag);
    inject([&](io::SctpPacketWriter& w) { w.writeCookieAckChunk(); });
    ASSERT_TRUE(pump([&] { return rec.io != nullptr; }));
    assoc->setHandler(&handler, true);
    relay.log.clear();
  }
  // Builds a packet to the association with its tag (or the one given).
  void inject(const std::function<void(io::SctpPacketWriter&)>& write, int64_t tag = -1) {
    uint8_t buf[1500];
    io::SctpPacketWriter w(buf, 1500);
    w.writeCommonHeader(io::sctp::kPort, io::sctp::kPort,
                        tag >= 0 ? static_cast<uint32_t>(tag) : assoc->myTag());
    write(w);
    relay.inject(0,
                 std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(w.length())));
  }
  // DATA whose sequence number follows from a first TSN of 1000 (or is given).
  void data(io::SctpPacketWriter& w, uint32_t tsn, const char* text, int ssn = -1) {
    w.writeDataChunk(false, tsn, 0, static_cast<uint16_t>(ssn >= 0 ? ssn : int(tsn - 1000)),
                     reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(strlen(text)));
  }

  // Makes the association (taking the trace level of the moment) and starts it.
  void begin() {
    connector = std::make_unique<io::SctpConnector>(relay.switchFor(0));
    assoc = connector->association();
    connector->connect(&rec);
  }

  iotest::ConnectRecorder rec;
  std::unique_ptr<io::SctpConnector> connector;
  io::SctpIo* assoc = nullptr;
  io::test::RecordingHandler handler;
};

TEST_F(ScriptedPeer, UnknownChunkTypesFollowTheirTypeBits) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Case {
    int type;
    bool error;   // an ERROR goes back
    bool goesOn;  // the DATA after it is taken
  } cases[] = {
      {0x41, true, false}, {0x81, false, true}, {0xC1, true, true}, {0x40, true, false},
      {0x80, false, true}, {0xC0, true, true},  {12, false, false}, {13, false, false},
  };
  uint32_t tsn = 1000;
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    relay.log.clear();
    const uint8_t unknown[8] = {static_cast<uint8_t>(c.type), 0, 0, 8, 1, 2, 3, 4};
    const std::string text = "m" + std::to_string(c.type);
    inject([&](io::SctpPacketWriter& w) {
      w.writeBytes(unknown, 8);
      data(w, tsn, text.c_str());
    });
    pump(nullptr, 100);
    bool sawError = false;
    for (const auto& s : relay.log)
      if (hasChunk(s.packet, io::sctp::kError)) {
        sawError = true;
        // The ERROR carries the whole unrecognized chunk.
        EXPECT_EQ(s.packet.size(), 12u + 8 + 8);
        EXPECT_EQ(static_cast<uint8_t>(s.packet[20]), c.type);
      }
    EXPECT_EQ(sawError, c.error);
    if (c.goesOn) {
      expected += text;
      ++tsn;
    }
    EXPECT_EQ(handler.received, expected);
  }
}

TEST_F(ScriptedPeer, ChunksAtTheWrongTimeOrWithTheWrongTagAreIgnored) {
  ASSERT_NO_FATAL_FAILURE(open());
  // An INIT in ESTABLISHED, with tag 0 or not, draws no INIT ACK.
  inject([&](io::SctpPacketWriter& w) { w.writeInitChunk(7, 5000, 1, 1, 0, 0); }, 0);
  inject([&](io::SctpPacketWriter& w) { w.writeInitChunk(7, 5000, 1, 1, 0, 0); });
  // DATA with the peer's tag instead of ours is not ours.
  inject([&](io::SctpPacketWriter& w) { data(w, 1000, "wrong tag"); }, kPeerTag);
  // A duplicate COOKIE ACK changes nothing.
  inject([&](io::SctpPacketWriter& w) { w.writeCookieAckChunk(); });
  // ABORT with T set must carry the peer's own tag; with ours it is ignored.
  inject([&](io::SctpPacketWriter& w) {
    w.writeAbortChunk("not you");
    w.getPtr()[-15] = io::sctp::kFlagT;  // the flags byte of the 16-byte chunk
  });
  pump(nullptr, 100);
  EXPECT_EQ(assoc->state(), io::SctpIo::kEstablished);
  for (const auto& s : relay.log) EXPECT_FALSE(hasChunk(s.packet, io::sctp::kInitAck));
  EXPECT_EQ(handler.received, "");

  // A valid ABORT ends the association at once; DATA after it in the packet is not read.
  inject([&](io::SctpPacketWriter& w) {
    w.writeAbortChunk("bye");
    data(w, 1000, "after abort");
  });
  ASSERT_TRUE(pump([&] { return handler.shutdowns == 1; }));
  EXPECT_EQ(handler.received, "");
}

// An owner that pauses its reading stops watching for input; what arrives
// meanwhile waits. Its resume asks for a readable turn, which must come
// though it does not watch yet: no new DATA would wake it.
TEST_F(ScriptedPeer, AskedReadableTurnComesWhileNotWatchingForInput) {
  ASSERT_NO_FATAL_FAILURE(open());
  assoc->setHandler(&handler, false);
  inject([&](io::SctpPacketWriter& w) { data(w, 1000, "while paused"); });
  pump(nullptr, 100);
  EXPECT_EQ(handler.readable, 0);
  EXPECT_EQ(handler.received, "");

  assoc->markReadable();
  ASSERT_TRUE(pump([&] { return handler.readable > 0; })) << "the asked-for readable turn";
  EXPECT_EQ(handler.received, "while paused");

  // Watching again, the owner hears of new DATA by itself.
  assoc->setHandler(&handler, true);
  inject([&](io::SctpPacketWriter& w) { data(w, 1001, ", then more"); });
  ASSERT_TRUE(pump([&] { return handler.received.size() >= 22; })) << "the next DATA";
  EXPECT_EQ(handler.received, "while paused, then more");
}

// The peer aborts while the owner has paused its reading: the resume's turn
// still comes, and the read meets the reset.
TEST_F(ScriptedPeer, AbortWhilePausedIsMetWhenTheReaderResumes) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::string error;
  handler.onReadable = [&](io::Io* io) {
    try {
      io::test::readAvailable(io, handler.received);
    } catch (plat::SystemException& e) {
      error = e.msg();
      io->shutdown(false, true);
    }
  };
  assoc->setHandler(&handler, false);
  inject([&](io::SctpPacketWriter& w) { w.writeAbortChunk("bye"); });
  pump(nullptr, 100);
  assoc->markReadable();
  ASSERT_TRUE(pump([&] { return handler.shutdowns == 1; })) << "the end after the resume";
  EXPECT_EQ(error, "Connection aborted by peer (User Initiated Abort - bye)");
}

TEST_F(ScriptedPeer, PeerAbortFailsTheReaderWithAReset) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::string error;
  int err = 0;
  handler.onReadable = [&](io::Io* io) {
    try {
      io::test::readAvailable(io, handler.received);
    } catch (plat::SystemException& e) {
      error = e.msg();
      err = e.err();
      io->shutdown(false, true);
    }
  };
  inject([&](io::SctpPacketWriter& w) { data(w, 1000, "last words"); });
  inject([&](io::SctpPacketWriter& w) { w.writeAbortChunk("bye"); });
  ASSERT_TRUE(pump([&] { return handler.shutdowns == 1; }));
  EXPECT_EQ(handler.received, "last words");
  EXPECT_EQ(error, "Connection aborted by peer (User Initiated Abort - bye)");
  EXPECT_EQ(err, ECONNRESET);
}

TEST_F(ScriptedPeer, AnsweredInitsCarryACookieThatOnlyWorksUnchanged) {
  // The association is in COOKIE-WAIT; the peer's INIT crosses ours.
  begin();
  ASSERT_TRUE(pump([&] { return !relay.log.empty(); }));
  relay.log.clear();
  inject([&](io::SctpPacketWriter& w) { w.writeInitChunk(kPeerTag, 100000, 1, 1, 77, 0); }, 0);
  ASSERT_TRUE(pump([&] { return !relay.log.empty(); }));
  const std::string ack = relay.log[0].packet;
  ASSERT_EQ(chunkTypes(ack), std::vector<int>{io::sctp::kInitAck});
  EXPECT_EQ(packetTag(ack), kPeerTag);
  io::SctpInitInfo info;
  plat::MBuf cookie;
  ASSERT_TRUE(
      io::parseInitAckChunk(io::SctpChunkView{static_cast<uint32_t>(ack.size() - 12),
                                              reinterpret_cast<const uint8_t*>(ack.data()) + 12},
                            info, cookie));
  ASSERT_EQ(cookie.size(), io::sctp::kStateCookieLen);
  EXPECT_EQ(info.initiateTag, assoc->myTag());

  // Another association's cookie: made with its own key.
  iotest::SctpRelay other;
  io::SctpConnector otherConnector(other.switchFor(0));
  iotest::ConnectRecorder otherRec;
  otherConnector.connect(&otherRec);
  pump([&] { return !other.log.empty(); });
  uint8_t buf[1500];
  io::SctpPacketWriter w(buf, 1500);
  w.writeCommonHeader(io::sctp::kPort, io::sctp::kPort, 0);
  w.writeInitChunk(kPeerTag, 100000, 1, 1, 77, 0);
  other.inject(0, std::string(reinterpret_cast<const char*>(buf), size_t(w.length())));
  pump([&] { return other.log.size() >= 2; });
  ASSERT_GE(other.log.size(), 2u);
  const std::string otherAck = other.log[1].packet;
  const std::string otherCookie = otherAck.substr(otherAck.size() - 76);

  std::vector<std::string> bad;
  std::string tampered(reinterpret_cast<const char*>(cookie.data()), 76);
  tampered[20] ^= 1;
  bad.push_back(tampered);
  bad.push_back(otherCookie);
  bad.push_back(std::string(reinterpret_cast<const char*>(cookie.data()), 75));
  relay.log.clear();
  for (const std::string& c : bad)
    inject([&](io::SctpPacketWriter& pw) {
      pw.writeCookieEchoChunk(reinterpret_cast<const uint8_t*>(c.data()), uint32_t(c.size()));
    });
  // The right cookie under another packet tag is refused too.
  inject([&](io::SctpPacketWriter& pw) { pw.writeCookieEchoChunk(cookie.data(), 76); }, 12345);
  pump(nullptr, 100);
  for (const auto& s : relay.log) EXPECT_FALSE(hasChunk(s.packet, io::sctp::kCookieAck));
  EXPECT_EQ(assoc->state(), io::SctpIo::kCookieWait);

  // The cookie as made opens the association.
  inject([&](io::SctpPacketWriter& pw) { pw.writeCookieEchoChunk(cookie.data(), 76); });
  ASSERT_TRUE(pump([&] { return rec.io != nullptr; }));
  EXPECT_EQ(assoc->peerTag(), kPeerTag);
  // The peer's first TSN is expected next.
  assoc->setHandler(&handler, true);
  inject([&](io::SctpPacketWriter& pw) { data(pw, 77, "x", 0); });
  ASSERT_TRUE(pump([&] { return handler.received == "x"; }));
  // A duplicate echo is answered again and changes nothing.
  relay.log.clear();
  inject([&](io::SctpPacketWriter& pw) { pw.writeCookieEchoChunk(cookie.data(), 76); });
  pump(nullptr, 100);
  EXPECT_EQ(countChunks(0, io::sctp::kCookieAck), 1);
  EXPECT_EQ(assoc->state(), io::SctpIo::kEstablished);
}

TEST_F(ScriptedPeer, ShutdownBeforeTheHandOverFailsTheAttempt) {
  begin();
  ASSERT_TRUE(pump([&] { return !relay.log.empty(); }));
  const uint8_t cookie[4] = {1, 2, 3, 4};
  inject([&](io::SctpPacketWriter& w) { w.writeInitAckChunk(kPeerTag, 5000, 1, 1, 0, cookie, 4); });
  ASSERT_TRUE(pump([&] { return rec.events.size() == 1; }));
  EXPECT_EQ(rec.events[0], "progress");
  // Established by the COOKIE ACK, and shut down in the same packet before
  // the connector heard of it.
  inject([&](io::SctpPacketWriter& w) {
    w.writeCookieAckChunk();
    w.writeShutdownChunk(0xffffffff);
  });
  ASSERT_TRUE(pump([&] { return rec.events.size() == 2; }));
  EXPECT_EQ(rec.events[1], "failed");
  EXPECT_EQ(rec.error, "Received SHUTDOWN during establishment");
  EXPECT_EQ(rec.errorNumber, ECONNRESET);
  pump(nullptr);
  EXPECT_EQ(io::SctpIo::liveCount(), 0);
}

TEST_F(ScriptedPeer, HeartbeatsAreEchoedAndTheTraceIndents) {
  iotest::LogCapture log;
  const int before = io::sctpLoggingParam();
  io::sctpLoggingParam().set(3, plat::kPriorityPolicy);
  ASSERT_NO_FATAL_FAILURE(open());
  const uint8_t info[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  inject([&](io::SctpPacketWriter& w) { w.writeHeartbeatChunk(info, 10); });
  pump(nullptr, 100);
  ASSERT_EQ(relay.log.size(), 1u);
  const std::string& ack = relay.log[0].packet;
  EXPECT_EQ(chunkTypes(ack), std::vector<int>{io::sctp::kHeartbeatAck});
  EXPECT_EQ(packetTag(ack), kPeerTag);
  EXPECT_EQ(ack.substr(20, 10), std::string(reinterpret_cast<const char*>(info), 10));
  io::sctpLoggingParam().unset(plat::kPriorityPolicy);
  EXPECT_EQ(static_cast<int>(io::sctpLoggingParam()), before);

  // Lines inside a packet are indented under its opening line.
  char self[32];
  std::snprintf(self, sizeof(self), "[%p] ", static_cast<void*>(assoc));
  const std::string prefix = std::string("SctpDebug: ") + self;
  std::vector<std::string> mine;
  for (const std::string& l : log.lines())
    if (l.rfind(prefix, 0) == 0) mine.push_back(l.substr(prefix.size()));
  const std::vector<std::string> want = {
      "=> Received packet[9899->9899," + std::to_string(assoc->myTag()) + "]",
      "   Processing packet for association, state=ESTABLISHED",
      "   -> Received HEARTBEAT",
      "      Sending HEARTBEAT ACK packet -> " + std::to_string(kPeerTag) + ": 32 bytes",
      "   <- (end of HEARTBEAT)",
      "<= (end of packet)",
  };
  auto it = std::search(mine.begin(), mine.end(), want.begin(), want.end());
  EXPECT_NE(it, mine.end()) << ::testing::PrintToString(mine);
}

TEST_F(ScriptedPeer, InvalidInitAckIsIgnoredAndTheInitRetried) {
  begin();
  ASSERT_TRUE(pump([&] { return !relay.log.empty(); }));
  // a_rwnd below 100: not an INIT ACK this side takes.
  const uint8_t cookie[4] = {1, 2, 3, 4};
  inject([&](io::SctpPacketWriter& w) { w.writeInitAckChunk(kPeerTag, 99, 1, 1, 0, cookie, 4); });
  ASSERT_TRUE(pump([&] { return relay.log.size() >= 2; }));
  EXPECT_TRUE(hasChunk(relay.log[1].packet, io::sctp::kInit)) << "the INIT goes again";
  EXPECT_EQ(elapsedMs(), 500);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(assoc->state(), io::SctpIo::kCookieWait);
}

}  // namespace
