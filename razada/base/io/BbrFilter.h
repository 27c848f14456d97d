#pragma once

#include <cstdint>

namespace io {

// Windowed best of recent samples (Kathleen Nichols' algorithm, as in the
// Linux min-max filter): the best, second and third best of the window are
// kept, so an old best ages out without storing every sample. Time
// differences are taken in T, so u32 round counts wrap around.
template <typename T, typename V, bool kMax>
class WindowedFilter {
 public:
  explicit WindowedFilter(T window) : window_(window) {}

  // The best value in the window after adding (t, v).
  V update(T t, V v) {
    if (!hasValue_ || better(v, s_[0].v) || T(t - s_[2].t) > window_) {
      s_[0] = s_[1] = s_[2] = Sample{t, v};
      hasValue_ = true;
      return v;
    }
    if (better(v, s_[1].v)) {
      s_[1] = s_[2] = Sample{t, v};
    } else if (better(v, s_[2].v)) {
      s_[2] = Sample{t, v};
    }
    const T dt = T(t - s_[0].t);
    if (dt > window_) {
      if (T(t - s_[1].t) <= window_) {
        s_[0] = s_[1];
        s_[1] = s_[2];
        s_[2] = Sample{t, v};
      } else {
        s_[0] = s_[2];
        s_[1] = s_[2] = Sample{t, v};
      }
    } else if (s_[1].t == s_[0].t && dt > window_ / 4) {
      s_[1] = s_[2] = Sample{t, v};
    } else if (s_[2].t == s_[1].t && dt > window_ / 2) {
      s_[2] = Sample{t, v};
    }
    return s_[0].v;
  }

  // The first of best, second and third still within the window of `now`.
  bool current(T now, V& out) const {
    if (!hasValue_) return false;
    for (const Sample& s : s_) {
      if (T(now - s.t) <= window_) {
        out = s.v;
        return true;
      }
    }
    return false;
  }

  bool hasValue() const { return hasValue_; }
  V best() const { return s_[0].v; }
  T window() const { return window_; }

 private:
  struct Sample {
    T t{};
    V v{};
  };

  static bool better(V a, V b) { return kMax ? a >= b : a <= b; }

  Sample s_[3];
  T window_;
  bool hasValue_ = false;
};

}  // namespace io
