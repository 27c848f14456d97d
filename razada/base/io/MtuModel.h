#pragma once

#include <algorithm>
#include <cstdint>

#include "plat/Assert.h"

namespace plat {
class IntParameter;
}

namespace io {

// The path MTU search of one association: the largest packet known to pass
// (`minMtu`, the association's MTU), the largest still thought possible, and
// the size to probe next. A probe that passes raises the floor; two that
// fail at one size (five at an unverified floor) lower the ceiling below it.
struct MtuModel {
  // The ceiling and the floor closer than this: the search is over.
  static constexpr int32_t kMinStep = 51;

  int32_t minMtu = 0;
  int32_t maxMtu = 0;
  int32_t nextProbe_ = 0;
  int32_t probeFailures = 0;
  bool verified = false;

  static plat::IntParameter& minParam();
  static plat::IntParameter& maxParam();
  static plat::IntParameter& fallbackParam();
  // The three parameters, rounded down to multiples of 4.
  static int32_t configMin();
  static int32_t configMax();
  static int32_t configFallback();

  MtuModel() {
    minMtu = std::min(configMin(), configMax());
    maxMtu = nextProbe_ = configMax();
  }

  int32_t half() const { return maxMtu - minMtu >= kMinStep ? (maxMtu - minMtu + 1) / 2 : 0; }

  // pathMtu: what the datagram endpoint reports, 0 or less for nothing.
  void init(int32_t pathMtu, bool probeCapable) {
    const int32_t lo0 = configMin(), hi0 = configMax();
    const int32_t f = std::max(lo0, std::min(configFallback(), hi0));
    const int32_t hi = probeCapable ? hi0 : f;
    const int32_t lo = probeCapable ? std::min(lo0, hi) : f;
    const int32_t d = pathMtu > 0 ? pathMtu & ~3 : 0;
    if (d <= 0) {
      minMtu = lo;
      maxMtu = nextProbe_ = hi;
    } else {
      minMtu = std::min(d, lo);
      maxMtu = nextProbe_ = std::min(d, hi);
    }
    check();
  }

  void probeSucceeded(int32_t size) {
    if (minMtu < size || !verified) minMtu = std::min(size, maxMtu);
    verified = true;
    probeFailures = 0;
    nextProbe_ = std::max(nextProbe_, minMtu + half());
    nextProbe_ = std::min(nextProbe_, maxMtu);
    check();
  }

  // Answers whether the ceiling moved (or the size was beyond it).
  bool probeFailed(int32_t size, bool definite) {
    if (maxMtu < size) return true;
    if (minMtu > size) minMtu = size;
    if (nextProbe_ == size) {
      ++probeFailures;
    } else {
      nextProbe_ = size;
      probeFailures = 1;
    }
    const int32_t limit = size == minMtu && !verified ? 5 : 2;
    if (definite || probeFailures >= limit) {
      maxMtu = std::max(size - 1, minMtu);
      probeFailures = 0;
      nextProbe_ = minMtu + half();
      check();
      return true;
    }
    check();
    return false;
  }

  // The next probe's size, or 0 when the search is over.
  int32_t nextProbeSize() const {
    const int32_t p = nextProbe_ & ~3;
    if (verified && maxMtu - minMtu >= kMinStep && minMtu < p && p <= maxMtu) return p;
    return verified ? 0 : p;
  }

  void check() const {
    PLAT_ASSERTF(minMtu <= nextProbe_ && nextProbe_ <= maxMtu,
                 "minMtu <= nextProbe_ && nextProbe_ <= maxMtu");
  }
};

}  // namespace io
