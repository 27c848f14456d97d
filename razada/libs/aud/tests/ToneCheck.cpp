/*
 * Measures how far a capture consists of an expected tone: findTone() takes the whole power from
 * rms(), asks tonePower() about each probe and reports the strongest one with its share.
 */
#include "ToneCheck.h"

#include <cmath>

namespace aud::test {

double tonePower(const std::vector<float>& samples, double freq, double rate) {
  if (samples.empty()) return 0;
  const double coeff = 2 * std::cos(2 * M_PI * freq / rate);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    double s = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  const double n = double(samples.size());
  // Over whole cycles a sine of amplitude a makes power (a * n / 2) squared, so amplitude 1 gives
  // 0.5.
  return 2 * power / (n * n);
}

double rms(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float x : samples) sum += double(x) * x;
  return std::sqrt(sum / double(samples.size()));
}

Tone findTone(const std::vector<float>& samples, double rate, const std::vector<double>& probes) {
  Tone t;
  t.level = rms(samples);
  // Below a power of zero, so the first probe is taken even in silence; on a tie the earlier probe
  // stays.
  double best = -1;
  for (double f : probes) {
    double p = tonePower(samples, f, rate);
    if (p > best) {
      best = p;
      t.strongest = f;
    }
  }
  const double total = t.level * t.level;
  // Silence has no power to divide by and gets a share of 0.
  t.share = total > 0 ? best / total : 0;
  return t;
}

}  // namespace aud::test
