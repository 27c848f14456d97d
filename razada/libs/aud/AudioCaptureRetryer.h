#pragma once

#include <memory>
#include <string>

#include "aud/AudioCapture.h"
#include "plat/Kicker.h"
#include "plat/Timer.h"

namespace aud {

// Keeps a capture of a source alive for its owner: a start that fails is
// retried with a back-off from 500 ms doubling to 64 s, a capture that
// fails or whose source changed is replaced after 500 ms. Every new capture
// stays paused until the owner resumes it. Runs on its owner's loop; only
// sourceChanged may come from another thread.
class AudioCaptureRetryer : public AudioCapture,
                            private AudioCaptureCallback,
                            private AudioSource::Callback,
                            private plat::Timer::Callback,
                            private plat::Kickee {
 public:
  static constexpr int kRestartMs = 500;
  static constexpr int kMaxBackoffMs = 64000;

  // Neither is owned; both outlive this object. Reports the default format
  // when the first start gives none.
  AudioCaptureRetryer(AudioSource* source, AudioCaptureCallback* callback, int bufferMs,
                      int queueMs, const char* label);
  ~AudioCaptureRetryer() override;
  AudioCaptureRetryer(const AudioCaptureRetryer&) = delete;
  AudioCaptureRetryer& operator=(const AudioCaptureRetryer&) = delete;

  void pause(bool paused) override;

  bool paused() const { return paused_; }
  bool capturing() const { return cap_ != nullptr; }

 private:
  void format(const AudioFormat& format) override;
  void captured(const void* samples, int frames, uint64_t timestamp) override;
  void failed() override;
  void sourceChanged() override;
  bool timerExpired(plat::Timer* timer) override;
  void kicked(plat::Kicker* kicker) override;

  void start();
  // The capture is gone: a new one after 500 ms unless paused.
  void dropCapture();

  AudioSource* source_;
  AudioCaptureCallback* callback_;
  int bufferMs_;
  int queueMs_;
  std::string label_;
  std::string lastError_;
  std::string lastErrorType_;
  bool paused_ = true;
  bool formatKnown_ = false;
  plat::Timer failureTimer_;
  plat::Timer restartTimer_;
  plat::Kicker kicker_;
  std::unique_ptr<AudioCapture> cap_;
};

}  // namespace aud
