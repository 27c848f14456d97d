#include "aud/pulse/PulseStream.h"

#include <glib.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/volume.h>

#include <cstring>

#include "aud/AudioPlayback.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"

namespace aud::pulse {

namespace {

plat::BoolParameter gSupportSurround("_AudioSupportSurround", "", false);

pa_channel_position_t positionOf(uint8_t code, int channel) {
  switch (code) {
    case AudioFormat::kFrontLeft:
      return PA_CHANNEL_POSITION_FRONT_LEFT;
    case AudioFormat::kFrontLeftOfCentre:
      return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case AudioFormat::kFrontCentre:
      return PA_CHANNEL_POSITION_FRONT_CENTER;
    case AudioFormat::kFrontRightOfCentre:
      return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case AudioFormat::kFrontRight:
      return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case AudioFormat::kSideLeft:
      return PA_CHANNEL_POSITION_SIDE_LEFT;
    case AudioFormat::kSideRight:
      return PA_CHANNEL_POSITION_SIDE_RIGHT;
    case AudioFormat::kBackLeft:
      return PA_CHANNEL_POSITION_REAR_LEFT;
    case AudioFormat::kBackCentre:
      return PA_CHANNEL_POSITION_REAR_CENTER;
    case AudioFormat::kBackRight:
      return PA_CHANNEL_POSITION_REAR_RIGHT;
    default:
      return static_cast<pa_channel_position_t>(PA_CHANNEL_POSITION_AUX0 + channel);
  }
}

pa_cvolume volumeOf(int channels, int volume) {
  if (volume < 0) volume = 0;
  if (volume > 100) volume = 100;
  pa_cvolume cv;
  pa_cvolume_set(&cv, static_cast<unsigned>(channels),
                 static_cast<pa_volume_t>(uint64_t(PA_VOLUME_NORM) * volume / 100));
  return cv;
}

}  // namespace

AudioFormat PulseStream::outputFormat(const AudioFormat& in) {
  AudioFormat f = in;
  f.depth = 32;
  f.coding = AudioFormat::kFloat;
  if (!gSupportSurround && f.channels > 2) f.channels = 2;
  return f;
}

PulseStream::PulseStream(pa_mainloop_api* api, const std::string& sink, const AudioFormat& format,
                         int bufferHintMs, int hardLimitMs, int volume, bool corked)
    : format_(format),
      sink_(sink),
      frameBytes_(format.bytesPerFrame()),
      framesPerPiece_(static_cast<int>(format.sampleRate / 100)),
      hardLimitFrames_(static_cast<int>(int64_t(format.sampleRate) * hardLimitMs / 1000)),
      bufferHintMs_(bufferHintMs),
      volume_(volume),
      corked_(corked) {
  if (framesPerPiece_ < 1) framesPerPiece_ = 1;
  ctx_ = pa_context_new(api, "qtmconnect");
  if (!ctx_) throw plat::Exception("pa_context_new failed");
  pa_context_set_state_callback(ctx_, contextState, this);
  // Never start a sound server for us: with none there is no audio.
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::string text = pa_strerror(pa_context_errno(ctx_));
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
    throw plat::ExceptionFmt("pa_context_connect: %s", text.c_str());
  }
}

PulseStream::~PulseStream() {
  if (watchdog_) g_source_remove(watchdog_);
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (ctx_) {
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
  }
}

void PulseStream::fail(const char* text) {
  if (error_.empty()) error_ = text;
  ready_ = false;
}

void PulseStream::contextState(pa_context* c, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) {
    s->connectStream();
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    s->fail(pa_strerror(pa_context_errno(c)));
  }
}

void PulseStream::connectStream() {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = format_.sampleRate;
  spec.channels = static_cast<uint8_t>(format_.channels);
  pa_channel_map map;
  pa_channel_map_init(&map);
  map.channels = spec.channels;
  for (int i = 0; i < format_.channels; i++) map.map[i] = positionOf(format_.layout[i], i);
  stream_ = pa_stream_new(ctx_, "audio", &spec, &map);
  if (!stream_) return fail(pa_strerror(pa_context_errno(ctx_)));
  pa_stream_set_state_callback(stream_, streamState, this);
  pa_stream_set_underflow_callback(stream_, underflow, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(hardLimitFrames_ * frameBytes_);
  attr.tlength =
      static_cast<uint32_t>(int64_t(format_.sampleRate) * bufferHintMs_ / 1000 * frameBytes_);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_cvolume cv = volumeOf(format_.channels, volume_);
  int flags =
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING;
  if (corked_) flags |= PA_STREAM_START_CORKED;
  if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags), &cv, nullptr) < 0)
    fail(pa_strerror(pa_context_errno(ctx_)));
}

void PulseStream::streamState(pa_stream* st, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  pa_stream_state_t state = pa_stream_get_state(st);
  if (state == PA_STREAM_READY) {
    s->ready_ = true;
    std::string held;
    held.swap(s->pending_);
    if (!held.empty())
      s->writePieces(reinterpret_cast<const uint8_t*>(held.data()),
                     static_cast<int>(held.size()) / s->frameBytes_);
  } else if (!PA_STREAM_IS_GOOD(state)) {
    s->fail(pa_strerror(pa_context_errno(s->ctx_)));
  }
}

void PulseStream::underflow(pa_stream*, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  if (!s->corked_) s->underrun_ = true;
}

void PulseStream::checkFailures() {
  if (!error_.empty()) throw plat::ExceptionFmt("PulseAudio: %s", error_.c_str());
  if (underrun_) throw AudioUnderrun("Audio underrun");
  if (watchdogFired_) throw plat::Exception("Audio queue watchdog fired, restarting");
}

// The bytes played: the stream's clock (interpolated between the server's
// timing updates) at its rate; 0 before the first update.
int64_t PulseStream::readIndex() const {
  pa_usec_t usec = 0;
  if (!stream_ || pa_stream_get_time(stream_, &usec) < 0) return 0;
  return int64_t(usec * format_.sampleRate / 1000000) * frameBytes_;
}

int64_t PulseStream::writeIndex() const { return written_; }

int PulseStream::bufferedFrames() {
  checkFailures();
  if (!ready_) return static_cast<int>(pending_.size()) / frameBytes_;

  // Written and not yet heard: the stream's latency, which counts what the
  // server has taken into the sink's buffer too.
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
    // Nothing left to hear and the server has taken all we wrote: the
    // stream ran dry, whether or not the server's underflow notice came.
    if ((negative || latency == 0) && !corked_ && written_ > 0 && readIndex() >= written_) {
      underrun_ = true;
      checkFailures();
    }
    return negative ? 0 : static_cast<int>(latency * format_.sampleRate / 1000000);
  }
  int64_t r = readIndex(), w = writeIndex();
  return w <= r ? 0 : static_cast<int>((w - r) / frameBytes_);
}

int PulseStream::queuedFrames() const {
  int64_t r = readIndex();
  if (!ready_) return static_cast<int>(pending_.size()) / frameBytes_;
  return written_ <= r ? 0 : static_cast<int>((written_ - r) / frameBytes_);
}

void PulseStream::write(const void* samples, int frames) {
  checkFailures();
  // A corked stream (paused or muted) plays nothing: what comes meanwhile
  // would only fill it up to the hard limit.
  if (frames <= 0 || corked_) return;
  if (queuedFrames() + frames > hardLimitFrames_)
    throw plat::Exception("Audio queue hit hard limit, restarting");
  const uint8_t* p = static_cast<const uint8_t*>(samples);
  if (!ready_) {
    pending_.append(reinterpret_cast<const char*>(p), static_cast<size_t>(frames) * frameBytes_);
    return;
  }
  writePieces(p, frames);
}

void PulseStream::writePieces(const uint8_t* p, int frames) {
  while (frames > 0) {
    int n = frames < framesPerPiece_ ? frames : framesPerPiece_;
    if (pa_stream_write(stream_, p, static_cast<size_t>(n) * frameBytes_, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
      return fail(pa_strerror(pa_context_errno(ctx_)));
    pieces_++;
    written_ += int64_t(n) * frameBytes_;
    p += n * frameBytes_;
    frames -= n;
  }
  armWatchdog();
}

void PulseStream::armWatchdog() {
  if (watchdog_ || corked_) return;
  watchedReadIndex_ = readIndex();
  watchdog_ = g_timeout_add(kWatchdogMs, reinterpret_cast<GSourceFunc>(watchdogTick), this);
}

int PulseStream::watchdogTick(void* self) {
  auto* s = static_cast<PulseStream*>(self);
  int64_t r = s->readIndex(), w = s->writeIndex();
  // Less than the start threshold waits for more by design: no stall.
  const pa_buffer_attr* a = pa_stream_get_buffer_attr(s->stream_);
  int64_t threshold = a && a->prebuf != static_cast<uint32_t>(-1) ? a->prebuf : 0;
  bool pending = w - r > threshold;
  if (s->corked_ || !pending) {
    s->watchdog_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (r == s->watchedReadIndex_) {
    s->watchdogFired_ = true;
    s->watchdog_ = 0;
    return G_SOURCE_REMOVE;
  }
  s->watchedReadIndex_ = r;
  return G_SOURCE_CONTINUE;
}

void PulseStream::setVolume(int volume) {
  checkFailures();
  volume_ = volume;
  if (!ready_) return;
  pa_cvolume cv = volumeOf(format_.channels, volume);
  pa_operation* op =
      pa_context_set_sink_input_volume(ctx_, pa_stream_get_index(stream_), &cv, nullptr, nullptr);
  if (!op) throw plat::ExceptionFmt("PulseAudio: %s", pa_strerror(pa_context_errno(ctx_)));
  pa_operation_unref(op);
}

void PulseStream::setCorked(bool corked) {
  checkFailures();
  if (corked == corked_) return;
  corked_ = corked;
  if (!ready_) return;
  pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr);
  if (!op) throw plat::ExceptionFmt("PulseAudio: %s", pa_strerror(pa_context_errno(ctx_)));
  pa_operation_unref(op);
  if (!corked) armWatchdog();
}

int PulseStream::sinkInput() const {
  return ready_ ? static_cast<int>(pa_stream_get_index(stream_)) : -1;
}

}  // namespace aud::pulse
