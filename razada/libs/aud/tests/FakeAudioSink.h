#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aud/AudioPlayback.h"

namespace aud::test {

// A sink of playbacks that record what they are given, in a format chosen
// by the test; a test may make creation or writing fail.
class FakeAudioSink : public AudioSink {
 public:
  struct Playback : AudioPlayback {
    Playback(FakeAudioSink* sink, AudioPlaybackCallback* cb, int hint, int limit,
             const char* device);
    ~Playback() override;
    void write(const void* samples, int frames) override;
    void setPaused(bool p) override;
    int getBufferedTicks() override { return buffered; }
    void updateVolume() override { volumes.push_back(callback->getVolume(this)); }

    FakeAudioSink* sink;
    std::string bytes;
    int frames = 0;
    int buffered = 0;
    std::vector<int> volumes;
    std::vector<bool> pauses;
  };

  std::unique_ptr<AudioPlayback> createPlayback(AudioPlaybackCallback* callback,
                                                const AudioFormat& format, int bufferHintMs,
                                                int hardLimitMs, const char* deviceName) override;
  bool isAvailable() override { return true; }
  // As a real sink does when its server answers again.
  void findServerBack() { serverBack(); }
  void watchForReturn(bool on) override { watching = on; }

  AudioFormat outFormat;   // what outputs play; the input's when its rate is 0
  std::string failCreate;  // creation throws this when not empty
  std::string failWrite;   // writes throw this when not empty
  int created = 0;
  int attempts = 0;
  bool watching = false;           // watchForReturn's last word
  Playback* current = nullptr;     // the live playback, if any
  std::vector<std::string> calls;  // "create hint limit device"
};

}  // namespace aud::test
