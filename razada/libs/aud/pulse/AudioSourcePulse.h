#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "aud/AudioBlockQueue.h"
#include "aud/AudioCapture.h"
#include "plat/ConfigParameter.h"
#include "plat/Kicker.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace aud {

// The computer's sound as AudioCaptureDevice names it: "output" is what
// plays on the default sink (its monitor), "input" the default source, and
// any other text the name of a source. _AudioCaptureFrequency is the rate.
class AudioSourcePulse : public AudioSource, private plat::ParameterChangedCallback {
 public:
  AudioSourcePulse();
  ~AudioSourcePulse() override;

  std::unique_ptr<AudioCapture> createCapture(AudioCaptureCallback* callback, int bufferMs,
                                              int queueMs) override;

  static plat::StringParameter& deviceParam();
  static plat::IntParameter& frequencyParam();
  // The PulseAudio source that a device name stands for.
  static std::string sourceFor(const std::string& device);

 private:
  void parameterChanged(plat::ConfigParameter* param, int priority) override;
  void readSettings();

  std::mutex mutex_;
  std::string device_;
  int rate_ = 0;
};

// One record stream on a connection of its own, served by a PulseAudio
// thread. Blocks are checked and copied there, queued under a lock and
// handed to the callback on the owner's loop through a kicker; so are
// the stream's and the server's failures. Starts paused (corked).
class AudioCapturePulse : public AudioCapture, private plat::Kickee {
 public:
  static constexpr int kConnectMs = 5000;
  // Larger pieces than this from the server are refused, not copied.
  static constexpr int kMaxPieceMs = 2000;

  // device: as AudioCaptureDevice gives it. Throws plat::Exception when
  // no server answers or the source is unknown ("Unknown audio device").
  AudioCapturePulse(AudioCaptureCallback* callback, const std::string& device, int rate,
                    int bufferMs, int queueMs);
  ~AudioCapturePulse() override;
  AudioCapturePulse(const AudioCapturePulse&) = delete;
  AudioCapturePulse& operator=(const AudioCapturePulse&) = delete;

  void pause(bool paused) override;

  const AudioFormat& format() const { return format_; }
  // The source's name as the server resolved it.
  const std::string& sourceName() const { return sourceName_; }
  // The stream's fragment: the bytes the server hands over at a time.
  uint32_t fragmentBytes() const { return fragmentBytes_; }

 private:
  static void contextState(pa_context* c, void* self);
  static void streamState(pa_stream* s, void* self);
  static void streamRead(pa_stream* s, size_t bytes, void* self);
  void kicked(plat::Kicker* kicker) override;

  // On the PulseAudio thread.
  void readPieces();
  bool takePiece(const void* data, size_t bytes);
  void storeError(const std::string& text);
  void releaseLoop();

  AudioCaptureCallback* callback_;
  AudioFormat format_;
  std::string device_;
  std::string sourceName_;
  uint32_t fragmentBytes_ = 0;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool paused_ = true;
  bool timedOut_ = false;
  // The PulseAudio thread's, under the loop's lock.
  uint64_t counter_ = 0;
  bool started_ = false;

  std::unique_ptr<AudioBlockQueue> queue_;
  plat::Kicker kicker_;
};

}  // namespace aud
