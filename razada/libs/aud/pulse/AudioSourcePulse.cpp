#include "aud/pulse/AudioSourcePulse.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <climits>
#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace aud {

namespace {

plat::LogSrc vlog("AudioCapturePulse");

plat::StringParameter gDevice(
    "AudioCaptureDevice",
    "The name of the device to use for audio capture, or \"output\" for audio output from other "
    "applications, or \"input\" for the default input device.  Run \"pactl list sources short\" "
    "for a list of devices.",
    "output", true);

plat::IntParameter gFrequency("_AudioCaptureFrequency", "", 48000, false, nullptr, 0, INT32_MAX);

constexpr int kChannels = 2;
constexpr size_t kFrameBytes = sizeof(float) * kChannels;

// The loop's lock, held by the owner's thread while it talks to the server.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

// ---- the source ----

AudioSourcePulse::AudioSourcePulse() {
  readSettings();
  gDevice.addCallback(this);
  // A new rate too takes a new capture; it would wait for the next change
  // of device otherwise.
  gFrequency.addCallback(this);
}

AudioSourcePulse::~AudioSourcePulse() {
  gFrequency.removeCallback(this);
  gDevice.removeCallback(this);
}

plat::StringParameter& AudioSourcePulse::deviceParam() { return gDevice; }
plat::IntParameter& AudioSourcePulse::frequencyParam() { return gFrequency; }

std::string AudioSourcePulse::sourceFor(const std::string& device) {
  if (device == "output") return "@DEFAULT_MONITOR@";
  if (device.empty() || device == "input") return "@DEFAULT_SOURCE@";
  return device;
}

void AudioSourcePulse::readSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  plat::String value = gDevice.value();
  device_ = value.get() ? value.get() : "";
  rate_ = gFrequency.value();
}

void AudioSourcePulse::parameterChanged(plat::ConfigParameter*, int) {
  readSettings();
  notifyChanged();
}

std::unique_ptr<AudioCapture> AudioSourcePulse::createCapture(AudioCaptureCallback* callback,
                                                              int bufferMs, int queueMs) {
  std::string device;
  int rate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device = device_;
    rate = rate_;
  }
  return std::make_unique<AudioCapturePulse>(callback, device, rate, bufferMs, queueMs);
}

// ---- the capture ----

AudioCapturePulse::AudioCapturePulse(AudioCaptureCallback* callback, const std::string& device,
                                     int rate, int bufferMs, int queueMs)
    : callback_(callback), device_(device), kicker_(this) {
  format_.sampleRate = static_cast<uint32_t>(rate);
  format_.setChannels(kChannels);
  format_.depth = 32;
  format_.coding = AudioFormat::kFloat;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rate), kChannels};
  if (rate <= 0 || !pa_sample_spec_valid(&spec))
    throw plat::Exception(1, "Bad audio capture rate %d", rate);
  queue_ =
      std::make_unique<AudioBlockQueue>(format_, size_t(int64_t(queueMs) * rate / 1000) * kChannels,
                                        size_t(kMaxPieceMs) * size_t(rate) / 1000 * kFrameBytes);

  loop_ = pa_threaded_mainloop_new();
  if (!loop_) throw plat::Exception("pa_threaded_mainloop_new failed");
  try {
    if (pa_threaded_mainloop_start(loop_) < 0) throw plat::Exception("PulseAudio: no thread");
    Locked locked(loop_);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    ctx_ = pa_context_new(api, "qtmagent");
    if (!ctx_) throw plat::Exception("pa_context_new failed");
    pa_context_set_state_callback(ctx_, contextState, this);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      throw plat::Exception(1, "PulseAudio: %s", pa_strerror(pa_context_errno(ctx_)));
    // The waits below end at the latest when this fires.
    pa_time_event* limit = pa_context_rttime_new(
        ctx_, pa_rtclock_now() + pa_usec_t(kConnectMs) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
          auto* me = static_cast<AudioCapturePulse*>(self);
          me->timedOut_ = true;
          pa_threaded_mainloop_signal(me->loop_, 0);
        },
        this);
    struct FreeLimit {
      pa_mainloop_api* api;
      pa_time_event* event;
      ~FreeLimit() {
        if (event) api->time_free(event);
      }
    } freeLimit{api, limit};

    for (;;) {
      pa_context_state_t s = pa_context_get_state(ctx_);
      if (s == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(s))
        throw plat::Exception(1, "PulseAudio: %s", pa_strerror(pa_context_errno(ctx_)));
      if (timedOut_) throw plat::Exception("PulseAudio: no answer from the sound server");
      pa_threaded_mainloop_wait(loop_);
    }

    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_ = pa_stream_new(ctx_, "Remote capture", &spec, &map);
    if (!stream_) throw plat::Exception(1, "PulseAudio: %s", pa_strerror(pa_context_errno(ctx_)));
    pa_stream_set_state_callback(stream_, streamState, this);
    pa_stream_set_read_callback(stream_, streamRead, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<uint32_t>(int64_t(bufferMs) * rate / 1000 * int64_t(kFrameBytes));
    const std::string source = AudioSourcePulse::sourceFor(device_);
    if (pa_stream_connect_record(
            stream_, source.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY)) < 0)
      throw plat::Exception(1, "PulseAudio: %s", pa_strerror(pa_context_errno(ctx_)));
    for (;;) {
      pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) {
        int err = pa_context_errno(ctx_);
        if (err == PA_ERR_NOENTITY)
          throw plat::Exception(1, "Unknown audio device '%s'", device_.c_str());
        throw plat::Exception(1, "PulseAudio: %s", pa_strerror(err));
      }
      if (timedOut_) throw plat::Exception("PulseAudio: no answer from the sound server");
      pa_threaded_mainloop_wait(loop_);
    }
    const char* name = pa_stream_get_device_name(stream_);
    sourceName_ = name ? name : source;
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_);
    fragmentBytes_ = got ? got->fragsize : 0;
    started_ = true;
  } catch (...) {
    releaseLoop();
    throw;
  }
  char text[AudioFormat::kTextSize];
  vlog.info("Capturing %s audio from %s", format_.toString(text), sourceName_.c_str());
  callback_->format(format_);
}

AudioCapturePulse::~AudioCapturePulse() {
  vlog.info("Stopping capture");
  releaseLoop();
}

void AudioCapturePulse::releaseLoop() {
  if (!loop_) return;
  {
    Locked locked(loop_);
    // What follows is our own doing, not a failure.
    started_ = false;
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

void AudioCapturePulse::pause(bool paused) {
  if (paused == paused_) return;
  {
    Locked locked(loop_);
    pa_operation* op = nullptr;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY)
      op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr);
    if (!op) throw plat::Exception("PulseAudio: the capture stream is gone");
    pa_operation_unref(op);
  }
  paused_ = paused;
  vlog.debug("Pause %d", paused ? 1 : 0);
}

void AudioCapturePulse::contextState(pa_context* c, void* self) {
  auto* me = static_cast<AudioCapturePulse*>(self);
  pa_context_state_t s = pa_context_get_state(c);
  if (!PA_CONTEXT_IS_GOOD(s))
    me->storeError(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(c)));
  pa_threaded_mainloop_signal(me->loop_, 0);
}

void AudioCapturePulse::streamState(pa_stream* s, void* self) {
  auto* me = static_cast<AudioCapturePulse*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
    me->storeError(std::string("PulseAudio: ") +
                   pa_strerror(pa_context_errno(pa_stream_get_context(s))));
  pa_threaded_mainloop_signal(me->loop_, 0);
}

void AudioCapturePulse::streamRead(pa_stream*, size_t, void* self) {
  static_cast<AudioCapturePulse*>(self)->readPieces();
}

void AudioCapturePulse::readPieces() {
  while (stream_ && pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
      storeError(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(ctx_)));
      return;
    }
    if (bytes == 0) return;
    bool ok = takePiece(data, bytes);
    pa_stream_drop(stream_);
    if (!ok) return;
  }
}

bool AudioCapturePulse::takePiece(const void* data, size_t bytes) {
  const uint64_t timestamp = counter_;
  switch (queue_->push(data, bytes, timestamp)) {
    case AudioBlockQueue::kRefused:
      storeError("Bad block of " + std::to_string(bytes) + " bytes from the sound server");
      return false;
    case AudioBlockQueue::kQueued:
      kicker_.kick();
      break;
    case AudioBlockQueue::kSilent:
      break;
  }
  // A hole in the stream, and silence, take time but send nothing.
  counter_ += bytes / kFrameBytes;
  return true;
}

void AudioCapturePulse::storeError(const std::string& text) {
  if (started_ && queue_->setError(text)) kicker_.kick();
}

void AudioCapturePulse::kicked(plat::Kicker*) {
  std::string error = queue_->deliver(callback_);
  if (!error.empty()) {
    vlog.info("Error in audio input: %s", error.c_str());
    callback_->failed();
  }
}

}  // namespace aud
