/*
 * Feeds blocks to an output: ensureOutput() supplies the output and a matching converter, then
 * play() converts, writes and, if asked, meters and records. Exceptions from creating an output,
 * writing to it or asking its fill level end in reportError(), which drops the output and sets the
 * time before which no new one is tried. Only the constructor and play() make outputs, so a lost
 * one comes back with a later block, not by a timer.
 */
#include "aud/AudioPlayer.h"

#include <cstdio>
#include <cstring>

#include "aud/AudioSamples.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"
#include "qvutil/TestFeatures.h"

namespace aud {

namespace {

plat::LogSrc vlog("AudioPlayer");

plat::StringParameter gRecordAudioTo("_RecordAudioTo", "", "", true);
plat::BoolParameter gAudioPlayMeter("_AudioPlayMeter", "", false);
plat::BoolParameter gAudioPlayBufMeter("_AudioPlayBufMeter", "", false);

// Rounds to the nearest mark by adding half the scale: v 100 at scale 200 and width 50 gives (100
// + 5000) / 200 = 25 marks. Negative values draw an empty bar and large ones stop at width, so the
// line keeps its length.
void appendBar(std::string& line, int v, int scale, int width) {
  int marks = v < 0 ? 0 : (scale / 2 + v * width) / scale;
  if (marks > width) marks = width;
  line.append(static_cast<size_t>(marks), '=');
  line.append(static_cast<size_t>(width - marks), ' ');
  line += '|';
}

void writeStderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

AudioPlayer::AudioPlayer(AudioSink* sink, AudioVolumeMgr* volume, const AudioFormat& inFormat,
                         int bufferHintMs, int limitMs, const char* deviceName,
                         const plat::Clock* clock)
    : sink_(sink),
      bufferHintMs_(bufferHintMs),
      hardLimitMs_(bufferHintMs > limitMs ? bufferHintMs : limitMs),
      deviceName_(deviceName ? plat::String(deviceName) : plat::String()),
      volume_(volume),
      inFormat_(inFormat),
      clock_(clock) {
  recording_ = gRecordAudioTo.get()[0] != '\0' && qvutil::testFeaturesEnabled();
  if (volume_) volume_->registerCallback(this, true);
  returnsSeen_ = sink_->returns();
  try {
    ensureOutput();
  } catch (const plat::Exception& e) {
    // A failed first attempt still leaves a usable player without an output; play() tries again
    // once the pause is over.
    reportError("Failed to create playback", e);
  }
}

AudioPlayer::~AudioPlayer() {
  if (volume_) volume_->registerCallback(this, false);
  // The recording is written once, owner-only, beside its path and renamed
  // over it, so a link placed at the path is replaced, never followed.
  if (recording_ && recordingFile_.dataSize() > 0) {
    try {
      recordingFile_.writeFile(gRecordAudioTo.get(), true);
    } catch (const plat::Exception& e) {
      char text[plat::Exception::kMsgSize];
      vlog.info("Writing WAV file failed: %s", plat::exceptionText(text, e, "unknown error"));
    }
  }
  converter_.reset();
  // The output holds this player as its callback, so it is destroyed while the members those calls
  // use still exist.
  playback_.reset();
}

// Returns false while the pause runs and throws when no output can be made; on true both playback_
// and converter_ are set.
bool AudioPlayer::ensureOutput() {
  if (!playback_) {
    if (plat::Clock::monotonic(clock_) < retryTime_ && sink_->returns() == returnsSeen_)
      return false;
    // Taken before the attempt, so one return of the server waives the pause once; if creation
    // then fails, the next try waits out the new pause.
    returnsSeen_ = sink_->returns();
    try {
      playback_ =
          sink_->createPlayback(this, inFormat_, bufferHintMs_, hardLimitMs_, deviceName_.get());
    } catch (const plat::Exception&) {
      // The sound server is gone (a broken stream alone is no failure of
      // the sink): the user hears nothing until it returns.
      creationFailed_ = true;
      sink_->outputFailed();
      throw;
    }
    outFormat_ = playback_->getFormat();
    if (recording_) recordingFile_.setAudioFormat(outFormat_);
  }
  if (converter_ && converter_->inFormat() == inFormat_ && converter_->outFormat() == outFormat_)
    return true;
  converter_ = std::make_unique<AudioConverter>(inFormat_, outFormat_);
  char a[AudioFormat::kTextSize], b[AudioFormat::kTextSize];
  vlog.debug("Converting from %s to %s", inFormat_.toString(a), outFormat_.toString(b));
  return true;
}

void AudioPlayer::play(const void* samples, int frames) {
  if (paused_) return;
  try {
    if (!ensureOutput()) return;
    if (gAudioPlayBufMeter) {
      int64_t ms = int64_t(getBufferedTicks()) * 1000 / inFormat_.sampleRate;
      if (!playback_) return;  // the output failed while asked
      writeStderr(bufferMeter(static_cast<int>(ms)));
    }
    int n = 0;
    const void* out = converter_->convert(samples, frames, &n);
    playback_->write(out, n);
    if (gAudioPlayMeter) writeStderr(levelMeter(outFormat_, out, n));
    if (recording_) recordingFile_.addData(n * outFormat_.bytesPerFrame(), out);
    // Cleared by a completed write, not by creation: outputs that open but then fail to write keep
    // doubling the pause.
    backoffMs_ = 0;
    if (creationFailed_) {
      creationFailed_ = false;
      sink_->outputPlayed();
    }
  } catch (const plat::Exception& e) {
    reportError("Failed to play", e);
  }
}

int AudioPlayer::getBufferedTicks() {
  if (!playback_) return 0;
  try {
    int64_t ticks = playback_->getBufferedTicks();
    uint32_t outRate = playback_->getFormat().sampleRate;
    if (outRate == 0) return 0;
    // Rescaled to the input rate in 64 bits: 4410 ticks at 44100 Hz count as 4800 for a 48000 Hz
    // input.
    return static_cast<int>(ticks * inFormat_.sampleRate / outRate);
  } catch (const plat::Exception& e) {
    reportError("getBufferedTicks failed", e);
    return 0;
  }
}

void AudioPlayer::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (playback_) playback_->setPaused(paused);
}

void AudioPlayer::reportError(const char* what, const plat::Exception& e) {
  // A success does not clear the remembered error, so the same one coming back later is still
  // logged at debug level.
  bool repeated = std::strcmp(e.msg(), lastMsg_) == 0 && std::strcmp(e.type(), lastType_) == 0;
  char text[plat::Exception::kMsgSize];
  plat::exceptionText(text, e, "");
  vlog.write(repeated ? plat::LogSrc::kDebug : plat::LogSrc::kInfo, "%s: %s", what, text);
  plat::strCopy(lastMsg_, e.msg(), sizeof lastMsg_);
  plat::strCopy(lastType_, e.type(), sizeof lastType_);
  playback_.reset();
  // Starts at 200 ms and doubles up to 51200; the next step, 102400, is cut to 64000.
  int next = backoffMs_ * 2;
  backoffMs_ = next < kMinBackoffMs ? kMinBackoffMs : next > kMaxBackoffMs ? kMaxBackoffMs : next;
  retryTime_ = plat::Clock::monotonic(clock_) + int64_t(backoffMs_) * plat::kTicksPerMs;
}

std::string AudioPlayer::levelMeter(const AudioFormat& format, const void* samples, int frames) {
  std::string line;
  // Twice the level fills the bar: 0.25 gives 7.5, cut to 7 marks of 15, and 0.5 or more gives all
  // 15.
  for (int ch = 0; ch < format.channels; ch++)
    appendBar(line, static_cast<int>(30 * channelLevel(format, samples, frames, ch)), 15, 15);
  line += '\r';
  return line;
}

std::string AudioPlayer::bufferMeter(int bufferedMs) {
  std::string line;
  appendBar(line, bufferedMs, 200, 50);
  line += '\r';
  return line;
}

void AudioPlayer::setVolumeFromPlayback(AudioPlayback*, int volume) {
  // This player is excepted from the notice, so a volume that came from the output is not applied
  // to it again.
  if (volume_) volume_->setVolume(volume, this);
}

int AudioPlayer::getVolume(AudioPlayback*) { return volume_ ? volume_->getVolume() : 100; }

bool AudioPlayer::isMuted(AudioPlayback* playback) { return getVolume(playback) == 0; }

void AudioPlayer::volumeChanged(AudioVolumeMgr*) {
  if (playback_) playback_->updateVolume();
}

// The manager goes first: forget it, so that our end does not reach it.
void AudioPlayer::volumeMgrDestroyed(AudioVolumeMgr*) { volume_ = nullptr; }

}  // namespace aud
