#pragma once

#include <cstdint>

#include "aud/AudioFormat.h"

namespace aud::test {

// A format in the default layout for its channel count.
inline AudioFormat format(uint32_t rate, int channels, uint32_t depth = 16,
                          uint32_t coding = AudioFormat::kLittleEndianInt) {
  AudioFormat f;
  f.sampleRate = rate;
  f.setChannels(channels);
  f.depth = depth;
  f.coding = coding;
  return f;
}

}  // namespace aud::test
