#pragma once

#include <cstdint>
#include <list>

#include "plat/String.h"

namespace plat {

// One monitor of a remote desktop, as the monitor-selection extension
// reports it. Rectangles exclude their right and bottom edges.
struct MonitorInfo {
  bool primary = false;
  bool builtIn = false;
  bool flag3 = false;
  int32_t value = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  String id;  // the monitor's index in decimal
  String name;

  bool operator==(const MonitorInfo& other) const;
  bool isEmpty() const { return left >= right || top >= bottom; }
};

using MonitorList = std::list<MonitorInfo>;

struct MonitorRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const MonitorRect&) const = default;
};

// The smallest rectangle that holds every non-empty monitor; all zero when none.
MonitorRect monitorsBounds(const MonitorList& list);
// The first monitor whose rectangle starts at (0, 0), or end().
MonitorList::const_iterator findOriginMonitor(const MonitorList& list);
// The first monitor with that identifier, or end() (also for a null or empty one).
MonitorList::const_iterator findMonitor(const MonitorList& list, const char* id);
// Its position from 0, or -1.
int monitorIndex(const MonitorList& list, const char* id);

}  // namespace plat
