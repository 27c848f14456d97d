/*
 * Plays audio through PulseAudio on the GLib main loop. AudioSinkPulse owns the loop adapter and
 * lends it to the playbacks it creates, so they must be gone before the sink is. A playback sends
 * its samples, pauses and volume to one PulseStream and replaces that stream after an underrun.
 * Apart from this, watchForReturn runs a timer that looks for an answering server and calls
 * serverBack.
 */
#include "aud/pulse/AudioSinkPulse.h"

#include <glib.h>
#include <pulse/glib-mainloop.h>

#include "aud/pulse/PulseDevices.h"
#include "aud/pulse/PulseStream.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace aud {

namespace {

plat::LogSrc vlog("AudioPlaybackPulse");

}  // namespace

AudioSinkPulse::AudioSinkPulse() : loop_(pa_glib_mainloop_new(nullptr)) {}

AudioSinkPulse::~AudioSinkPulse() {
  // The timer holds a bare pointer to this object, so it has to go first.
  watchForReturn(false);
  pa_glib_mainloop_free(loop_);
}

void AudioSinkPulse::watchForReturn(bool on) {
  answered_ = false;
  // The old timer is removed before a new one is added, so at most one runs; 0 means none.
  if (poll_) g_source_remove(poll_);
  poll_ = on ? g_timeout_add(kReturnPollMs, lookForServer, this) : 0;
}

// Until an output plays again: a server that answers but gives no output
// is looked at once a second.
int AudioSinkPulse::lookForServer(void* data) {
  auto* self = static_cast<AudioSinkPulse*>(data);
  if (!pulse::isServerAvailable()) return G_SOURCE_CONTINUE;
  if (!self->answered_) vlog.info("The sound server answers again");
  // Set before serverBack, so that a reset by watchForReturn from within that call would last.
  self->answered_ = true;
  self->serverBack();
  return G_SOURCE_CONTINUE;
}

std::unique_ptr<AudioPlayback> AudioSinkPulse::createPlayback(AudioPlaybackCallback* callback,
                                                              const AudioFormat& format,
                                                              int bufferHintMs, int hardLimitMs,
                                                              const char* deviceName) {
  return std::make_unique<AudioPlaybackPulse>(loop_, callback, format, bufferHintMs, hardLimitMs,
                                              deviceName);
}

bool AudioSinkPulse::isAvailable() { return pulse::isServerAvailable(); }

AudioPlaybackPulse::AudioPlaybackPulse(pa_glib_mainloop* loop, AudioPlaybackCallback* cb,
                                       const AudioFormat& fmt, int bufferHintMs, int hardLimitMs,
                                       const char* deviceName)
    : AudioPlayback(cb, bufferHintMs, hardLimitMs, deviceName), loop_(loop) {
  // newStream reads format and sinkName_, so both are set before it.
  format = pulse::PulseStream::outputFormat(fmt);
  sinkName_ = pulse::findSink(pulse::playbackDeviceParam().get());
  newStream();
  char text[AudioFormat::kTextSize];
  vlog.debug("Playing %s audio on %s", format.toString(text),
             sinkName_.empty() ? "default device" : sinkName_.c_str());
}

AudioPlaybackPulse::~AudioPlaybackPulse() = default;

// Without a callback the stream counts as not muted.
bool AudioPlaybackPulse::corked() { return paused || (callback && callback->isMuted(this)); }

void AudioPlaybackPulse::newStream() {
  int volume = callback ? callback->getVolume(this) : 100;
  // Built in full before it replaces stream_: if the constructor throws, the old stream stays.
  auto next =
      std::make_unique<pulse::PulseStream>(pa_glib_mainloop_get_api(loop_), sinkName_, format,
                                           bufferHintMs, hardLimitMs, volume, corked());
  stream_ = std::move(next);
}

void AudioPlaybackPulse::write(const void* samples, int frames) {
  if (paused) setPaused(false);
  stream_->write(samples, frames);
}

void AudioPlaybackPulse::setPaused(bool p) {
  AudioPlayback::setPaused(p);
  try {
    // corked() combines pause and mute, so ending a pause does not start a muted stream.
    stream_->setCorked(corked());
  } catch (const plat::Exception& e) {
    vlog.debug("Failed to stop/start stream: %s", e.msg());
  }
}

int AudioPlaybackPulse::getBufferedTicks() {
  try {
    return stream_->bufferedFrames();
  } catch (const AudioUnderrun&) {
    vlog.debug("Audio underrun, new stream");
    // The new stream starts empty, hence 0. An exception from newStream goes on to the caller.
    newStream();
    return 0;
  }
}

void AudioPlaybackPulse::updateVolume() {
  try {
    stream_->setVolume(callback ? callback->getVolume(this) : 100);
    // Muting is done by corking, so a volume update must refresh that too.
    stream_->setCorked(corked());
  } catch (const plat::Exception& e) {
    vlog.debug("Failed to set volume: %s", e.msg());
  }
}

}  // namespace aud
