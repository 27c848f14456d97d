#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "rfb/Region.h"

struct _XDisplay;

namespace rfb {
class PixelBuffer;
}

namespace svr {

// The root window's children followed on a connection (SubstructureNotify:
// created, mapped, moved, destroyed), and the moves of mapped windows since
// the last clear, each from its place then. X reports no moved rectangles:
// these are where the capture looks for them.
class TopLevelMoves {
 public:
  // Selects the root's events on the connection and lists its children.
  explicit TopLevelMoves(_XDisplay* dpy);

  // Follows the event when it is about a child of the root.
  void handle(const void* xevent);

  struct Move {
    rfb::Rect from, to;
  };
  const std::map<unsigned long, Move>& moves() const { return moves_; }
  bool empty() const { return moves_.empty(); }
  void clear() { moves_.clear(); }

 private:
  struct TopLevel {
    rfb::Rect rect;
    bool viewable = false;
  };
  _XDisplay* dpy_;
  std::map<unsigned long, TopLevel> windows_;
  std::map<unsigned long, Move> moves_;
};

// The part of the damage that moves brought unchanged: the old pixels at
// each move's former place are kept before the damage is read, then
// compared row by row with the new pixels at its new place.
class MoveComparison {
 public:
  // Keeps from pb the pixels each move's copy would come from: where its new
  // place and its former one both lie in area, inside the damage, and the
  // source lies outside exclude (pixels the viewer may not have).
  void keep(const rfb::PixelBuffer& pb, const TopLevelMoves& moves, const rfb::Region& damage,
            const rfb::Region& area, const rfb::Region& exclude);
  bool empty() const { return kept_.empty(); }
  // The destinations kept, whose new pixels must be read before match.
  rfb::Region destinations() const;
  // The rows of the kept destinations whose pixels in pb equal the kept
  // ones, for the move that has most of them, and its offset.
  rfb::Region match(const rfb::PixelBuffer& pb, plat::Point& delta) const;
  void clear() { kept_.clear(); }

 private:
  struct Kept {
    rfb::Region dest;
    plat::Point delta;
    rfb::Rect source;
    std::vector<uint8_t> pixels;
  };
  std::vector<Kept> kept_;
};

}  // namespace svr
