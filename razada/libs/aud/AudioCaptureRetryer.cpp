#include "aud/AudioCaptureRetryer.h"

#include <algorithm>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace aud {

namespace {

plat::LogSrc vlog("AudioCaptureRetryer");

}  // namespace

AudioCaptureRetryer::AudioCaptureRetryer(AudioSource* source, AudioCaptureCallback* callback,
                                         int bufferMs, int queueMs, const char* label)
    : source_(source),
      callback_(callback),
      bufferMs_(bufferMs),
      queueMs_(std::max(queueMs, bufferMs)),
      label_(label ? label : ""),
      failureTimer_(this),
      restartTimer_(this),
      kicker_(this) {
  source_->addCallback(this, true);
  start();
  // The owner learns a format even when nothing could start yet.
  if (!formatKnown_) callback_->format(AudioFormat::stereo48k());
}

AudioCaptureRetryer::~AudioCaptureRetryer() {
  source_->addCallback(this, false);
  cap_.reset();
  failureTimer_.cancel();
  restartTimer_.cancel();
}

void AudioCaptureRetryer::start() {
  PLAT_ASSERT(!cap_ && "!cap");
  try {
    cap_ = source_->createCapture(this, bufferMs_, queueMs_);
  } catch (const plat::Exception& e) {
    // The same failure again and again is said once.
    if (lastError_ != e.msg() || lastErrorType_ != e.type()) {
      vlog.info("Failed to start capture: %s", e.msg());
      lastError_ = e.msg();
      lastErrorType_ = e.type();
    }
    if (!paused_) {
      int delay = std::clamp(restartTimer_.intervalMs() * 2, kRestartMs, kMaxBackoffMs);
      restartTimer_.start(delay);
    }
  }
}

void AudioCaptureRetryer::pause(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (paused) restartTimer_.cancel();
  if (cap_) {
    try {
      cap_->pause(paused);
    } catch (const plat::Exception& e) {
      vlog.info("Failed to pause/resume capture: %s", e.msg());
      cap_.reset();
    }
  }
  if (!paused && !cap_) {
    vlog.debug("Restarting");
    restartTimer_.start(kRestartMs);
  }
}

void AudioCaptureRetryer::format(const AudioFormat& format) {
  formatKnown_ = true;
  // A new capture waits for the owner to resume it.
  pause(true);
  callback_->format(format);
}

void AudioCaptureRetryer::captured(const void* samples, int frames, uint64_t timestamp) {
  callback_->captured(samples, frames, timestamp);
}

// The capture is destroyed from the loop, never inside its own call.
void AudioCaptureRetryer::failed() { failureTimer_.start(0); }

void AudioCaptureRetryer::sourceChanged() { kicker_.kick(); }

void AudioCaptureRetryer::dropCapture() {
  cap_.reset();
  if (!paused_) {
    vlog.debug("Restarting");
    restartTimer_.start(kRestartMs);
  }
}

bool AudioCaptureRetryer::timerExpired(plat::Timer* timer) {
  if (timer == &failureTimer_)
    dropCapture();
  else if (!cap_)
    start();
  return false;
}

void AudioCaptureRetryer::kicked(plat::Kicker*) { dropCapture(); }

}  // namespace aud
