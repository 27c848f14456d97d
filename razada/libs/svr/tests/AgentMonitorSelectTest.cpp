/*
 * Table-driven checks of how a display list becomes monitor records and how a monitor index is
 * chosen. The first test turns displays into a monitor list, writes each entry to memory and
 * decodes the bytes with rfbext's reader, which holds writer and reader to one layout. The second
 * gives svr::monitorIndexes a parameter, a selection and a monitor count and compares both indexes
 * it returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfbext/CMonitorSelectExtension.h"
#include "svr/AgentMonitorSelect.h"

namespace {

os::DisplayInfo display(const rfb::Rect& r, const char* name, bool primary = false) {
  os::DisplayInfo d;
  d.bounds = r;
  d.name = name;
  d.primary = primary;
  return d;
}

// The records written here are what the viewer's extension reads.
TEST(MonitorRecords, writtenRecordsReadBackThroughTheViewersReader) {
  const struct {
    os::DisplayList displays;
    std::vector<rfbext::MonitorRecord> want;
  } cases[] = {
      // Two monitors, none primary: the one at the origin is the main one.
      {{display({1920, -200, 3840, 1240}, "B"), display({0, 0, 1920, 1080}, "A")},
       {{false, false, true, 32, {1920, -200, 3840, 1240}, "0", "B"},
        {true, false, true, 32, {0, 0, 1920, 1080}, "1", "A"}}},
      // A primary monitor left of the origin; an unnamed one.
      {{display({-1280, 0, 0, 1024}, "", true), display({0, 0, 800, 600}, "x")},
       {{true, false, true, 32, {-1280, 0, 0, 1024}, "0", ""},
        {false, false, true, 32, {0, 0, 800, 600}, "1", "x"}}},
      // One left after the other was removed.
      {{display({0, 0, 640, 480}, "A")}, {{true, false, true, 32, {0, 0, 640, 480}, "0", "A"}}},
  };
  for (const auto& c : cases) {
    const plat::MonitorList list = svr::monitorList(c.displays);
    rdr::MemOutStream out;
    // The records of a case go into one stream back to back, so a field of the wrong size also
    // shifts the records after it.
    for (const plat::MonitorInfo& m : list) svr::writeMonitorInfo(out, m);
    rdr::MemInStream in(out.data(), out.length());
    for (const rfbext::MonitorRecord& want : c.want) {
      const rfbext::MonitorRecord got = rfbext::readMonitorRecord(in);
      EXPECT_EQ(got.flag0, want.flag0) << want.id;
      EXPECT_EQ(got.flag1, want.flag1);
      EXPECT_EQ(got.flag3, want.flag3);
      EXPECT_EQ(got.number, want.number);
      EXPECT_EQ(got.rect, want.rect);
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(got.name, want.name);
    }
    // Catches an extra record or trailing bytes, which the field checks above would let pass.
    EXPECT_TRUE(in.atEnd());
  }
}

// A parameter in range wins over the selection: 0 with selection 1 of 2 gives 0 and 0. One out of
// range gives configured -1 and leaves the choice to the selection: 5 with selection 1 of 2 gives
// -1 and 1.
TEST(MonitorRecords, configuredAndEffectiveIndexes) {
  const struct {
    int param, selection, count, configured, effective;
  } cases[] = {
      {-1, -1, 2, -1, -1}, {0, 1, 2, 0, 0},    {1, 0, 1, -1, 0},  // Monitor 1 of one: the viewer's
      {5, 1, 2, -1, 1},    {-1, 3, 2, -1, -1}, {-1, 1, 2, -1, 1}, {1, -1, 2, 1, 1},
  };
  for (const auto& c : cases) {
    const svr::MonitorIndexes got = svr::monitorIndexes(c.param, c.selection, c.count);
    EXPECT_EQ(got.configured, c.configured) << c.param << " " << c.selection << " " << c.count;
    EXPECT_EQ(got.effective, c.effective) << c.param << " " << c.selection << " " << c.count;
  }
}

}  // namespace
