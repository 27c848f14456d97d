#include "aud/AudioFormat.h"

#include <cstring>

namespace aud {

bool AudioFormat::equalChannels(const AudioFormat& other) const {
  if (channels != other.channels) return false;
  if (channels <= 0) return true;
  int n = channels < kMaxChannels ? channels : kMaxChannels;
  return std::memcmp(layout, other.layout, static_cast<size_t>(n)) == 0;
}

bool AudioFormat::operator==(const AudioFormat& other) const {
  return sampleRate == other.sampleRate && depth == other.depth && coding == other.coding &&
         equalChannels(other);
}

}  // namespace aud
