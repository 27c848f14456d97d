#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Point.h"
#include "plat/Timer.h"
#include "rfb/ManagedPixelBuffer.h"

namespace rfb {
class RenderingHandler;
}

namespace qvutil {

// Plays frames over a target picture, one per timer tick, putting back what
// lay under the previous frame before drawing the next. The owner stops it
// before the target goes away.
class Animation : private plat::Timer::Callback {
 public:
  Animation();
  ~Animation() override;
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  // Appends a frame (deleted with the animation when owned) and grows the
  // saved background to cover it; the background is cleared.
  void addFrame(rfb::PixelBuffer* pb, bool owned);
  // Decodes PNG bytes (premultiplied alpha) into an owned frame; PNG errors
  // pass to the caller.
  void addPngFrame(uint32_t size, const void* data);
  // Saves what the target holds under the animation at position, starts
  // the timer and draws the first frame at once.
  void start(rfb::RenderingHandler* target, plat::Point position, int32_t intervalMs);
  // Leaves the last frame drawn on the target.
  void stop();

  const rfb::Rect& backgroundRect() const { return background_.getRect(); }
  size_t frameCount() const { return frames_.size(); }
  bool running() const { return target_ != nullptr; }

 private:
  bool timerExpired(plat::Timer* timer) override;

  plat::Timer timer_;
  rfb::ManagedPixelBuffer background_;
  rfb::RenderingHandler* target_ = nullptr;  // not owned
  plat::Point position_;
  std::vector<rfb::PixelBuffer*> frames_;
  std::vector<std::unique_ptr<rfb::PixelBuffer>> ownedFrames_;
  size_t current_ = 0;
};

}  // namespace qvutil
