#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aud/AudioConverter.h"
#include "aud/AudioPlayback.h"
#include "aud/AudioVolumeMgr.h"
#include "aud/WavFile.h"
#include "plat/Exception.h"
#include "plat/String.h"

namespace plat {
class Clock;
}

namespace aud {

// Plays one stream of blocks through outputs of a sink: each block is
// converted to the output's format; a failing output is dropped, its error
// logged once, and a new one made after a pause that doubles up to 64 s, or
// at once when the sink finds its server back. An output that cannot be
// made, and the next one that plays, are told to the sink.
class AudioPlayer : private AudioPlaybackCallback, private AudioVolumeMgr::Callback {
 public:
  static constexpr int kMinBackoffMs = 200;
  static constexpr int kMaxBackoffMs = 64000;

  // clock: the monotonic clock of the back-off, null for the system's.
  AudioPlayer(AudioSink* sink, AudioVolumeMgr* volume, const AudioFormat& inFormat,
              int bufferHintMs, int limitMs, const char* deviceName,
              const plat::Clock* clock = nullptr);
  ~AudioPlayer() override;
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // One block in the input format; dropped while paused or without an output.
  void play(const void* samples, int frames);
  // Frames the output holds, at the input rate; 0 without an output.
  int getBufferedTicks();
  void setPaused(bool paused);

  bool hasOutput() const { return playback_ != nullptr; }
  int backoffMs() const { return backoffMs_; }
  int hardLimitMs() const { return hardLimitMs_; }
  bool recording() const { return recording_; }

  // The meters' lines, carriage return included.
  static std::string levelMeter(const AudioFormat& format, const void* samples, int frames);
  static std::string bufferMeter(int bufferedMs);

 private:
  void setVolumeFromPlayback(AudioPlayback* playback, int volume) override;
  int getVolume(AudioPlayback* playback) override;
  bool isMuted(AudioPlayback* playback) override;
  void volumeChanged(AudioVolumeMgr* mgr) override;
  void volumeMgrDestroyed(AudioVolumeMgr* mgr) override;

  bool ensureOutput();
  void reportError(const char* what, const plat::Exception& e);

  AudioSink* sink_;
  int bufferHintMs_;
  int hardLimitMs_;
  plat::String deviceName_;
  AudioVolumeMgr* volume_;
  std::unique_ptr<AudioPlayback> playback_;
  AudioFormat inFormat_;
  AudioFormat outFormat_;
  std::unique_ptr<AudioConverter> converter_;
  WavFile recordingFile_;
  char lastMsg_[plat::Exception::kMsgSize] = {};
  char lastType_[plat::Exception::kTypeSize] = {};
  int64_t retryTime_ = -1;
  int returnsSeen_ = 0;
  bool creationFailed_ = false;
  int backoffMs_ = 0;
  bool paused_ = false;
  bool recording_ = false;
  const plat::Clock* clock_;
};

}  // namespace aud
