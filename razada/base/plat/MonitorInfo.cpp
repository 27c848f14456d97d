/*
 * Compares monitor descriptions and answers questions about a list of them: the rectangle around
 * them all, and which one sits at the origin or has a given id. The searches return iterators into
 * the caller's list.
 */
#include "plat/MonitorInfo.h"

#include <algorithm>
#include <cstring>

namespace plat {

bool MonitorInfo::operator==(const MonitorInfo& o) const {
  return primary == o.primary && builtIn == o.builtIn && flag3 == o.flag3 && value == o.value &&
         left == o.left && top == o.top && right == o.right && bottom == o.bottom && id == o.id &&
         name == o.name;
}

MonitorRect monitorsBounds(const MonitorList& list) {
  MonitorRect r;
  bool any = false;
  for (const MonitorInfo& m : list) {
    if (m.isEmpty()) continue;
    if (!any) {
      // The first non-empty monitor seeds the result. Starting from zeros would pull the left edge
      // of a lone monitor at 1920 to 0.
      r = MonitorRect{m.left, m.top, m.right, m.bottom};
      any = true;
      continue;
    }
    r.left = std::min(r.left, m.left);
    r.top = std::min(r.top, m.top);
    r.right = std::max(r.right, m.right);
    r.bottom = std::max(r.bottom, m.bottom);
  }
  return r;
}

MonitorList::const_iterator findOriginMonitor(const MonitorList& list) {
  return std::find_if(list.begin(), list.end(),
                      [](const MonitorInfo& m) { return m.left == 0 && m.top == 0; });
}

MonitorList::const_iterator findMonitor(const MonitorList& list, const char* id) {
  if (!id || !*id) return list.end();
  return std::find_if(list.begin(), list.end(), [id](const MonitorInfo& m) {
    // Monitors without an id are passed over, as strcmp must not get null.
    return m.id && std::strcmp(m.id.get(), id) == 0;
  });
}

int monitorIndex(const MonitorList& list, const char* id) {
  auto it = findMonitor(list, id);
  if (it == list.end()) return -1;
  // A std::list has no random access, so this counts step by step.
  return static_cast<int>(std::distance(list.begin(), it));
}

}  // namespace plat
