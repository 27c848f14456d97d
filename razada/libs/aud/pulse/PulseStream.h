#pragma once

#include <cstdint>
#include <string>

#include "aud/AudioFormat.h"

struct pa_context;
struct pa_stream;
struct pa_mainloop_api;

namespace aud::pulse {

// One playback stream on a PulseAudio server, on a connection of its own,
// driven from the GLib main context. It never repairs itself: an underrun
// (AudioUnderrun), a stall (the read index standing still for 500 ms), the
// hard limit and server errors are thrown at the next call.
class PulseStream {
 public:
  static constexpr int kWatchdogMs = 500;

  // format: as outputFormat gives it. sink: a sink name, or empty for the
  // default. volume 0 to 100; corked starts the stream paused.
  PulseStream(pa_mainloop_api* api, const std::string& sink, const AudioFormat& format,
              int bufferHintMs, int hardLimitMs, int volume, bool corked);
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Float samples, at most 2 channels unless _AudioSupportSurround is set;
  // the layout entries stay as they were.
  static AudioFormat outputFormat(const AudioFormat& in);

  // Written in pieces of 10 ms; before the stream is ready they wait here.
  void write(const void* samples, int frames);
  // Frames written and not yet heard (the stream's latency).
  int bufferedFrames();
  // Frames written and not yet taken by the server (write index minus read
  // index): what the hard limit bounds.
  int queuedFrames() const;
  void setVolume(int volume);
  void setCorked(bool corked);

  int framesPerPiece() const { return framesPerPiece_; }
  int hardLimitFrames() const { return hardLimitFrames_; }
  bool ready() const { return ready_; }
  // pa_stream_write calls so far.
  int piecesWritten() const { return pieces_; }
  // The stream's sink input, -1 before it is ready.
  int sinkInput() const;

 private:
  static void contextState(pa_context* c, void* self);
  static void streamState(pa_stream* s, void* self);
  static void underflow(pa_stream* s, void* self);
  static int watchdogTick(void* self);

  void checkFailures();
  void fail(const char* text);
  void connectStream();
  void writePieces(const uint8_t* p, int frames);
  void armWatchdog();
  int64_t readIndex() const;
  int64_t writeIndex() const;

  AudioFormat format_;
  std::string sink_;
  int frameBytes_;
  int framesPerPiece_;
  int hardLimitFrames_;
  int bufferHintMs_;
  int volume_;
  bool corked_;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  std::string pending_;
  bool underrun_ = false;
  bool watchdogFired_ = false;
  std::string error_;
  unsigned watchdog_ = 0;
  int64_t watchedReadIndex_ = 0;
  int pieces_ = 0;
  int64_t written_ = 0;  // bytes, the write index
};

}  // namespace aud::pulse
