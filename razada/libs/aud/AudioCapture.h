#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "aud/AudioFormat.h"

namespace aud {

// Where a capture reports, always on the thread that owns the capture.
class AudioCaptureCallback {
 public:
  virtual void format(const AudioFormat& format) = 0;
  // timestamp: the index, in frames since the capture began, of the
  // block's first frame.
  virtual void captured(const void* samples, int frames, uint64_t timestamp) = 0;
  // The capture can no longer deliver; a wrapper may start a new one.
  virtual void failed() {}
  virtual ~AudioCaptureCallback();
};

// One running capture from a sound device; it starts paused.
class AudioCapture {
 public:
  // Throws plat::Exception when the device will not pause or resume.
  virtual void pause(bool paused) = 0;
  virtual ~AudioCapture();
};

// Makes captures of the configured device and tells its listeners when the
// configuration changes (from any thread).
class AudioSource {
 public:
  class Callback {
   public:
    virtual void sourceChanged() = 0;
    virtual ~Callback();
  };

  AudioSource() = default;
  virtual ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // bufferMs: the length of one block; queueMs: how much may wait for the
  // owner's loop. Throws plat::Exception when the capture cannot start.
  virtual std::unique_ptr<AudioCapture> createCapture(AudioCaptureCallback* callback, int bufferMs,
                                                      int queueMs) = 0;

  void addCallback(Callback* callback, bool add);
  void notifyChanged();

 private:
  // Recursive: a listener may remove itself while it is told.
  std::recursive_mutex mutex_;
  std::vector<Callback*> cbs_;
};

}  // namespace aud
