#include "io/RtoEstimator.h"

#include <algorithm>
#include <cmath>

#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

namespace {

constexpr double kTicksPerMs = 10000;
constexpr double kScale = 1000000;

int64_t scaled(double v) {
  const double s = std::trunc(v * kScale);
  // Out-of-range values (never produced by update) are pinned, not undefined.
  if (!(s > -9.2e18)) return INT64_MIN;
  if (s > 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(s);
}

}  // namespace

void RtoEstimator::init(int32_t initial, int32_t min, int32_t max, int32_t kFactor) {
  initialMs = initial;
  minMs = min;
  maxMs = max;
  k = kFactor;
  rtoMs = initial;
  srttMs = rttvarMs = 0;
  lastSampleTime = 0;
}

void RtoEstimator::update(int64_t now, int64_t sample) {
  const double s = std::clamp(static_cast<double>(sample) / kTicksPerMs, 0.0, 2147483647.0);
  if (lastSampleTime == 0) {
    srttMs = s;
    rttvarMs = s / 2;
  } else {
    const double e = static_cast<double>(now - lastSampleTime) / kTicksPerMs;
    const double w = srttMs > e ? std::clamp(e / srttMs, 0.01, 0.99) : 1.0;
    const double a = w / 8;
    const double b = w / 4;
    const double srtt = srttMs;
    srttMs = (1 - a) * srtt + a * s;
    rttvarMs = (1 - b) * rttvarMs + b * std::fabs(srtt - s);
    if (s > srttMs + rttvarMs) rttvarMs = s - srttMs;
  }
  lastSampleTime = now;
  if (rttvarMs == 0) rttvarMs = 15;
  rtoMs = std::max<double>(std::min<double>(srttMs + k * rttvarMs, maxMs), minMs);
}

void RtoEstimator::reset() {
  rtoMs = initialMs;
  lastSampleTime = 0;
}

void RtoEstimator::backoff() { rtoMs = std::min<double>(2 * rtoMs, maxMs); }

void RtoEstimator::write(rdr::OutStream& out) const {
  out.writeU32(static_cast<uint32_t>(initialMs));
  out.writeU32(static_cast<uint32_t>(minMs));
  out.writeU32(static_cast<uint32_t>(maxMs));
  out.writeU32(static_cast<uint32_t>(k));
  out.writeS64(scaled(rtoMs));
  out.writeS64(scaled(srttMs));
  out.writeS64(scaled(rttvarMs));
  out.writeU64(static_cast<uint64_t>(lastSampleTime));
}

void RtoEstimator::read(rdr::InStream& in) {
  initialMs = static_cast<int32_t>(in.readU32());
  minMs = static_cast<int32_t>(in.readU32());
  maxMs = static_cast<int32_t>(in.readU32());
  k = static_cast<int32_t>(in.readU32());
  rtoMs = static_cast<double>(in.readS64()) / kScale;
  srttMs = static_cast<double>(in.readS64()) / kScale;
  rttvarMs = static_cast<double>(in.readS64()) / kScale;
  lastSampleTime = static_cast<int64_t>(in.readU64());
}

}  // namespace io
