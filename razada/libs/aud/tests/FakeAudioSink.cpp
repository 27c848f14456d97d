/*
 * Stands in for an audio output: the playbacks it creates store the bytes, frames and pauses they
 * receive, and creation or writing throws when a test has set an error text. Sink and playback
 * point at each other, and a playback reaches into the sink when it is destroyed, so the sink must
 * outlive its playbacks.
 */
#include "FakeAudioSink.h"

#include "plat/Exception.h"

namespace aud::test {

FakeAudioSink::Playback::Playback(FakeAudioSink* s, AudioPlaybackCallback* cb, int hint, int limit,
                                  const char* device)
    : AudioPlayback(cb, hint, limit, device), sink(s) {}

FakeAudioSink::Playback::~Playback() {
  // A playback that has since been replaced must not clear the pointer to its successor.
  if (sink->current == this) sink->current = nullptr;
}

void FakeAudioSink::Playback::write(const void* samples, int n) {
  // Thrown before anything is recorded, so a failed write leaves bytes and frames as they were.
  if (!sink->failWrite.empty()) throw plat::Exception(sink->failWrite.c_str());
  // n counts frames, not bytes: 480 frames of 16-bit stereo are 1920 bytes.
  bytes.append(static_cast<const char*>(samples), static_cast<size_t>(n * format.bytesPerFrame()));
  frames += n;
}

void FakeAudioSink::Playback::setPaused(bool p) {
  AudioPlayback::setPaused(p);
  pauses.push_back(p);
}

std::unique_ptr<AudioPlayback> FakeAudioSink::createPlayback(AudioPlaybackCallback* callback,
                                                             const AudioFormat& format,
                                                             int bufferHintMs, int hardLimitMs,
                                                             const char* deviceName) {
  // Counted before the failure check, so attempts includes refused creations while created does
  // not.
  attempts++;
  if (!failCreate.empty()) throw plat::Exception(failCreate.c_str());
  auto p = std::make_unique<Playback>(this, callback, bufferHintMs, hardLimitMs, deviceName);
  p->format = outFormat.sampleRate ? outFormat : format;
  created++;
  current = p.get();
  calls.push_back("create " + std::to_string(bufferHintMs) + " " + std::to_string(hardLimitMs) +
                  " " + (deviceName ? deviceName : "(none)"));
  return p;
}

}  // namespace aud::test
