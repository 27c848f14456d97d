#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/Exception.h"
#include "plat/Kicker.h"
#include "plat/Timer.h"
#include "rfb/Region.h"
#include "svr/DisplayPixelBuffer.h"
#include "svr/WindowMoves.h"
#include "svr/XShmImage.h"

struct _XDisplay;

namespace rfb {
class UpdateTracker;
}

namespace svr {

class RootDamage;

// One monitor captured by a worker thread with X connections of its own:
// it reads each damaged rectangle into the buffer (the combined buffer's
// segment, given a target) as soon as the server reports it, and hands the
// region to the main loop, which reports it to the tracker. The pixels are
// in place when the change is reported, so grabRegion does nothing. The
// first pass reads the whole monitor. A top-level window moved on the
// screen is reported as copied where its new pixels equal the old ones at
// its former place, compared row by row, so a viewer moves what it has
// instead of receiving it again.
class ThreadedPixelBuffer : public DisplayPixelBuffer,
                            private plat::Timer::Callback,
                            private plat::Kickee {
 public:
  static constexpr int kRetryMs = 5000;

  // Throws "Can't capture in this context" when the system forbids screen
  // capture; a failure to start is logged and retried, not thrown.
  // dpyName null means $DISPLAY; without a target the buffer has memory of
  // its own. The target outlives the buffer.
  ThreadedPixelBuffer(const char* dpyName, const os::DisplayInfo& display,
                      rfb::UpdateTracker* tracker, const CaptureTarget* target = nullptr);
  ~ThreadedPixelBuffer() override;

  const char* className() const override { return "ThreadedPixelBuffer"; }
  // Held by the worker while it writes the pixels.
  std::unique_lock<std::recursive_mutex> lockPixels() override {
    return std::unique_lock<std::recursive_mutex>(pixelsMutex_);
  }

  void holdWrites(bool held) override;

  // Stops or restarts the worker. Changes made meanwhile stay in the
  // server's damage and are copied at the restart.
  void setStopped(bool stopped);
  bool started() const { return dpy_ && !stopped_; }

 private:
  void start();
  void makeStream();
  void run();
  // False when asked to stop while held.
  bool copyDamage();
  bool waitReleased();
  void handleEvent(const void* xevent);
  bool timerExpired(plat::Timer* timer) override;
  void kicked(plat::Kicker* kicker) override;

  std::string dpyName_;
  rfb::UpdateTracker* tracker_;
  plat::Timer retryTimer_;
  plat::Kicker kicker_;
  std::string lastStartError_;

  _XDisplay* dpy_ = nullptr;
  std::unique_ptr<RootDamage> damage_;
  std::unique_ptr<XShmImage> shm_;
  rfb::Rect onScreen_;  // in buffer coordinates
  int stopPipe_[2] = {-1, -1};
  int wakePipe_[2] = {-1, -1};
  std::thread worker_;
  bool stopped_ = true;
  bool firstFrameDone_ = false;  // the worker's own
  // The worker's own: the root's children and their moves since the last
  // pass, and the comparison of a pass.
  std::unique_ptr<TopLevelMoves> windows_;
  MoveComparison compare_;
  // What the last pass read beyond its damage.
  rfb::Region readBeyond_;
  bool damaged_ = false;
  CaptureTarget target_;

  // Held by the worker over each pass; guards held_.
  std::recursive_mutex pixelsMutex_;
  bool held_ = false;
  std::mutex mutex_;
  // Guarded by mutex_: what to report, in order (each step's copy, then its
  // changes).
  struct Step {
    rfb::Region copied;
    plat::Point delta;
    rfb::Region changed;
  };
  std::vector<Step> pending_;
  bool hasError_ = false;
  plat::Exception error_;
};

}  // namespace svr
