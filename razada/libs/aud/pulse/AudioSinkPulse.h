#pragma once

#include <memory>
#include <string>

#include "aud/AudioPlayback.h"

struct pa_glib_mainloop;

namespace aud::pulse {
class PulseStream;
}

namespace aud {

// Outputs on PulseAudio, their callbacks on the GLib main context. While
// no output can be made it looks for the server once a second, so that the
// sound is back as soon as the server is (not at the players' next try,
// which may be a minute on).
class AudioSinkPulse : public AudioSink {
 public:
  static constexpr unsigned kReturnPollMs = 1000;

  AudioSinkPulse();
  ~AudioSinkPulse() override;
  std::unique_ptr<AudioPlayback> createPlayback(AudioPlaybackCallback* callback,
                                                const AudioFormat& format, int bufferHintMs,
                                                int hardLimitMs, const char* deviceName) override;
  // Whether a sound server answers.
  bool isAvailable() override;

 private:
  void watchForReturn(bool on) override;
  static int lookForServer(void* self);

  pa_glib_mainloop* loop_;
  unsigned poll_ = 0;  // the GLib source of the looks
  bool answered_ = false;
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
