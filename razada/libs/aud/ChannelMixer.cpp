/*
 * Builds the gain matrix that carries input channels onto output positions. build notes which
 * output holds each position, sends an input to its own position or to the first fallback whose
 * targets are all present, then scales the result. When only zeros and ones remain, it also
 * derives selection_, a plain channel copy list. usedOutputs reads the matrix of the last build.
 */
#include "aud/ChannelMixer.h"

#include "aud/AudioFormat.h"

namespace aud {

namespace {

struct Target {
  uint8_t code;
  float gain;
};

// A fallback: one or two positions that must all be present.
struct Fallback {
  Target a;
  Target b;  // code 0: a single target
};

constexpr float k071 = 0.71f;
constexpr float k087 = 0.87f;

constexpr Fallback one(uint8_t code) { return Fallback{Target{code, 1.0f}, Target{0, 0.0f}}; }
constexpr Fallback two(uint8_t a, float ga, uint8_t b, float gb) {
  return Fallback{Target{a, ga}, Target{b, gb}};
}
constexpr Fallback kEnd = Fallback{Target{0, 0.0f}, Target{0, 0.0f}};

// Index 0 is position 1; each list is tried in order, up to kEnd.
constexpr Fallback kFallbacks[AudioFormat::kPositions][5] = {
    {one(3), kEnd, kEnd, kEnd, kEnd},
    {two(1, k071, 3, k071), two(1, k087, 5, 0.5f), one(3), kEnd, kEnd},
    {two(1, k071, 5, k071), kEnd, kEnd, kEnd, kEnd},
    {two(5, k071, 3, k071), two(5, k087, 1, 0.5f), one(3), kEnd, kEnd},
    {one(3), kEnd, kEnd, kEnd, kEnd},
    {one(8), one(9), one(1), one(3), kEnd},
    {one(10), one(9), one(5), one(3), kEnd},
    {one(6), one(9), one(1), one(3), kEnd},
    {two(8, k071, 10, k071), two(6, k071, 7, k071), two(1, k071, 5, k071), one(3), kEnd},
    {one(7), one(9), one(5), one(3), kEnd},
};

int usedCount(const AudioFormat& f) {
  if (f.channels <= 0) return 0;
  return f.channels < AudioFormat::kMaxChannels ? f.channels : AudioFormat::kMaxChannels;
}

}  // namespace

void ChannelMixer::build(const AudioFormat& in, const AudioFormat& out) {
  inChannels_ = usedCount(in);
  outChannels_ = usedCount(out);
  matrix_.assign(static_cast<size_t>(inChannels_ * outChannels_), 0.0f);
  selection_.clear();

  // Output index by position code, -1 where absent. If two outputs share a code the later one
  // wins, and the earlier row stays zero.
  int carrier[AudioFormat::kPositions + 1];
  for (int& c : carrier) c = -1;
  for (int o = 0; o < outChannels_; o++) {
    int code = out.layout[o];
    if (code >= 1 && code <= AudioFormat::kPositions) carrier[code] = o;
  }

  auto at = [&](int o, int i) -> float& {
    return matrix_[static_cast<size_t>(o * inChannels_ + i)];
  };
  for (int i = 0; i < inChannels_; i++) {
    int code = in.layout[i];
    if (code < 1 || code > AudioFormat::kPositions) continue;
    if (carrier[code] >= 0) {
      at(carrier[code], i) = 1.0f;
      continue;
    }
    for (const Fallback& f : kFallbacks[code - 1]) {
      if (f.a.code == 0) break;
      // An input whose list runs out without a match keeps a zero column.
      if (carrier[f.a.code] < 0 || (f.b.code && carrier[f.b.code] < 0)) continue;
      at(carrier[f.a.code], i) = f.a.gain;
      if (f.b.code) at(carrier[f.b.code], i) = f.b.gain;
      break;
    }
  }

  float largest = 0.0f;
  for (int o = 0; o < outChannels_; o++) {
    float sum = 0.0f;
    for (int i = 0; i < inChannels_; i++) sum += at(o, i);
    if (sum > largest) largest = sum;
  }
  // One divisor for all rows keeps the balance between outputs. Inputs 1, 3, 5 onto outputs 1, 5
  // give rows of 1.71, so 1 becomes 0.58 and 0.71 becomes 0.42.
  if (largest > 1.0f)
    for (float& g : matrix_) g /= largest;

  for (float g : matrix_)
    if (g != 0.0f && g != 1.0f) return;
  // Row sums are at most 1 here, so a row of zeros and ones has a single source.
  selection_.assign(static_cast<size_t>(outChannels_), -1);
  for (int o = 0; o < outChannels_; o++) {
    for (int i = 0; i < inChannels_; i++) {
      if (at(o, i) != 0.0f) {
        selection_[static_cast<size_t>(o)] = i;
        break;
      }
    }
  }
}

int ChannelMixer::usedOutputs() const {
  int used = 0;
  for (int o = 0; o < outChannels_; o++) {
    float sum = 0.0f;
    for (int i = 0; i < inChannels_; i++) sum += gain(o, i);
    if (sum != 0.0f) used++;
  }
  return used;
}

}  // namespace aud
