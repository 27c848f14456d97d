#include "aud/AudioBlockQueue.h"

#include <cstring>

#include "aud/AudioSamples.h"

namespace aud {

AudioBlockQueue::AudioBlockQueue(const AudioFormat& format, size_t limitSamples,
                                 size_t maxPieceBytes)
    : format_(format),
      frameBytes_(size_t(format.bytesPerFrame())),
      limit_(limitSamples),
      maxPieceBytes_(maxPieceBytes) {}

AudioBlockQueue::Push AudioBlockQueue::push(const void* data, size_t bytes, uint64_t timestamp) {
  if (frameBytes_ == 0 || bytes % frameBytes_ != 0 || bytes > maxPieceBytes_) return kRefused;
  const int frames = static_cast<int>(bytes / frameBytes_);
  if (!data || isSilent(format_, data, frames)) return kSilent;
  Block block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  block.samples.resize(bytes / sizeof(float));
  std::memcpy(block.samples.data(), data, bytes);
  block.timestamp = timestamp;
  std::lock_guard<std::mutex> lock(mutex_);
  filledSamples_ += block.samples.size();
  filled_.push_back(std::move(block));
  // A loop that falls behind loses the oldest sound first.
  while (filledSamples_ > limit_ && filled_.size() > 1) {
    filledSamples_ -= filled_.front().samples.size();
    spare_.push_back(std::move(filled_.front()));
    filled_.pop_front();
  }
  return kQueued;
}

bool AudioBlockQueue::setError(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_.empty()) return false;
  error_ = text;
  return true;
}

std::string AudioBlockQueue::deliver(AudioCaptureCallback* callback) {
  std::deque<Block> blocks;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks.swap(filled_);
    filledSamples_ = 0;
    error.swap(error_);
  }
  const size_t channels = size_t(format_.channels);
  if (error.empty()) {
    for (const Block& b : blocks)
      callback->captured(b.samples.data(), static_cast<int>(b.samples.size() / channels),
                         b.timestamp);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (Block& b : blocks) spare_.push_back(std::move(b));
  return error;
}

size_t AudioBlockQueue::queuedSamples() {
  std::lock_guard<std::mutex> lock(mutex_);
  return filledSamples_;
}

}  // namespace aud
