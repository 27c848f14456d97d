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

AudioSink::Listener::~Listener() = default;

void AudioSink::outputFailed() {
  if (stopped_) return;
  stopped_ = true;
  watchForReturn(true);
  if (listener_) listener_->soundStopped();
}

void AudioSink::outputPlayed() {
  if (!stopped_) return;
  stopped_ = false;
  watchForReturn(false);
  if (listener_) listener_->soundBack();
}

AudioUnderrun::AudioUnderrun(const char* text) : Exception(text) { setType("AudioUnderrun"); }
AudioUnderrun::~AudioUnderrun() = default;

}  // namespace aud
