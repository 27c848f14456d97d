#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aud {

struct AudioFormat;

// Gains from the channels of one format onto the positions of another: one
// row per output channel, one column per input channel. A position the
// output lacks goes to its nearest neighbours, or is dropped.
class ChannelMixer {
 public:
  void build(const AudioFormat& in, const AudioFormat& out);

  int inChannels() const { return inChannels_; }
  int outChannels() const { return outChannels_; }
  float gain(int out, int in) const { return matrix_[static_cast<size_t>(out * inChannels_ + in)]; }
  const float* matrix() const { return matrix_.data(); }
  // Present only when every gain is 0 or 1: the input channel each output
  // copies, or -1 for silence.
  bool hasSelection() const { return !selection_.empty(); }
  const int32_t* selection() const { return selection_.data(); }
  // Output rows with a non-zero sum.
  int usedOutputs() const;

 private:
  int inChannels_ = 0;
  int outChannels_ = 0;
  std::vector<float> matrix_;
  std::vector<int32_t> selection_;
};

}  // namespace aud
