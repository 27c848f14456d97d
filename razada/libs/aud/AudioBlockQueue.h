#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "aud/AudioCapture.h"

namespace aud {

// Where a capture thread leaves its sample blocks for the owner's loop.
// Pieces are checked before a byte is copied, silence is dropped, blocks
// are recycled, and past the limit the oldest sound goes first.
class AudioBlockQueue {
 public:
  enum Push { kQueued, kSilent, kRefused };

  // format: float samples, as the capture delivers them. limitSamples: what
  // may wait; maxPieceBytes: the largest piece taken.
  AudioBlockQueue(const AudioFormat& format, size_t limitSamples, size_t maxPieceBytes);

  // On the capture thread: kQueued asks for a wake-up of the owner's loop.
  // A piece that is not whole frames or is larger than the maximum is
  // refused and stays uncopied.
  Push push(const void* data, size_t bytes, uint64_t timestamp);
  // The first error is kept until the loop takes it; true when it is new.
  bool setError(const std::string& text);

  // On the owner's loop: hands the queued blocks to the callback in order,
  // or, when an error came, drops them and answers its text.
  std::string deliver(AudioCaptureCallback* callback);

  size_t queuedSamples();

 private:
  struct Block {
    std::vector<float> samples;
    uint64_t timestamp = 0;
  };

  const AudioFormat format_;
  const size_t frameBytes_;
  const size_t limit_;
  const size_t maxPieceBytes_;
  std::mutex mutex_;
  std::deque<Block> filled_;
  size_t filledSamples_ = 0;
  std::vector<Block> spare_;
  std::string error_;
};

}  // namespace aud
