#pragma once

#include <memory>

#include "aud/AudioFormat.h"
#include "plat/Exception.h"
#include "plat/String.h"

namespace aud {

class AudioPlayback;

// The owner of a playback, asked for the volume and told of device changes.
class AudioPlaybackCallback {
 public:
  // A volume of 0 to 100 chosen at the device.
  virtual void setVolumeFromPlayback(AudioPlayback* playback, int volume) = 0;
  virtual int getVolume(AudioPlayback* playback) = 0;
  virtual bool isMuted(AudioPlayback* playback) = 0;
  virtual ~AudioPlaybackCallback();
};

// One stream played on an output device.
class AudioPlayback {
 public:
  AudioPlayback(AudioPlaybackCallback* callback, int bufferHintMs, int hardLimitMs,
                const char* deviceName);
  virtual ~AudioPlayback();
  AudioPlayback(const AudioPlayback&) = delete;
  AudioPlayback& operator=(const AudioPlayback&) = delete;

  virtual const AudioFormat& getFormat() const { return format; }
  // Frames in getFormat(); an output whose audio ran out throws AudioUnderrun.
  virtual void write(const void* samples, int frames) = 0;
  virtual void setPaused(bool p) { paused = p; }
  // Written but not yet played, at the format's rate.
  virtual int getBufferedTicks() = 0;
  // Applies the callback's volume to the device.
  virtual void updateVolume() = 0;

  AudioPlaybackCallback* callback;
  AudioFormat format;
  int bufferHintMs;
  int hardLimitMs;
  plat::String deviceName;
  bool paused = false;
};

// A platform's factory of playbacks.
class AudioSink {
 public:
  // Hears the sink's sound stop (an output could not be made: the sound
  // server is gone) and come back (an output played again): the user is
  // told, where otherwise the sound would only go quiet.
  class Listener {
   public:
    virtual void soundStopped() = 0;
    virtual void soundBack() = 0;
    virtual ~Listener();
  };

  virtual std::unique_ptr<AudioPlayback> createPlayback(AudioPlaybackCallback* callback,
                                                        const AudioFormat& format, int bufferHintMs,
                                                        int hardLimitMs,
                                                        const char* deviceName) = 0;
  // Whether audio can be played here at all.
  virtual bool isAvailable() = 0;
  virtual ~AudioSink();

  void setListener(Listener* listener) { listener_ = listener; }
  // From the players: no output could be made, or one played.
  void outputFailed();
  void outputPlayed();
  // Counts the times the sink found its sound server back after outputs
  // failed: a player waiting out its pause tries again at once.
  int returns() const { return returns_; }

 protected:
  // While on, the sink may watch for its server's return (serverBack).
  virtual void watchForReturn(bool on) {}
  void serverBack() { returns_++; }

 private:
  Listener* listener_ = nullptr;
  bool stopped_ = false;
  int returns_ = 0;
};

// An output's buffered audio ran out.
class AudioUnderrun : public plat::Exception {
 public:
  explicit AudioUnderrun(const char* text = "Audio underrun");
  ~AudioUnderrun() override;
};

}  // namespace aud
