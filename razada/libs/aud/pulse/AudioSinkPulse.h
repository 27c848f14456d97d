#pragma once

#include <memory>
#include <string>

#include "aud/AudioPlayback.h"

struct pa_glib_mainloop;

namespace aud::pulse {
class PulseStream;
}

namespace aud {

// Outputs on PulseAudio, their callbacks on the GLib main context.
class AudioSinkPulse : public AudioSink {
 public:
  AudioSinkPulse();
  ~AudioSinkPulse() override;
  std::unique_ptr<AudioPlayback> createPlayback(AudioPlaybackCallback* callback,
                                                const AudioFormat& format, int bufferHintMs,
                                                int hardLimitMs, const char* deviceName) override;
  // Whether a sound server answers.
  bool isAvailable() override;

 private:
  pa_glib_mainloop* loop_;
};

// One stream on the sink named by AudioPlaybackDevice (its description), or
// on the default sink. An underrun found by getBufferedTicks is answered by a
// new stream; other failures are thrown to the player. Paused, or muted by
// the callback, the stream is corked.
class AudioPlaybackPulse : public AudioPlayback {
 public:
  AudioPlaybackPulse(pa_glib_mainloop* loop, AudioPlaybackCallback* callback,
                     const AudioFormat& format, int bufferHintMs, int hardLimitMs,
                     const char* deviceName);
  ~AudioPlaybackPulse() override;

  void write(const void* samples, int frames) override;
  void setPaused(bool p) override;
  int getBufferedTicks() override;
  void updateVolume() override;

  const std::string& sinkName() const { return sinkName_; }
  pulse::PulseStream* stream() { return stream_.get(); }

 private:
  void newStream();
  bool corked();

  pa_glib_mainloop* loop_;
  std::string sinkName_;
  std::unique_ptr<pulse::PulseStream> stream_;
};

}  // namespace aud
