// Two associations carrying bytes over an impaired path, and the streams'
// handling of DATA and SACK chunks a peer could forge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "FakeIo.h"
#include "IoTestLoop.h"
#include "SctpRelay.h"
#include "io/SctpIo.h"
#include "io/SctpPacket.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using iotest::chunkTypes;
using iotest::pattern;

struct Transfer : iotest::SctpRelayFixture {
  // Opens a pair; a and b are the two ends.
  void open(bool probe = false) {
    ca = std::make_unique<io::SctpConnector>(relay.switchFor(0));
    cb = std::make_unique<io::SctpConnector>(relay.switchFor(1));
    ca->association()->setProbeCapable(probe);
    cb->association()->setProbeCapable(probe);
    ca->connect(&ra);
    cb->connect(&rb);
    ASSERT_TRUE(pump([&] { return ra.io && rb.io; }));
    a = static_cast<io::SctpIo*>(ra.io);
    b = static_cast<io::SctpIo*>(rb.io);
    a->setHandler(&ha, true);
    b->setHandler(&hb, true);
  }

  // A packet from the peer of `to`, with that side's own tag.
  std::string packet(io::SctpIo* to, const std::function<void(io::SctpPacketWriter&)>& fill) {
    uint8_t buf[1500];
    io::SctpPacketWriter w(buf, 1500);
    w.writeCommonHeader(to->peerPort(), to->localPort(), to->myTag());
    fill(w);
    return std::string(reinterpret_cast<const char*>(w.data()), static_cast<size_t>(w.length()));
  }

  // The gap blocks of the last SACK side sent, as TSN ranges.
  io::TsnRangeSet lastSackGaps(int side, uint32_t& cum) {
    io::TsnRangeSet gaps;
    for (auto it = relay.log.rbegin(); it != relay.log.rend(); ++it) {
      if (it->from != side) continue;
      bool found = false;
      io::walkSctpChunks(static_cast<int32_t>(it->packet.size()),
                         reinterpret_cast<const uint8_t*>(it->packet.data()),
                         [&](const io::SctpChunkView& c) {
                           uint32_t rwnd;
                           if (c.type() == io::sctp::kSack)
                             found = io::parseSackChunk(c, cum, rwnd, gaps);
                           return true;
                         });
      if (found) return gaps;
    }
    return gaps;
  }

  std::unique_ptr<io::SctpConnector> ca, cb;
  iotest::ConnectRecorder ra, rb;
  io::test::RecordingHandler ha, hb;
  io::SctpIo* a = nullptr;
  io::SctpIo* b = nullptr;
};

struct PathCase {
  const char* name;
  iotest::SctpRelay::Impairment path;
  size_t bytes;
};

TEST_F(Transfer, EveryByteArrivesOnceAndInOrderOverImpairedPaths) {
  auto path = [](double mbit, int delayMs) {
    iotest::SctpRelay::Impairment p;
    p.rate = mbit * 1e6 / 8;
    p.delayMs = delayMs;
    return p;
  };
  std::vector<PathCase> cases;
  cases.push_back({"clean 20 Mbit/s 10 ms", path(20, 10), 400000});
  {
    auto p = path(50, 20);
    p.loss = 0.02, p.reorder = 0.05, p.duplicate = 0.05, p.seed = 7;
    cases.push_back({"2% loss, reordering, duplicates", p, 400000});
  }
  {
    auto p = path(20, 15);
    p.burstStart = 0.01, p.burstEnd = 0.3, p.seed = 3;
    cases.push_back({"burst loss", p, 300000});
  }
  {
    auto p = path(10, 20);
    p.loss = 0.10, p.seed = 11;
    cases.push_back({"10% loss", p, 200000});
  }
  {
    auto p = path(5, 5);
    p.queueBytes = 8000, p.seed = 5;
    cases.push_back({"shallow queue overflows", p, 200000});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::SctpIo::abandonAll();
    relay.log.clear();
    relay.impair(c.path);
    ra = iotest::ConnectRecorder(), rb = iotest::ConnectRecorder();
    ha = io::test::RecordingHandler(), hb = io::test::RecordingHandler();
    open();
    ASSERT_NE(a, nullptr);
    // Both ways at once, so SACKs ride in DATA packets too.
    const std::string ab = pattern(c.bytes, 1), ba = pattern(c.bytes / 4, 2);
    a->out().writeBytes(ab.data(), static_cast<int32_t>(ab.size()));
    a->out().flush();
    b->out().writeBytes(ba.data(), static_cast<int32_t>(ba.size()));
    b->out().flush();
    ASSERT_TRUE(pump([&] {
      return hb.received.size() >= ab.size() && ha.received.size() >= ba.size();
    })) << hb.received.size()
        << " of " << ab.size();
    EXPECT_TRUE(hb.received == ab);
    EXPECT_TRUE(ha.received == ba);
    // All acknowledged in the end, nothing left over on either side.
    ASSERT_TRUE(pump(
        [&] { return a->outStream().queuedChunks() == 0 && b->outStream().queuedChunks() == 0; }));
    EXPECT_EQ(a->outStream().bytesIn(io::SctpOutStream::kInFlight), 0u);
    EXPECT_EQ(b->inStream().queuedSlots(), 0u);
    EXPECT_EQ(b->inStream().allowance(), io::SctpInStream::kWindow);
    a->shutdown(false, false);
    b->shutdown(false, false);
    pump(nullptr, 10000);
  }
}

// The first TSN of DATA chunks in a packet, or none.
bool firstDataTsn(const std::string& pk, uint32_t& tsn) {
  bool found = false;
  io::walkSctpChunks(static_cast<int32_t>(pk.size()), reinterpret_cast<const uint8_t*>(pk.data()),
                     [&](const io::SctpChunkView& c) {
                       if (c.type() != io::sctp::kData || c.length < 8) return true;
                       tsn = uint32_t(c.data[4]) << 24 | uint32_t(c.data[5]) << 16 |
                             uint32_t(c.data[6]) << 8 | c.data[7];
                       found = true;
                       return false;
                     });
  return found;
}

TEST_F(Transfer, LossesAreRepairedByFastRetransmitNotTheTimer) {
  // How many times the 30th DATA packet's chunk is lost: once, and also
  // each of its retransmissions up to the fifth sending.
  for (int losses : {1, 5}) {
    SCOPED_TRACE(losses);
    io::SctpIo::abandonAll();
    relay.drop = nullptr;
    ra = iotest::ConnectRecorder(), rb = iotest::ConnectRecorder();
    hb = io::test::RecordingHandler();
    iotest::SctpRelay::Impairment p;
    p.rate = 100e6 / 8, p.delayMs = 20;
    relay.impair(p);
    open();
    int data = 0;
    uint32_t victim = 0;
    int dropped = 0;
    relay.drop = [&](int from, const std::string& pk) {
      uint32_t tsn = 0;
      if (from != 0 || !firstDataTsn(pk, tsn)) return false;
      if (++data == 30) victim = tsn;
      if (data < 30 || tsn != victim || dropped >= losses) return false;
      ++dropped;
      return true;
    };
    // Enough that new data follows each retransmission: a later chunk's
    // acknowledgement is what shows the retransmission lost.
    const std::string bytes = pattern(3000000, 4);
    const int64_t t0 = elapsedMs();
    size_t written = 0;
    ASSERT_TRUE(pump([&] {
      // The stream takes 1 MiB of unsent bytes at most.
      while (written < bytes.size() && a->out().space() >= 65536) {
        const size_t n = std::min<size_t>(65536, bytes.size() - written);
        a->out().writeBytes(bytes.data() + written, static_cast<int32_t>(n));
        a->out().flush();
        written += n;
      }
      return hb.received.size() >= bytes.size();
    }));
    EXPECT_TRUE(hb.received == bytes);
    EXPECT_EQ(dropped, losses);
    // Well under the 1 s minimum retransmission timeout: a lost
    // retransmission is found like the first loss.
    EXPECT_LT(elapsedMs() - t0, 900);
    EXPECT_EQ(a->errorCount(), 0u);
    ASSERT_TRUE(pump([&] { return a->outStream().queuedChunks() == 0; }));
    EXPECT_GE(a->outStream().retransmittedChunks(), 1u);
    // The samples brought the RTO to its floor; a new path starts afresh.
    EXPECT_EQ(a->outStream().rto().rto(), 1000);
    a->outStream().resetRto();
    EXPECT_EQ(a->outStream().rto().rto(), 3000);
  }
}

TEST_F(Transfer, ChunksAheadOfAGapWaitAndGapBlocksReportThem) {
  open();
  const uint32_t n = b->inStream().nextTsn();
  auto data = [&](uint32_t tsn, uint16_t ssn, size_t len) {
    const std::string body = pattern(len, static_cast<int>(tsn));
    return packet(b, [&](io::SctpPacketWriter& w) {
      w.writeDataChunk(false, tsn, 0, ssn, reinterpret_cast<const uint8_t*>(body.data()),
                       static_cast<uint32_t>(len));
    });
  };
  const uint32_t full = io::SctpDataChunk::kMaxPayload;
  // n+2 alone: no placeholder for n+1, costs 1500 - L.
  relay.inject(1, data(n + 2, 2, 100));
  pump(nullptr, 1000);
  EXPECT_EQ(b->inStream().queuedSlots(), 1u);
  EXPECT_EQ(b->inStream().allowance(), io::SctpInStream::kWindow - (full - 100));
  uint32_t cum = 0;
  io::TsnRangeSet gaps = lastSackGaps(1, cum);
  EXPECT_EQ(cum, n - 1);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0], (io::TsnRange{n + 2, n + 3}));
  // n+5 adds placeholders n+3 and n+4; n+1 goes in front.
  relay.inject(1, data(n + 5, 5, 200));
  relay.inject(1, data(n + 1, 1, 300));
  pump(nullptr, 1000);
  EXPECT_EQ(b->inStream().queuedSlots(), 5u);
  gaps = lastSackGaps(1, cum);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0], (io::TsnRange{n + 1, n + 3}));
  EXPECT_EQ(gaps[1], (io::TsnRange{n + 5, n + 6}));
  // A duplicate of a queued chunk is not taken twice.
  relay.inject(1, data(n + 1, 1, 300));
  // n arrives: n..n+2 are delivered, the placeholder at n+3 is dropped.
  relay.inject(1, data(n, 0, 400));
  pump(nullptr, 1000);
  EXPECT_EQ(b->inStream().nextTsn(), n + 3);
  EXPECT_EQ(b->inStream().queuedSlots(), 2u);
  EXPECT_EQ(hb.received,
            pattern(400, int(n)) + pattern(300, int(n + 1)) + pattern(100, int(n + 2)));
  gaps = lastSackGaps(1, cum);
  EXPECT_EQ(cum, n + 2);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0], (io::TsnRange{n + 5, n + 6}));
  // The rest fills in.
  relay.inject(1, data(n + 4, 4, 10));
  relay.inject(1, data(n + 3, 3, 20));
  pump(nullptr, 1000);
  EXPECT_EQ(b->inStream().nextTsn(), n + 6);
  EXPECT_EQ(b->inStream().queuedSlots(), 0u);
  EXPECT_EQ(b->inStream().allowance(), io::SctpInStream::kWindow);
  EXPECT_EQ(hb.received.size(), 1030u);
}

TEST_F(Transfer, ReassemblyMemoryIsBounded) {
  open();
  const uint32_t n = b->inStream().nextTsn();
  const uint8_t one = 'x';
  // Tiny chunks far apart: each costs nearly a whole slot of allowance plus
  // placeholders, so the queue stops well short of the peer's wishes.
  for (uint32_t i = 1; i < 40000; i += 7)
    relay.inject(1, packet(b, [&](io::SctpPacketWriter& w) {
                   w.writeDataChunk(false, n + i, 0, 0, &one, 1);
                 }));
  pump(nullptr, 1000);
  EXPECT_LE(uint64_t(b->inStream().queuedSlots()) * io::SctpDataChunk::kMaxPayload,
            uint64_t(io::SctpInStream::kWindow) + io::SctpDataChunk::kMaxPayload);
  EXPECT_GT(b->inStream().queuedSlots(), 1000u);
  // A chunk 65536 TSNs beyond the first slot is dropped.
  const uint32_t before = b->inStream().queuedSlots();
  relay.inject(1, packet(b, [&](io::SctpPacketWriter& w) {
                 w.writeDataChunk(false, n + 1 + 65536, 0, 0, &one, 1);
               }));
  pump(nullptr, 1000);
  EXPECT_EQ(b->inStream().queuedSlots(), before);
  // An oversized DATA chunk is ignored, not copied.
  std::string raw = packet(b, [](io::SctpPacketWriter&) {});
  const uint32_t len = 16 + 2000;
  const uint8_t head[16] = {io::sctp::kData,
                            3,
                            uint8_t(len >> 8),
                            uint8_t(len),
                            uint8_t(n >> 24),
                            uint8_t(n >> 16),
                            uint8_t(n >> 8),
                            uint8_t(n),
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0};
  raw.append(reinterpret_cast<const char*>(head), 16);
  raw.append(2000, 'y');
  relay.inject(1, raw);
  pump(nullptr, 1000);
  EXPECT_EQ(b->inStream().nextTsn(), n);
  EXPECT_TRUE(hb.received.empty());
}

TEST_F(Transfer, AWindowFullOfChunksAheadOfAGapStillTakesTheChunkThatFillsIt) {
  open();
  const uint32_t n = b->inStream().nextTsn();
  const std::string body = pattern(1400, 1);
  auto data = [&](uint32_t tsn) {
    return packet(b, [&](io::SctpPacketWriter& w) {
      w.writeDataChunk(false, tsn, 0, static_cast<uint16_t>(tsn - n),
                       reinterpret_cast<const uint8_t*>(body.data()), 1400);
    });
  };
  // Everything after n until the window refuses more.
  uint32_t t = n + 1;
  for (; t < n + 7000; ++t) relay.inject(1, data(t));
  pump(nullptr, 1000);
  const uint32_t queued = b->inStream().queuedSlots();
  EXPECT_LT(queued, 6999u);
  EXPECT_LT(b->inStream().window(), 2 * io::SctpDataChunk::kMaxPayload);
  // The gap's chunk is taken and the whole queue drains behind it.
  relay.inject(1, data(n));
  pump(nullptr, 1000);
  EXPECT_EQ(b->inStream().nextTsn(), n + 1 + queued);
  EXPECT_EQ(b->inStream().queuedSlots(), 0u);
  EXPECT_EQ(hb.received.size(), size_t(queued + 1) * 1400);
}

TEST_F(Transfer, ForgedSacksFreeNothingUnsentAndKeepNothing) {
  open();
  // Hold A's data so that nothing gets acknowledged by B.
  relay.drop = [&](int from, const std::string&) { return from == 0; };
  const std::string bytes = pattern(60000, 9);
  a->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  a->out().flush();
  io::SctpOutStream& out = a->outStream();
  const uint32_t cum = out.cumTsnAck();
  const uint32_t sent = out.nextTsnToSend();
  ASSERT_TRUE(io::tsnLess(cum, sent));
  const uint32_t queued = out.queuedChunks();
  const uint32_t inFlight = out.bytesIn(io::SctpOutStream::kInFlight);
  auto sack = [&](uint32_t c, std::vector<std::pair<uint16_t, uint16_t>> blocks) {
    io::TsnRangeSet g;
    for (auto [s, e] : blocks) g.append(c + s, c + e + 1);
    relay.inject(
        0, packet(a, [&](io::SctpPacketWriter& w) { w.writeSackChunk(c, 1 << 20, g, g.size()); }));
    pump(nullptr, 0);
  };
  // Acknowledging far beyond what was sent: ignored whole.
  sack(sent + 100, {});
  sack(sent, {});
  EXPECT_EQ(out.cumTsnAck(), cum);
  EXPECT_EQ(out.queuedChunks(), queued);
  // Gap blocks reaching past the sent TSNs only count up to them.
  sack(cum, {{1, 1}, {3, 60000}});
  EXPECT_EQ(out.queuedChunks(), queued);
  EXPECT_EQ(out.bytesIn(io::SctpOutStream::kUnsent) + out.bytesIn(io::SctpOutStream::kInFlight) +
                out.bytesIn(io::SctpOutStream::kGapAcked) +
                out.bytesIn(io::SctpOutStream::kRtxable),
            uint32_t(bytes.size()));
  EXPECT_LE(out.bytesIn(io::SctpOutStream::kGapAcked), inFlight);
  // An old cumulative ack is ignored; a withdrawn gap report puts the
  // chunks back in flight.
  sack(cum - 5, {});
  sack(cum, {});
  EXPECT_EQ(out.bytesIn(io::SctpOutStream::kGapAcked), 0u);
  // The real SACKs still work afterwards.
  relay.drop = nullptr;
  ASSERT_TRUE(pump([&] { return hb.received.size() >= bytes.size(); }));
  EXPECT_TRUE(hb.received == bytes);
}

std::string saved(io::SctpIo& assoc) {
  rdr::MemOutStream out;
  assoc.save(out);
  return std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
}

TEST_F(Transfer, ASavedAssociationRestoresToTheSameStateAndCorruptFormsAreRefused) {
  iotest::SctpRelay::Impairment p;
  p.rate = 10e6 / 8, p.delayMs = 20, p.loss = 0.05, p.seed = 4;
  relay.impair(p);
  open();
  // Mid-transfer both ways: chunks in flight, gaps, queued reassembly,
  // unread bytes and a partly filled write window.
  const std::string ab = pattern(200000, 7), ba = pattern(50000, 8);
  a->out().writeBytes(ab.data(), static_cast<int32_t>(ab.size()));
  a->out().flush();
  b->out().writeBytes(ba.data(), static_cast<int32_t>(ba.size()));
  b->out().flush();
  b->setHandler(nullptr, false);
  pump(nullptr, 150);
  a->out().writeBytes("tail", 4);
  for (io::SctpIo* side : {a, b}) {
    // Restored without a switch: abandoning it sends nothing. The model's
    // forms round their doubles, so the forms are compared by what they
    // hold; a restored copy is saved and restored once more.
    std::string forms[3] = {saved(*side)};
    for (int i = 1; i < 3; ++i) {
      io::SctpIo& copy = *new io::SctpIo(1, 2);
      rdr::MemInStream in(forms[i - 1].data(), static_cast<int32_t>(forms[i - 1].size()));
      copy.restore(in);
      EXPECT_EQ(in.nUnread(), 0);
      EXPECT_EQ(copy.state(), side->state());
      EXPECT_EQ(copy.outStream().bytesIn(io::SctpOutStream::kInFlight),
                side->outStream().bytesIn(io::SctpOutStream::kInFlight));
      EXPECT_EQ(copy.outStream().queuedChunks(), side->outStream().queuedChunks());
      EXPECT_EQ(copy.outStream().unflushedBytes(), side->outStream().unflushedBytes());
      EXPECT_EQ(copy.outStream().length(), side->outStream().length());
      EXPECT_EQ(copy.inStream().nextTsn(), side->inStream().nextTsn());
      EXPECT_EQ(copy.inStream().window(), side->inStream().window());
      EXPECT_EQ(copy.inStream().queuedSlots(), side->inStream().queuedSlots());
      EXPECT_EQ(copy.inStream().queuedTsns().ranges(), side->inStream().queuedTsns().ranges());
      forms[i] = saved(copy);
      copy.abandon();
    }
  }
  // The write window's stored length is the stream's own (16384), the
  // last field before the window; anything else is refused, as is a form
  // that ends early.
  const std::string good = saved(*a);
  std::string bad = good;
  bad[bad.size() - 16384 - 1] = 1;
  for (const std::string& form : {bad, good.substr(0, good.size() / 2)}) {
    io::SctpIo& copy = *new io::SctpIo(1, 2);
    rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
    EXPECT_THROW(copy.restore(in), plat::Exception);
    copy.abandon();
  }
}

TEST_F(Transfer, AQueuedHeartbeatRidesInTheNextDataPacket) {
  open();
  // Idle for 30 s: the HEARTBEAT is queued for a second.
  ASSERT_TRUE(pump([&] { return a->heartbeatPhase() == 3; }));
  const size_t before = relay.log.size();
  const std::string bytes = pattern(300, 6);
  a->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  a->out().flush();
  ASSERT_TRUE(pump([&] { return hb.received.size() == bytes.size(); }));
  ASSERT_GT(relay.log.size(), before);
  const std::vector<int> first = chunkTypes(relay.log[before].packet);
  EXPECT_EQ(first, (std::vector<int>{io::sctp::kHeartbeat, io::sctp::kData}));
  // Answered like one sent alone: back to idle, no error counted.
  ASSERT_TRUE(pump([&] { return a->heartbeatPhase() == 2; }));
  EXPECT_EQ(countChunks(0, io::sctp::kHeartbeat), 1);
  EXPECT_EQ(a->errorCount(), 0u);
}

TEST_F(Transfer, IdleAssociationsExchangeHeartbeatsAndASilentPeerIsDeclaredDead) {
  open();
  // Idle: a HEARTBEAT after 30 s plus the 1 s queueing, answered.
  const int64_t t0 = elapsedMs();
  ASSERT_TRUE(pump([&] { return countChunks(1, io::sctp::kHeartbeatAck) >= 1; }));
  EXPECT_EQ(elapsedMs() - t0, 31000);
  pump([&] { return false; }, 10);
  EXPECT_EQ(a->heartbeatPhase(), 2u);
  EXPECT_EQ(a->errorCount(), 0u);
  // The peer falls silent: ten unanswered HEARTBEATs are forgiven, the
  // eleventh time-out ends the association. Each wait is 1 s plus 1.5 RTO,
  // the RTO doubling to its 60 s ceiling, after the 30 s idle time.
  relay.drop = [](int from, const std::string&) { return from == 1; };
  const int64_t t1 = elapsedMs();
  const int hbBefore = countChunks(0, io::sctp::kHeartbeat);
  ASSERT_TRUE(pump([&] { return ha.shutdowns == 1 || a->error(); }, 3600000));
  const int64_t took = elapsedMs() - t1;
  EXPECT_EQ(countChunks(0, io::sctp::kHeartbeat) - hbBefore, 11);
  int64_t bound = 30000 + 31000;
  for (int i = 0, rto = 1000; i < 11; ++i, rto = std::min(rto * 2, 60000))
    bound += 1000 + rto * 3 / 2;
  EXPECT_LE(took, bound);
  EXPECT_GT(took, 300000);
  ASSERT_NE(a->error(), nullptr);
  auto* se = dynamic_cast<const plat::SystemException*>(a->error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->err(), ETIMEDOUT);
}

TEST_F(Transfer, OrderlyShutdownDeliversEverythingFirstFromEitherSide) {
  for (int first = 0; first < 2; ++first) {
    SCOPED_TRACE(first);
    io::SctpIo::abandonAll();
    relay.log.clear();
    iotest::SctpRelay::Impairment path;
    path.rate = 20e6 / 8, path.delayMs = 10, path.loss = first ? 0.05 : 0, path.seed = 4;
    relay.impair(path);
    ra = iotest::ConnectRecorder(), rb = iotest::ConnectRecorder();
    ha = io::test::RecordingHandler(), hb = io::test::RecordingHandler();
    open();
    io::SctpIo* x = first ? b : a;  // shuts down first
    io::SctpIo* y = first ? a : b;
    io::test::RecordingHandler& hx = first ? hb : ha;
    io::test::RecordingHandler& hy = first ? ha : hb;
    const int sx = first, sy = 1 - first;
    std::string yErr;
    hy.onReadable = [&](io::Io* io) {
      try {
        io::test::readAvailable(io, hy.received);
      } catch (rdr::BlockException&) {
        throw;
      } catch (plat::Exception& e) {
        yErr = e.msg();
      }
    };
    const std::string bytes = pattern(150000, 6);
    x->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Shut down with the last bytes still in the write window.
    x->shutdown(true, true);
    ASSERT_TRUE(pump([&] { return !yErr.empty(); }));
    EXPECT_TRUE(hy.received == bytes);
    EXPECT_EQ(yErr, "End of in-memory IO stream");
    // The peer got the SHUTDOWN and answers only when its user shuts down.
    EXPECT_EQ(y->state(), io::SctpIo::kShutdownReceived);
    EXPECT_EQ(countChunks(sy, io::sctp::kShutdownAck), 0);
    EXPECT_EQ(hx.shutdowns, 0);
    y->shutdown(true, true);
    ASSERT_TRUE(pump([&] { return hx.shutdowns == 1 && hy.shutdowns == 1; }));
    pump(nullptr, 10000);
    EXPECT_EQ(io::SctpIo::liveCount(), 0);
    EXPECT_GE(countChunks(sx, io::sctp::kShutdown), 1);
    EXPECT_GE(countChunks(sy, io::sctp::kShutdownAck), 1);
    EXPECT_GE(countChunks(sx, io::sctp::kShutdownComplete), 1);
    EXPECT_EQ(countChunks(0, io::sctp::kAbort) + countChunks(1, io::sctp::kAbort), 0);
  }
}

TEST_F(Transfer, ShutdownGivesUpOnUnsentDataThenAbortsWhenThePeerIsGone) {
  open();
  relay.drop = [](int from, const std::string&) { return from == 1; };
  const std::string bytes = pattern(200000, 8);
  a->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  a->out().flush();
  a->shutdown(true, true);
  ASSERT_TRUE(pump([&] { return ha.shutdowns == 1; }));
  // The guard dropped what had not gone; with the rest never acknowledged
  // no SHUTDOWN could follow, and the second expiry aborted.
  EXPECT_EQ(countChunks(0, io::sctp::kShutdown), 0);
  EXPECT_EQ(countChunks(0, io::sctp::kAbort), 1);
  EXPECT_LT(elapsedMs(), 30000);
}

TEST_F(Transfer, ProbingFindsAPathMtuBelowTheConfiguredMaximum) {
  iotest::SctpRelay::Impairment path;
  path.rate = 20e6 / 8, path.delayMs = 10, path.mtu = 1300;
  relay.impair(path);
  open(true);
  // The 500-byte INITs passed; probes of 1500 fail, 1000 passes, and the
  // search narrows down below 1300.
  ASSERT_TRUE(pump([&] { return a->heartbeatPhase() == 2 && b->heartbeatPhase() == 2; }, 120000));
  for (io::SctpIo* s : {a, b}) {
    EXPECT_TRUE(s->mtu().verified);
    EXPECT_LE(s->minMtu(), 1300);
    EXPECT_GT(s->minMtu(), 1300 - io::MtuModel::kMinStep);
    EXPECT_LT(s->mtu().maxMtu - s->minMtu(), io::MtuModel::kMinStep);
  }
  // Data then goes in packets of the MTU found, and all of it arrives.
  const size_t before = relay.log.size();
  const std::string bytes = pattern(100000, 12);
  a->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  a->out().flush();
  ASSERT_TRUE(pump([&] { return hb.received.size() >= bytes.size(); }));
  EXPECT_TRUE(hb.received == bytes);
  size_t largest = 0;
  for (size_t i = before; i < relay.log.size(); ++i)
    if (relay.log[i].from == 0) largest = std::max(largest, relay.log[i].packet.size());
  EXPECT_EQ(largest, size_t(a->minMtu()));
}

TEST_F(Transfer, UnprobedPathsUseTheFallbackMtuAndSendNoProbes) {
  open(false);
  pump([] { return false; }, 5000);
  EXPECT_EQ(a->minMtu(), 1200);
  EXPECT_EQ(b->minMtu(), 1200);
  EXPECT_EQ(countChunks(0, io::sctp::kHeartbeat) + countChunks(1, io::sctp::kHeartbeat), 0);
  EXPECT_EQ(countChunks(0, io::sctp::kPad) + countChunks(1, io::sctp::kPad), 0);
}

TEST(SctpMtuModel, SearchNarrowsToThePathAndSettingsClamp) {
  // The course of a search on a path carrying up to 1400 bytes.
  io::MtuModel m;
  m.init(0, true);
  EXPECT_EQ(m.minMtu, 500);
  EXPECT_EQ(m.maxMtu, 1500);
  m.probeSucceeded(500);
  std::vector<int> probes;
  for (int p; (p = m.nextProbeSize()) > 0;) {
    probes.push_back(p);
    if (p <= 1400)
      m.probeSucceeded(p);
    else
      m.probeFailed(p, false);
  }
  EXPECT_EQ(probes, (std::vector<int>{1500, 1500, 1000, 1248, 1372, 1436, 1436, 1404, 1404}));
  EXPECT_EQ(m.minMtu, 1372);
  EXPECT_EQ(m.maxMtu, 1403);
  // A reported path MTU caps both ends.
  m = io::MtuModel();
  m.init(1302, true);
  EXPECT_EQ(m.maxMtu, 1300);
  EXPECT_EQ(m.minMtu, 500);
  // Settings out of order.
  struct Case {
    int min, max, fallback;
    bool probe;
    int wantMin, wantMax;
  } cases[] = {{1000, 800, 1200, true, 800, 800},
               {1000, 800, 1200, false, 1000, 1000},
               {500, 1400, 1500, false, 1400, 1400},
               {500, 1500, 1200, false, 1200, 1200}};
  for (const auto& c : cases) {
    io::MtuModel::minParam().setInt(c.min, plat::kPriorityPreference);
    io::MtuModel::maxParam().setInt(c.max, plat::kPriorityPreference);
    io::MtuModel::fallbackParam().setInt(c.fallback, plat::kPriorityPreference);
    io::MtuModel k;
    k.init(0, c.probe);
    EXPECT_EQ(k.minMtu, c.wantMin) << c.min << " " << c.max << " " << c.fallback << " " << c.probe;
    EXPECT_EQ(k.maxMtu, c.wantMax);
  }
  io::MtuModel::minParam().setInt(500, plat::kPriorityPreference);
  io::MtuModel::maxParam().setInt(1500, plat::kPriorityPreference);
  io::MtuModel::fallbackParam().setInt(1200, plat::kPriorityPreference);
}

TEST_F(Transfer, AnAbortEndsThePeerWithItsReason) {
  open();
  std::string bErr;
  hb.onReadable = [&](io::Io* io) {
    try {
      io::test::readAvailable(io, hb.received);
    } catch (rdr::BlockException&) {
      throw;
    } catch (plat::Exception& e) {
      bErr = e.msg();
      throw;
    }
  };
  a->abandon();
  ASSERT_TRUE(pump([&] { return hb.shutdowns == 1; }));
  EXPECT_EQ(bErr.rfind("Connection aborted by peer (User Initiated Abort", 0), 0u) << bErr;
}

}  // namespace
