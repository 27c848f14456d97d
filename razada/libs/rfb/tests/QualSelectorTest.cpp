#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/Decoder.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"
#include "rfb/QualSelector.h"

namespace {

using rfb::PixelFormat;
using rfb::QualSelector;
using rfbtest::Bytes;
using rfbtest::ClientFixture;
using Lines = std::vector<std::string>;

// Reads the client's messages back as short lines of text.
class MsgReader {
 public:
  explicit MsgReader(const std::vector<uint8_t>& data) : d_(data) {}
  bool more() const { return p_ < d_.size(); }
  uint32_t u8() { return at(p_++); }
  uint32_t u16() { return (u8() << 8) | u8(); }
  uint32_t u32() { return (u16() << 16) | u16(); }
  void skip(size_t n) { p_ += n; }

 private:
  uint32_t at(size_t i) const {
    if (i >= d_.size()) throw std::runtime_error("client message cut short");
    return d_[i];
  }
  std::vector<uint8_t> d_;
  size_t p_ = 0;
};

std::string pfText(const PixelFormat& pf) {
  char text[128] = "";
  pf.print(text);
  return std::string("pf ") + text;
}

std::string messageText(MsgReader& r, int type, bool v3) {
  char buf[96];
  switch (type) {
    case rfb::msgTypeSetPixelFormat: {
      r.skip(3);
      std::vector<uint8_t> raw;
      for (int i = 0; i < 16; i++) raw.push_back(static_cast<uint8_t>(r.u8()));
      rfb::PixelFormat pf;
      rdr::MemInStream in(raw.data(), 16);
      pf.read(in);
      return pfText(pf);
    }
    case rfb::msgTypeSetEncodings: {
      r.skip(1);
      uint32_t n = r.u16();
      std::string s = "enc";
      for (uint32_t i = 0; i < n; i++) s += (i ? "," : " ") + std::to_string(int32_t(r.u32()));
      return s;
    }
    case rfb::msgTypeFramebufferUpdateRequest: {
      uint32_t inc = v3 ? r.u8() : 0;
      uint32_t x = r.u16(), y = r.u16(), w = r.u16(), h = r.u16();
      if (v3) {
        std::snprintf(buf, sizeof buf, "fur %u,%u %ux%u inc%u", x, y, w, h, inc);
      } else {
        inc = r.u8();
        uint32_t second = r.u8();
        std::snprintf(buf, sizeof buf, "fur %u,%u %ux%u inc%u f%u", x, y, w, h, inc, second);
      }
      return buf;
    }
    case rfb::msgTypeSync: {
      uint32_t id = r.u32();
      std::snprintf(buf, sizeof buf, "sync %08x %u", id, r.u8());
      return buf;
    }
    default:
      return "type " + std::to_string(type);
  }
}

Lines decode(const std::vector<uint8_t>& bytes, bool v3) {
  Lines lines;
  if (v3) {
    MsgReader r(bytes);
    while (r.more()) lines.push_back(messageText(r, static_cast<int>(r.u8()), true));
    return lines;
  }
  // Frame-format-4: gather each message's frames first.
  MsgReader frames(bytes);
  std::vector<uint8_t> msg;
  while (frames.more()) {
    uint32_t header = frames.u16();
    for (uint32_t i = 0; i < (header & 0x7FFF); i++)
      msg.push_back(static_cast<uint8_t>(frames.u8()));
    if (!(header & 0x8000)) continue;
    MsgReader r(msg);
    lines.push_back(messageText(r, static_cast<int>(r.u16()), false));
    msg.clear();
  }
  return lines;
}

std::string fur(int w, int h, int inc, int second = -1) {
  char buf[64];
  if (second < 0)
    std::snprintf(buf, sizeof buf, "fur 0,0 %dx%d inc%d", w, h, inc);
  else
    std::snprintf(buf, sizeof buf, "fur 0,0 %dx%d inc%d f%d", w, h, inc, second);
  return buf;
}

const std::string kPfSync = "sync bfc4ac9e 0";
const std::string kRoundTripSync = "sync 20ccd721 0";

struct Selector : ClientFixture {
  std::unique_ptr<QualSelector> sel;
  uint32_t counter = 0;
  bool v3 = false;

  explicit Selector(const char* version, std::vector<int32_t> peerEncodings = {}) {
    connect(version);
    init(std::move(peerEncodings));
  }
  Selector() = default;

  void init(std::vector<int32_t> peerEncodings = {}) {
    v3 = conn->version().major == 3;
    conn->setPeerEncodings(std::move(peerEncodings));
    sel = std::make_unique<QualSelector>(conn.get());
    sel->estimator().setClock(&clock);
    sel->setNativeFormat(PixelFormat::rgb888());
  }

  // SetEncodings of a preferred list as the connection sends it.
  std::string enc(std::vector<int32_t> preferred) {
    std::vector<int32_t> list;
    rfb::Decoder::supportedEncodings(static_cast<int32_t>(preferred.size()), preferred.data(),
                                     list);
    return withPseudo(std::move(list));
  }

  // SetEncodings of Raw with nothing behind it but the pseudo-encodings.
  std::string rawAlone() { return withPseudo({0}); }

  std::string withPseudo(std::vector<int32_t> list) {
    conn->appendPseudoEncodings(list);
    std::string s = "enc";
    for (size_t i = 0; i < list.size(); i++) s += (i ? "," : " ") + std::to_string(list[i]);
    return s;
  }

  // A fresh measurement of exactly kbps: one update that blocked for
  // 965 ms, which with the initial 35 ms fills a one-second window.
  void lineSpeed(int64_t kbps) {
    sel->estimator() = rfb::LineSpeedEstimator();
    sel->estimator().setClock(&clock);
    sel->updateBoundary(false, counter);
    clock.advanceMs(965);
    counter += static_cast<uint32_t>(kbps * 125);
    sel->updateBoundary(true, counter);
  }

  // An update of the server as the session reports it.
  void serverUpdate(uint32_t bytes, int64_t ms) {
    sel->updateBoundary(false, counter);
    clock.advanceMs(ms);
    counter += bytes;
    sel->updateBoundary(true, counter);
    sel->framebufferUpdateEnd();
  }

  // The header of an update has come, as the session reports it.
  void updateStarts() {
    sel->updateBoundary(false, counter);
    sel->framebufferUpdateStart();
  }
  void updateEnds(uint32_t bytes, int64_t ms) {
    clock.advanceMs(ms);
    counter += bytes;
    sel->updateBoundary(true, counter);
    sel->framebufferUpdateEnd();
  }

  Lines sent() { return decode(output(), v3); }
};

TEST(QualSelector, LevelsFollowTheLineSpeedWithStickyThresholds) {
  struct Step {
    int64_t kbps;
    uint32_t level;
    bool encodings;         // a new encoding list goes out
    const PixelFormat* pf;  // a new pixel format goes out
  };
  const PixelFormat* full = &PixelFormat::rgb888();
  const PixelFormat* pal8 = &PixelFormat::pal8();
  struct Case {
    const char* name;
    std::vector<int32_t> peerEncodings;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"server lists JRLE",
       {22, 16},
       {{400, 3, false, nullptr},
        {500, 2, true, full},
        {250, 2, false, nullptr},
        {199, 3, true, pal8},
        {30000, 1, true, full},
        {12000, 1, false, nullptr},
        {11999, 2, true, nullptr}}},
      {"server without JRLE",
       {16},
       {{1999, 3, false, nullptr},
        {2000, 2, false, full},
        {800, 2, false, nullptr},
        {799, 3, false, pal8},
        {30000, 1, true, full}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selector f("RFB 004.001\n", c.peerEncodings);
    bool jrle = c.peerEncodings[0] == 22;
    EXPECT_EQ(f.sent(), (Lines{f.enc({24, 16}), pfText(PixelFormat::pal8())}));
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.kbps);
      f.lineSpeed(s.kbps);
      f.sel->refresh();
      EXPECT_EQ(f.sel->level(), s.level);
      Lines want;
      if (s.encodings) {
        if (s.level == 1) want.push_back(f.enc({24, 15, 5, 16}));
        if (s.level == 2)
          want.push_back(
              f.enc(jrle ? std::vector<int32_t>{22, 24, 16} : std::vector<int32_t>{24, 16}));
        if (s.level == 3) want.push_back(f.enc({24, 16}));
      }
      if (s.pf) want.push_back(pfText(*s.pf));
      EXPECT_EQ(f.sent(), want);
      EXPECT_EQ(f.sel->usesFullColour(), s.level != 3);
    }
  }
}

TEST(QualSelector, ThresholdsComeFromTheSettings) {
  Selector f("RFB 004.001\n", {16});
  f.sent();
  QualSelector::mediumZrleSpeedParam().setParam("100", plat::kPriorityPreference);
  f.lineSpeed(150);
  f.sel->refresh();
  EXPECT_EQ(f.sel->level(), 2u);
  QualSelector::mediumZrleSpeedParam().setParam("2000", plat::kPriorityPreference);
}

TEST(QualSelector, InitialUpdateThenOneEstimationRequestThenIncrementalUpdates) {
  Selector f("RFB 004.001\n");
  f.sent();
  f.sel->requestInitialUpdate();
  EXPECT_EQ(f.sent(), (Lines{kRoundTripSync, fur(1024, 768, 0, 0)}));

  f.clock.advanceMs(20);
  f.sel->syncReceived(rfb::syncIdRoundTrip, true);
  EXPECT_EQ(f.sel->estimator().roundTripMs(), 20);

  // No estimate yet: raw pixels, about 16 KB of them (1 byte per pixel),
  // and no other encoding the server could send a plain area in.
  f.serverUpdate(2000, 5);
  EXPECT_EQ(f.sent(), (Lines{f.rawAlone(), fur(1024, 16, 0, 0)}));

  f.serverUpdate(16384, 100);
  ASSERT_TRUE(f.sel->estimator().hasEstimate());
  EXPECT_EQ(f.sent(), (Lines{f.enc({24, 16}), fur(1024, 768, 1, 0)}));

  f.serverUpdate(100, 5);
  EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 1, 0)}));
}

TEST(QualSelector, NextRequestGoesOutWhenAnUpdateStarts) {
  for (const char* version : {"RFB 004.001\n", "RFB 003.008\n"}) {
    SCOPED_TRACE(version);
    Selector f(version, {16});
    const int second = f.v3 ? -1 : 0;
    f.sent();
    f.sel->requestInitialUpdate();
    f.sent();

    // Neither the first update nor the estimation's has anything asked
    // ahead of it: the estimation is measured on Raw alone.
    f.updateStarts();
    EXPECT_EQ(f.sent(), Lines{});
    f.updateEnds(2000, 5);
    EXPECT_EQ(f.sent(), (Lines{f.rawAlone(), fur(1024, 16, 0, second)}));
    f.updateStarts();
    EXPECT_EQ(f.sent(), Lines{});
    f.updateEnds(16384, 100);
    EXPECT_EQ(f.sent(), (Lines{f.enc({24, 16}), fur(1024, 768, 1, second)}));

    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      f.updateStarts();
      EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 1, second)}));
      // A second header before the end asks for nothing more.
      f.sel->framebufferUpdateStart();
      EXPECT_EQ(f.sent(), Lines{});
      f.updateEnds(3000, 5);
      EXPECT_EQ(f.sent(), Lines{});
    }

    // Full colour becomes wanted as an update starts.
    f.lineSpeed(5000);
    f.updateStarts();
    if (f.v3) {
      // No format change while a request is out: the next update has
      // nothing asked ahead of it, and the change goes at its end.
      EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 1)}));
      f.updateEnds(3000, 5);
      EXPECT_EQ(f.sent(), Lines{});
      f.updateStarts();
      EXPECT_EQ(f.sent(), Lines{});
      f.updateEnds(3000, 5);
      EXPECT_EQ(f.sent(), (Lines{pfText(PixelFormat::rgb888()), fur(1024, 768, 0)}));
    } else {
      EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 0, 1), kPfSync}));
      f.updateEnds(3000, 5);
      f.updateStarts();
      f.updateEnds(3000, 5);
      EXPECT_EQ(f.sent(), Lines{});
      f.sel->syncReceived(rfb::syncIdPfChange, true);
      EXPECT_EQ(f.sent(), (Lines{pfText(PixelFormat::rgb888()), fur(1024, 768, 0, 0)}));
    }
    // The repaint in the new format has the next request asked ahead.
    f.updateStarts();
    EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 1, second)}));
  }
}

// A server at the far end of a link, played against the selector one
// millisecond at a time. The desktop changes every `changeMs`; an update
// carries what changed since the last one. A merging server keeps one
// requested region (as Xvnc does), so requests that reach it between two
// updates become one; the other kind answers each incremental request with
// an update of its own, one a change.
struct ScriptedLink {
  ScriptedLink(Selector& sel, bool merges, int oneWay, int changeEvery)
      : f(sel), merging(merges), oneWayMs(oneWay), changeMs(changeEvery) {}

  Selector& f;
  bool merging;
  int oneWayMs;
  int changeMs;
  bool quiet = false;
  bool atOnce = false;  // answers every request as it comes, as scripted servers do

  int64_t now = 0;
  std::deque<std::pair<int64_t, bool>> requests;  // arrival, incremental
  std::deque<int64_t> headers, ends;              // arrivals at the client
  int held = 0;                                   // requests the server holds
  bool changed = false;
  int mostOut = 0;  // requests sent and not yet answered (no merging)
  int out = 0;
  int changes = 0, shown = 0;
  int arrived = 0;  // requests that reached the server

  void send() {
    headers.push_back(now + oneWayMs);
    out -= merging ? out : 1;
    if (changed) shown++;
    changed = false;
  }
  void run(int ms) {
    for (int i = 0; i < ms; i++) {
      now++;
      f.advanceMs(1);
      while (!headers.empty() && headers.front() <= now) {
        headers.pop_front();
        f.updateStarts();
        ends.push_back(now + 1);
      }
      while (!ends.empty() && ends.front() <= now) {
        ends.pop_front();
        f.updateEnds(3000, 0);
      }
      for (const std::string& line : f.sent()) {
        if (line.rfind("fur", 0) != 0) continue;
        requests.emplace_back(now + oneWayMs, line.find("inc1") != std::string::npos);
        mostOut = std::max(mostOut, ++out);
      }
      while (!requests.empty() && requests.front().first <= now) {
        const bool incremental = requests.front().second;
        requests.pop_front();
        arrived++;
        if (!incremental || changed || atOnce) {
          send();
          if (merging) held = 0;
        } else {
          held = merging ? 1 : held + 1;
        }
      }
      if (!quiet && now % changeMs == 0) change();
    }
  }
  void change() {
    changes++;
    changed = true;
    if (held > 0) {
      held--;
      send();
    }
  }
  // From here on, the share of changes shown is counted afresh.
  void recount() { changes = shown = 0; }
};

// Quiet spells and slower changes between runs of changes every 33 ms.
void varyThePace(ScriptedLink& link) {
  for (int i = 0; i < 3; i++) {
    link.quiet = true;
    link.run(1500);
    EXPECT_LE(link.held, 2) << "requests held over a quiet spell";
    link.quiet = false;
    link.run(2000);
    link.changeMs = 100;
    link.run(2000);
    link.changeMs = 33;
    link.run(2000);
  }
}

TEST(QualSelector, MergingServerOverALongRoundTripHoldsARequestAtEachChange) {
  for (int oneWay : {20, 25, 30}) {
    SCOPED_TRACE(oneWay);
    Selector f("RFB 003.008\n", {16});
    f.sel->configure(3, "pal8", 24, false);
    f.sel->requestInitialUpdate();
    ScriptedLink link(f, true, oneWay, 33);
    link.run(1000);
    link.recount();
    link.run(10000);
    // Every change is shown: between each two updates a request came.
    EXPECT_GE(link.shown, link.changes - 2) << "of " << link.changes << " changes";
    varyThePace(link);
    link.run(1000);
    link.recount();
    link.run(5000);
    EXPECT_GE(link.shown, link.changes - 2) << "of " << link.changes << " after quiet spells";
  }
}

// Two requests that a merging server took into one update while it had
// nothing to send, and changes all the time from then on: the update
// answered both, which its timing alone cannot tell, so one would stay
// counted out for good and one request alone be out.
TEST(QualSelector, MergingServerKeepsTwoOutAfterMergingTwoInAQuietSpell) {
  for (int after : {0, 10, 20, 40}) {
    SCOPED_TRACE(testing::Message() << "a change " << after << " ms after the second request came");
    Selector f("RFB 003.008\n", {16});
    f.sel->configure(3, "pal8", 24, false);
    f.sel->requestInitialUpdate();
    ScriptedLink link(f, true, 100, 10);
    link.quiet = true;
    // The initial request, then the next and the one asked ahead of it.
    for (int ms = 0; ms < 2000 && link.arrived < 3; ms++) link.run(1);
    ASSERT_EQ(link.arrived, 3);
    link.run(after);
    link.change();
    link.quiet = false;
    link.run(1000);
    link.recount();
    link.mostOut = 0;
    link.run(5000);
    // Two requests a round trip of 200 ms: one update every 100 ms.
    EXPECT_GE(link.shown, 45) << "of " << link.changes << " changes";
    EXPECT_LE(link.mostOut, 3) << "requests out at once";
  }
}

// A level change at version 3 waits for an end with nothing out; a request
// the server merged is still counted, and the server holds none: the
// picture must go on all the same (no silence probe here to unstick it).
TEST(QualSelector, MergingServerKeepsUpdatingAcrossLevelChanges) {
  for (int oneWay : {8, 15, 25}) {
    for (int changeMs : {16, 33, 50}) {
      SCOPED_TRACE(testing::Message() << oneWay << " ms one way, a change every " << changeMs);
      Selector f("RFB 003.008\n", {16});
      f.sel->configure(3, "pal8", 24, false);
      f.sel->requestInitialUpdate();
      ScriptedLink link(f, true, oneWay, changeMs);
      link.run(1000);
      int stalls = 0;
      for (int flip = 0; flip < 40; flip++) {
        f.sel->configure(flip % 2 ? 3 : 1, "pal8", 24, false);
        const int before = link.shown;
        link.run(397);
        stalls += link.shown == before;
      }
      EXPECT_EQ(stalls, 0) << "spells of 397 ms with no change shown, of 40";
    }
  }
}

// The second request's timer may run when the connection closes: nothing
// goes out after the close, whose stream may be gone.
TEST(QualSelector, NoRequestGoesOutAfterTheConnectionCloses) {
  int writtenAfter = 0;
  // Changes far apart: the second request waits on its timer after most
  // updates, and the close falls at each millisecond of one interval.
  for (int at = 0; at < 40; at++) {
    Selector f("RFB 003.008\n", {16});
    f.sel->configure(3, "pal8", 24, false);
    f.sel->requestInitialUpdate();
    ScriptedLink link(f, true, 20, 100);
    link.run(1500 + at);
    f.sent();
    f.conn->close(rfb::ConnClose("closed", "ViewerClosed", rfb::ConnClose::kError));
    f.advanceMs(1000);
    for (const std::string& line : f.sent()) writtenAfter += line.rfind("fur", 0) == 0;
  }
  EXPECT_EQ(writtenAfter, 0) << "update requests written after the close";
}

// A peer gone before the connection has read its end: the request a timer
// writes fails, and the connection ends with the write's error rather than
// the error leaving the loop's timer run.
TEST(QualSelector, ARequestThatCannotBeWrittenEndsTheConnection) {
  int closedByTimer = 0;
  for (int at = 0; at < 40; at++) {
    SCOPED_TRACE(at);
    Selector f("RFB 003.008\n", {16});
    f.sel->configure(3, "pal8", 24, false);
    f.sel->requestInitialUpdate();
    ScriptedLink link(f, true, 20, 100);
    link.run(1500 + at);
    f.sent();
    f.io.toServer.closeOutput();
    EXPECT_NO_THROW(f.advanceMs(1000));
    if (f.conn->state() != rfb::CConnection::kClosed) continue;
    closedByTimer++;
    EXPECT_NE(std::string(f.conn->closeReason().msg()).find("closed for writing"),
              std::string::npos)
        << f.conn->closeReason().msg();
  }
  EXPECT_GT(closedByTimer, 0) << "no timer wrote a request in the second after";
}

// From version 4 the server answers each request with an update of its own:
// the count is exact. Below, a server that answers every request at once
// (as test servers do) is counted right by the same rule as a merging one.
TEST(QualSelector, ServerAnsweringEachRequestHoldsFewOfThem) {
  struct Case {
    const char* version;
    bool atOnce;
  };
  for (const Case& c : {Case{"RFB 004.001\n", false}, Case{"RFB 003.008\n", true}}) {
    for (int oneWay : {0, 5, 12, 15, 17, 20, 25, 30, 40}) {
      SCOPED_TRACE(testing::Message() << c.version << oneWay);
      Selector f(c.version, {16});
      f.sel->configure(3, "pal8", 24, false);
      f.sel->requestInitialUpdate();
      ScriptedLink link(f, false, oneWay, 33);
      link.atOnce = c.atOnce;
      link.run(5000);
      varyThePace(link);
      // One more below version 4 for a moment, when all may have arrived.
      EXPECT_LE(link.mostOut, c.atOnce ? 3 : 2) << "requests out at once";
      if (c.atOnce) continue;
      link.recount();
      link.run(3000);
      // Two requests a round trip, at most one a change.
      const double most = std::min(1.0, 2.0 * 33 / (2 * oneWay + 33));
      EXPECT_GE(link.shown, link.changes * most * 0.9) << "of " << link.changes << " changes";
    }
  }
}

// A round trip that shrinks (a loaded machine frees up): from version 4 an
// update that comes sooner than every round trip so far still answers a
// request of ours, and the updates go on.
TEST(QualSelector, UpdatesGoOnWhenTheRoundTripShrinks) {
  for (bool atOnce : {false, true}) {
    for (int slow : {10, 30, 60}) {
      SCOPED_TRACE(testing::Message() << (atOnce ? "at once " : "at changes ") << slow);
      Selector f("RFB 004.001\n", {16});
      f.sel->configure(3, "pal8", 24, false);
      f.sel->requestInitialUpdate();
      ScriptedLink link(f, false, slow, 33);
      link.atOnce = atOnce;
      link.run(1000);
      link.oneWayMs = 1;
      link.recount();
      link.run(3000);
      EXPECT_GE(link.shown, link.changes * 0.9) << "of " << link.changes << " changes";
    }
  }
}

TEST(QualSelector, ForcedLevelMakesNoEstimationRequest) {
  Selector f("RFB 004.001\n");
  f.sel->configure(3, "pal8", 24, false);
  f.sent();
  f.sel->requestInitialUpdate();
  f.serverUpdate(2000, 5);
  EXPECT_EQ(f.sent(), (Lines{kRoundTripSync, fur(1024, 768, 0, 0), fur(1024, 768, 1, 0)}));
}

TEST(QualSelector, PixelFormatChangeWaitsForTheSyncBarrier) {
  Selector f("RFB 004.001\n", {16});
  f.sel->requestInitialUpdate();
  f.lineSpeed(100);
  f.sel->framebufferUpdateEnd();
  f.sent();

  // Faster line: full colour is wanted while an update may be on its way.
  f.lineSpeed(5000);
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 0, 1), kPfSync}));
  EXPECT_TRUE(f.sel->awaitingPfSync());

  // Updates still arriving, and a second change, send nothing more.
  f.sel->framebufferUpdateEnd();
  f.sel->setNativeFormat(PixelFormat::rgb565());
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), Lines{});
  EXPECT_TRUE(f.conn->pixelFormat().equal(PixelFormat::pal8()));

  // A sync request from the server is not the echo.
  f.sel->syncReceived(rfb::syncIdPfChange, false);
  EXPECT_EQ(f.sent(), Lines{});

  f.sel->syncReceived(rfb::syncIdPfChange, true);
  EXPECT_EQ(f.sent(), (Lines{pfText(PixelFormat::rgb565()), fur(1024, 768, 0, 0)}));
  EXPECT_TRUE(f.conn->pixelFormat().equal(PixelFormat::rgb565()));
  EXPECT_FALSE(f.sel->awaitingPfSync());

  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 1, 0)}));

  try {
    f.sel->syncReceived(rfb::syncIdPfChange, true);
    FAIL() << "an echo that was not awaited must fail";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: SYNC_ID_PF_CHANGE ack but !awaitingPfSync?");
  }
}

TEST(QualSelector, Version3ChangesThePixelFormatAtTheEndOfAnUpdate) {
  Selector f("RFB 003.008\n", {});
  f.sel->configure(0, "pal8", 24, false);
  f.sent();
  f.sel->requestInitialUpdate();
  EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 0)}));

  f.lineSpeed(5000);
  f.sel->refresh();
  EXPECT_EQ(f.sent(), Lines{});

  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{pfText(PixelFormat::rgb888()), fur(1024, 768, 0)}));
}

TEST(QualSelector, LeavingAJpegBasedEncodingRepaintsEverything) {
  Selector f("RFB 004.001\n", {22, 16});
  f.sel->configure(0, "full", 24, false);
  f.sel->requestInitialUpdate();
  f.sent();

  f.lineSpeed(1000);
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{f.enc({22, 24, 16}), fur(1024, 768, 1, 0)}));

  f.lineSpeed(100);
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{f.enc({24, 16}), fur(1024, 768, 0, 0)}));

  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 1, 0)}));
}

TEST(QualSelector, ConfigureChoosesLevelColourAndCustomList) {
  struct Case {
    uint32_t level;
    const char* colour;
    int32_t custom;
    std::vector<int32_t> encodings;
    const PixelFormat* pf;
    bool fullColour;
  };
  const Case cases[] = {
      {0, "FULL", 24, {24, 16}, &PixelFormat::rgb888(), true},
      {0, "bogus", 24, {24, 16}, &PixelFormat::pal8(), false},
      {0, nullptr, 24, {24, 16}, &PixelFormat::pal8(), false},
      {0, "rgb565", 24, {24, 16}, &PixelFormat::rgb565(), false},
      {1, "pal8", 24, {24, 15, 5, 16}, &PixelFormat::rgb888(), true},
      {2, "pal8", 24, {24, 16}, &PixelFormat::rgb888(), true},
      {3, "full", 24, {24, 16}, &PixelFormat::rgb888(), true},
      {9, "rgb222", 5, {5}, &PixelFormat::rgb222(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << (c.colour ? c.colour : "null"));
    Selector f("RFB 004.001\n", {16});
    f.sel->configure(c.level, "bgr233", 24, false);
    f.sent();
    f.sel->configure(c.level, c.colour, c.custom, true);
    Lines sent = f.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], f.enc(c.encodings));
    EXPECT_TRUE(f.conn->pixelFormat().equal(*c.pf));
    EXPECT_EQ(f.sel->usesFullColour(), c.fullColour);
  }
}

TEST(QualSelector, HighLevelListVariant) {
  Selector f("RFB 004.001\n");
  f.sel->setHighListVariant(true);
  f.sel->configure(1, "full", 24, false);
  EXPECT_EQ(f.sel->currentEncodings(), (std::vector<int32_t>{24, 16, 15, 5}));
}

TEST(QualSelector, ArdServerAlwaysGetsZlibAndItsOwnFormat) {
  Selector f("RFB 003.889\n");
  EXPECT_TRUE(f.conn->serverIsArd());
  Lines first = f.sent();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0], f.enc({6}));

  f.sel->configure(1, "pal8", 24, false);
  EXPECT_EQ(f.sel->level(), uint32_t(QualSelector::kArd));
  f.lineSpeed(50000);
  f.sel->refresh();
  EXPECT_EQ(f.sel->currentEncodings(), (std::vector<int32_t>{6}));

  f.sent();
  f.sel->serverFormatChanged(PixelFormat::rgb565());
  EXPECT_TRUE(f.sel->fullColourFormat().equal(PixelFormat::rgb565()));
  EXPECT_EQ(f.sent(), (Lines{pfText(PixelFormat::rgb565())}));
  EXPECT_TRUE(f.sel->usesFullColour());
}

TEST(QualSelector, FullColourFormatFollowsTheSmallerOfNativeAndServer) {
  struct Case {
    const char* name;
    PixelFormat native;
    PixelFormat server;
    PixelFormat want;
  };
  PixelFormat bigEndian888(32, 24, true, true, 255, 255, 255, 16, 8, 0);
  PixelFormat rgb888in24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  PixelFormat colourMap = PixelFormat::pal8();
  const Case cases[] = {
      {"native smaller", PixelFormat::rgb565(), PixelFormat::rgb888(), PixelFormat::rgb565()},
      {"server smaller", PixelFormat::rgb888(), PixelFormat::rgb565(), PixelFormat::rgb565()},
      {"big-endian made native", bigEndian888, PixelFormat::rgb888(),
       PixelFormat(32, 24, false, true, 255, 255, 255, 8, 16, 24)},
      {"24 bpp becomes 32", rgb888in24, PixelFormat::rgb888(), PixelFormat::rgb888()},
      {"colour-map server", PixelFormat::rgb888(), colourMap, colourMap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selector f("RFB 004.001\n");
    f.sel->setNativeFormat(c.native);
    f.sel->serverFormatChanged(c.server);
    char got[128] = "", want[128] = "";
    f.sel->fullColourFormat().print(got);
    c.want.print(want);
    EXPECT_STREQ(got, want);
  }
}

TEST(QualSelector, RequestedPixelFormatHandsTheChangeToTheCaller) {
  Selector f("RFB 003.008\n");
  f.sel->configure(3, "full", 24, false);
  f.sel->requestInitialUpdate();
  f.sent();
  f.sel->setNativeFormat(PixelFormat::rgb565());
  EXPECT_TRUE(f.sel->requestedPixelFormat().equal(PixelFormat::rgb565()));
  // The caller took the change over: the end of the update sends no format.
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 1)}));
}

TEST(QualSelector, UpdateBoundariesOutOfTurnAreIgnored) {
  Selector f("RFB 004.001\n");
  f.sel->updateBoundary(true, 100000);
  EXPECT_EQ(f.sel->estimator().kbits(), 0);
  f.sel->updateBoundary(false, 0);
  f.clock.advanceMs(50);
  f.sel->updateBoundary(false, 50000);
  f.clock.advanceMs(50);
  f.sel->updateBoundary(true, 58193);
  EXPECT_EQ(f.sel->estimator().kbits(), 58193 / 125);
  EXPECT_EQ(f.sel->estimator().window(), 350000 + 1000000);
}

TEST(QualSelector, ServerOfferingType17GetsTwoUpdatesBeforeAnySetting) {
  Selector f;
  f.start();
  f.io.feed(std::string("RFB 003.008\n"));
  f.pump();
  f.serve(Bytes().u8(2).u8(17).u8(1));
  f.serve(Bytes().u32(0));
  f.serve(Bytes().u16(1024).u16(768).pixelFormat32().str32("desk"));
  ASSERT_EQ(f.conn->state(), rfb::CConnection::kNormal);
  f.output();
  f.init();
  f.sel->configure(3, "pal8", 24, false);
  EXPECT_EQ(f.sent(), Lines{});

  f.sel->requestInitialUpdate();
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{fur(1024, 768, 0), fur(1024, 768, 1)}));
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(f.sent(), (Lines{f.enc({24, 16}), pfText(PixelFormat::pal8()), fur(1024, 768, 0)}));
}

// Stands in for the version-6 media session, which makes the new format
// the connection's once the stream carries it.
class RecordingMediaTarget : public rfb::MediaQualityTarget {
 public:
  explicit RecordingMediaTarget(rfb::CConnection& conn) : conn_(conn) {}
  void setPreferredEncodings(int32_t count, const int32_t* encodings) override {
    std::string s = "enc";
    for (int32_t i = 0; i < count; i++) s += (i ? "," : " ") + std::to_string(encodings[i]);
    calls.push_back(s);
  }
  void setPreferredPixelFormat(const PixelFormat& pf) override {
    calls.push_back(pfText(pf));
    conn_.setPixelFormat(pf);
  }
  Lines calls;

 private:
  rfb::CConnection& conn_;
};

TEST(QualSelector, Version6HandsChangesToTheMediaSession) {
  Selector f;
  f.connect("RFB 004.001\n");
  f.conn->setVersion(rfb::Version(6, 0));
  RecordingMediaTarget media(*f.conn);
  f.conn->setPeerEncodings({16});
  f.sel = std::make_unique<QualSelector>(f.conn.get());
  f.sel->estimator().setClock(&f.clock);
  f.sel->setMediaTarget(&media);
  f.sel->setNativeFormat(PixelFormat::rgb888());
  EXPECT_EQ(media.calls, (Lines{"enc 24,16", pfText(PixelFormat::pal8())}));
  EXPECT_EQ(f.sent(), Lines{});

  media.calls.clear();
  f.lineSpeed(50000);
  f.sel->framebufferUpdateEnd();
  EXPECT_EQ(media.calls, (Lines{"enc 24,15,5,16", pfText(PixelFormat::rgb888())}));
  EXPECT_EQ(f.sent(), Lines{});

  // No barrier in version 6; an echo is simply ignored.
  EXPECT_NO_THROW(f.sel->syncReceived(rfb::syncIdPfChange, true));

  // The initial request and a resend only state ZRLE2; no update requests.
  f.sel->requestInitialUpdate();
  f.sel->configure(0, "pal8", 24, true);
  EXPECT_EQ(f.sent(), (Lines{f.enc({24}), f.enc({24})}));
}

TEST(QualSelector, EncodingNatures) {
  for (int32_t e : {0, 2, 5, 6, 15, 16, 24}) EXPECT_TRUE(rfb::encodingIsLossless(e)) << e;
  for (int32_t e : {1, 21, 22, -239}) EXPECT_FALSE(rfb::encodingIsLossless(e)) << e;
  for (int32_t e : {21, 22}) EXPECT_TRUE(rfb::encodingIsJpegBased(e)) << e;
  for (int32_t e : {0, 16, 24}) EXPECT_FALSE(rfb::encodingIsJpegBased(e)) << e;
}

}  // namespace
