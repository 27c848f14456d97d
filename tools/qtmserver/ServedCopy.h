#pragma once

#include <memory>

#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Region.h"

namespace qtmserverdouble {

// The screen as the viewers were last told of it: what the agent reports
// changed, less the blocks whose pixels are still those, so that a video
// that changes a fifth of the screen a frame is encoded as that fifth (the
// real server's "CompareFB"). The agent writes its segment only while an
// update request is with it, and reports those writes in its answer, so a
// block equal to its copy here is one every viewer holds already.
class ServedCopy {
 public:
  // Blocks are this square, on a grid from the screen's top-left.
  static constexpr int32_t kBlock = 64;

  // A new or remapped screen: the copy starts as its pixels now.
  void reset(const rfb::PixelBuffer& screen);
  // The copy follows a copy the agent made on the screen.
  void copied(const rfb::Region& region, plat::Point delta);
  // Of what the agent reports changed, the blocks whose pixels differ from
  // the copy; the copy takes them.
  rfb::Region changed(const rfb::PixelBuffer& screen, const rfb::Region& reported);

 private:
  std::unique_ptr<rfb::ManagedPixelBuffer> copy_;
};

}  // namespace qtmserverdouble
