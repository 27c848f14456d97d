#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "os/Displays.h"
#include "plat/Point.h"
#include "svr/DisplayPixelBuffer.h"
#include "svr/ShmPixelBuffer.h"
#include "svr/WindowMoves.h"

struct _XDisplay;

namespace qvutil {
class ScaledPixelBuffer;
}
namespace rfb {
class UpdateTracker;
}

namespace svr {

class XDamageMonitor;

// The agent's picture of the whole X screen: one buffer over every captured
// monitor, in the monitors' coordinate space, its pixels in the shared
// segment the server maps. Each monitor is captured by a buffer of its own
// (the CaptureMethod parameter picks the kind) and reaches this one through
// a scaled view.
class MacPixelBuffer : public ShmPixelBuffer {
 public:
  // The kinds of capture buffer.
  enum class Capture { kOnDemand, kThreaded };
  // What CaptureMethod picks (docs/agent-capture.md).
  static Capture captureFor(int method);

  // Makes the capture buffer of one monitor (tests put in their own).
  using CaptureFactory =
      std::function<std::unique_ptr<DisplayPixelBuffer>(const os::DisplayInfo& display)>;

  // dpyName null means $DISPLAY; throws when the display cannot be opened.
  explicit MacPixelBuffer(rfb::UpdateTracker* tracker, const char* dpyName = nullptr);
  ~MacPixelBuffer() override;

  // Lays the monitors out again, with a new segment; false when the server
  // lists no active monitor (the buffer is then black).
  bool init();
  // Brings the region's pixels into the segment; the captures that write
  // into it from threads of their own then hold their writes (the server
  // reads the update) until allowWrites.
  void grabRegion(const rfb::Region& region) override;
  // The captures that write into the segment from threads of their own
  // write nothing until allowWrites (a pass under way ends first).
  void holdWrites();
  // The server is done with the pixels of the last update.
  void allowWrites();

  // Moves a point that lies on no monitor onto the first one.
  void clampToDisplays(plat::Point& p) const;
  bool onDisplay(plat::Point p) const;

  // -1: every monitor; n: only the n-th active one (from the next init).
  void setMonitorIndex(int index) { monitorIndex_ = index; }
  void setCaptureFactory(CaptureFactory factory) { factory_ = std::move(factory); }

  struct DisplayEntry {
    std::unique_ptr<DisplayPixelBuffer> capture;
    std::unique_ptr<qvutil::ScaledPixelBuffer> scaled;
    rfb::Rect placement;
    // The capture's pixels are the segment's own at the placement.
    bool inSegment = false;
    ~DisplayEntry();
  };
  const std::vector<std::unique_ptr<DisplayEntry>>& entries() const { return entries_; }
  _XDisplay* xDisplay() const { return dpy_; }
  // Handles the damage the server has reported so far (the on-demand kind).
  void pollDamage();

 private:
  // The on-demand kind's moves: the damage held since a window moved, read
  // where a move may have brought it and reported as copied where the old
  // pixels stand at the new place, the rest as changed.
  void resolveMoves();

  std::unique_ptr<DisplayPixelBuffer> makeCapture(const os::DisplayInfo& display, Capture kind,
                                                  bool* inSegment);

  rfb::UpdateTracker* tracker_;
  std::string dpyName_;
  _XDisplay* dpy_;
  std::vector<std::unique_ptr<DisplayEntry>> entries_;
  std::unique_ptr<XDamageMonitor> monitor_;
  int monitorIndex_ = -1;
  CaptureFactory factory_;
  // The server reads the segment: nothing is written until allowWrites.
  bool writesHeld_ = false;
  // The on-demand kind's: where its captures are, what they read beyond the
  // regions the server was given (pixels a viewer may lack), the damage
  // taken since the pixels there were last sent, the comparison.
  rfb::Region area_;
  rfb::Region unsent_;
  rfb::Region touched_;
  MoveComparison compare_;
};

}  // namespace svr
