#pragma once

#include <cstdint>

namespace aud {

// A PCM format: buffers are interleaved frames, channel 0 first, and frame
// counts are called ticks where they measure time.
struct AudioFormat {
  static constexpr int kMaxChannels = 12;
  enum Coding : uint32_t { kBigEndianInt = 0, kLittleEndianInt = 1, kFloat = 2 };

  uint32_t sampleRate = 0;
  int32_t channels = 0;
  // Position code of channel k; 0 is no position.
  uint8_t layout[kMaxChannels] = {};
  uint32_t depth = 0;  // 16, 24 or 32
  uint32_t coding = kLittleEndianInt;

  uint32_t bytesPerSample() const { return (depth + 7) / 8; }
  // Same count and positions over the channels in use.
  bool equalChannels(const AudioFormat& other) const;
  bool operator==(const AudioFormat& other) const;
};

}  // namespace aud
