#include "rtp/MediaClock.h"

#include "plat/Time.h"
#include "plat/Timer.h"

namespace rtp {

int64_t mediaNow() {
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->monotonicNow() : plat::monotonicNow();
}

uint64_t ntpFromTicks(int64_t ticks) {
  if (ticks <= 0) return 0;
  unsigned __int128 v = static_cast<unsigned __int128>(ticks) * 4294967295u / 10000000u;
  return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

}  // namespace rtp
