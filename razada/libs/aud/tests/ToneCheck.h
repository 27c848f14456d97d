#pragma once

#include <vector>

namespace aud::test {

// The power of one frequency in mono samples (Goertzel), scaled so that a
// sine of amplitude a at that frequency gives about a * a / 2.
double tonePower(const std::vector<float>& samples, double freq, double rate);
// Root mean square of the samples.
double rms(const std::vector<float>& samples);

// What a capture of a tone looks like: its level and which of the probed
// frequencies carries the most power.
struct Tone {
  double level = 0;
  double strongest = 0;
  double share = 0;  // that frequency's power over the whole power
};
Tone findTone(const std::vector<float>& samples, double rate, const std::vector<double>& probes);

}  // namespace aud::test
