/*
 * Drives the monitor selection client over a fixture connection: framed server messages go in, and
 * the tests look at the callbacks made and the bytes sent back. Each callback becomes a line of
 * text, so a whole exchange is compared as one list of strings. Small builders make the message
 * bodies and frames, and the same frame serves for feeding the client and for searching its
 * output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "plat/Exception.h"
#include "rfbext/CMonitorSelectExtension.h"

namespace {

using rfbtest::Bytes;
using rfbext::CMonitorSelectExtension;

// Every report as a line.
struct Reports : CMonitorSelectExtension::Callback {
  void monitorsUpdated(const std::vector<rfbext::MonitorRecord>& monitors,
                       const std::optional<std::string>& currentId, bool available) override {
    std::string line = "list";
    for (const rfbext::MonitorRecord& m : monitors)
      line += " " + m.id + "=" + m.rect.text().c_str() + "/" + m.name;
    line += " current " + currentId.value_or("none") + (available ? " on" : " off");
    lines.push_back(line);
  }
  void currentMonitorChanged(const std::optional<std::string>& id) override {
    lines.push_back("current " + id.value_or("none"));
  }
  void flagChanged(bool on) override { lines.push_back(on ? "flag on" : "flag off"); }
  void availabilityChanged(bool available) override {
    lines.push_back(available ? "available" : "unavailable");
  }
  std::vector<std::string> lines;
};

// Follows the order in which readMonitorRecord() reads. The byte 7 and the final "x" are the parts
// it drops; they are not empty, so failing to skip them would upset the values after them.
Bytes monitor(int32_t l, int32_t t, int32_t r, int32_t b, const std::string& id) {
  Bytes m;
  m.u8(1).u8(0).u8(7).u8(1).u32(3).s32(l).s32(t).s32(r).s32(b).str8(id).str8("Screen " + id);
  return m.str8("x");
}

Bytes extMsg(const Bytes& body) {
  return Bytes().u16(18).str8("MonitorSelect").raw(body.data()).framed();
}

// Counts matches that do not overlap, as the search resumes behind each one: "aa" occurs twice in
// "aaaa". The part must not be empty, because the step forward is its length and the loop would
// not advance.
size_t count(const std::vector<uint8_t>& out, const std::vector<uint8_t>& part) {
  size_t n = 0;
  for (auto it = out.begin();; it += ptrdiff_t(part.size()), n++) {
    it = std::search(it, out.end(), part.begin(), part.end());
    if (it == out.end()) return n;
  }
}

bool contains(const std::vector<uint8_t>& out, const std::vector<uint8_t>& part) {
  return count(out, part) != 0;
}

// The reports are declared before the extension, which holds a pointer to them, so they are built
// first and destroyed last.
struct Selecting : rfbtest::ClientFixture {
  Reports reports;
  CMonitorSelectExtension ext{&reports};
  Selecting() {
    connect("RFB 004.001\n");
    ext.registerOn(*conn, true);
  }
  // Returns the error text instead of throwing, or an empty string, so that the results of two
  // feeds can be joined and checked together.
  std::string failure(const std::vector<uint8_t>& bytes) {
    io.feed(bytes);
    try {
      pump();
    } catch (const plat::Exception& e) {
      return e.msg();
    }
    return "";
  }
};

// Each message type, delivered in two pieces split at every byte, and all
// of them reported once, in order.
TEST(CMonitorSelectExtension, MessagesSplitAnywhereAreReportedWhole) {
  Bytes list;
  // Type 0, two monitors, then the current identifier and the availability byte.
  list.u8(0).u8(2).raw(monitor(-1920, 0, 0, 1080, "L").data());
  list.raw(monitor(0, 0, 2560, 1440, "R").data()).str8("R").u8(1);
  Bytes all;
  all.raw(extMsg(list).data());
  all.raw(extMsg(Bytes().u8(1).u8(0)).data());
  all.raw(extMsg(Bytes().u8(2).u8(1)).data());
  all.raw(extMsg(Bytes().u8(3).str8("L")).data());
  all.raw(extMsg(Bytes().u8(3).str8("")).data());
  all.raw(extMsg(Bytes().u8(0).u8(0).str8("").u8(0)).data());
  const std::vector<std::string> want{
      "list L=-1920,0 to 0,1080/Screen L R=0,0 to 2560,1440/Screen R current R on",
      "unavailable",
      "flag on",
      "current L",
      "current none",
      "list current none off"};
  const std::vector<uint8_t>& bytes = all.data();
  // Starts at 1 and stops before the size, so neither piece is empty. A fresh fixture each round
  // keeps earlier reports out of the comparison.
  for (size_t split = 1; split < bytes.size(); split++) {
    SCOPED_TRACE("split at " + std::to_string(split));
    Selecting f;
    // A message cut short must wait for its rest without an error, and a callback made too early
    // would show up as an extra line.
    std::string error = f.failure(std::vector<uint8_t>(bytes.begin(), bytes.begin() + split));
    error += f.failure(std::vector<uint8_t>(bytes.begin() + split, bytes.end()));
    EXPECT_EQ(error, "");
    EXPECT_EQ(f.reports.lines, want);
  }
}

// Types 0 to 3 are known; for 9 the switch throws before any callback is made.
TEST(CMonitorSelectExtension, AnUnknownTypeIsAnError) {
  Selecting f;
  EXPECT_EQ(f.failure(extMsg(Bytes().u8(9))), "CMonitorSelectExtension: unknown msg type 9");
  EXPECT_TRUE(f.reports.lines.empty());
}

// The list is asked for once both ends have the extension, whichever
// enabled it first; a choice goes as its identifier, the whole desktop as
// an empty one, and nothing goes once the extension is off the connection.
TEST(CMonitorSelectExtension, AsksForTheListOnceAndSendsChoices) {
  const std::vector<uint8_t> request = extMsg(Bytes().u8(1)).data();
  const std::vector<uint8_t> peerOn = Bytes().u16(17).str8("MonitorSelect").u8(1).framed();
  {
    Selecting f;  // client first
    // Registering alone is not enough; the request waits for the peer's side.
    EXPECT_FALSE(contains(f.output(), request));
    f.serve(peerOn);
    EXPECT_EQ(count(f.output(), request), 1u);
    // output() hands over what was sent since the last call, so this looks at the second
    // announcement alone, which requested_ must keep from asking again.
    f.serve(peerOn);
    EXPECT_FALSE(contains(f.output(), request));
  }
  {
    rfbtest::ClientFixture f;  // server first
    f.connect("RFB 004.001\n");
    Reports reports;
    CMonitorSelectExtension ext{&reports};
    // The announcement comes before anything is registered, so the connection has to remember it
    // for enabled() to find.
    f.serve(peerOn);
    f.output();
    ext.registerOn(*f.conn, true);
    // Enabled and already enabled by the peer: still one request.
    EXPECT_EQ(count(f.output(), request), 1u);

    ext.select(std::string("R"));
    EXPECT_TRUE(contains(f.output(), extMsg(Bytes().u8(0).str8("R")).data()));
    ext.select(std::nullopt);
    EXPECT_TRUE(contains(f.output(), extMsg(Bytes().u8(0).u8(0)).data()));
    ext.registerOn(*f.conn, false);
    // Discards whatever the removal itself sent, so the next check sees only select().
    f.output();
    ext.select(std::string("R"));
    EXPECT_TRUE(f.output().empty());
    EXPECT_EQ(ext.connection(), nullptr);
  }
}

}  // namespace
