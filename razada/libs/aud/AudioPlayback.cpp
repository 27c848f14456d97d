#include "aud/AudioPlayback.h"

namespace aud {

AudioPlaybackCallback::~AudioPlaybackCallback() = default;

AudioPlayback::AudioPlayback(AudioPlaybackCallback* cb, int hintMs, int limitMs, const char* device)
    : callback(cb),
      bufferHintMs(hintMs),
      hardLimitMs(limitMs),
      deviceName(device ? plat::String(device) : plat::String()) {}

AudioPlayback::~AudioPlayback() = default;

AudioSink::~AudioSink() = default;

AudioUnderrun::AudioUnderrun(const char* text) : Exception(text) { setType("AudioUnderrun"); }
AudioUnderrun::~AudioUnderrun() = default;

}  // namespace aud
