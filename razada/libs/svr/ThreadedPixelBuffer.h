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

struct _XDisplay;

namespace rfb {
class UpdateTracker;
}

namespace svr {

class RootDamage;
class XShmImage;

// One monitor captured by a worker thread with an X connection of its own:
// it copies each damaged rectangle into the buffer as soon as the server
// reports it, and hands the region to the main loop, which reports it to
// the tracker. The pixels are in place when the change is reported, so
// grabRegion does nothing. The first pass copies the whole monitor.
// A top-level window moved on the screen is reported as copied where its
// new pixels equal the old ones at its former place, compared row by row,
// so a viewer moves what it has instead of receiving it again.
class ThreadedPixelBuffer : public DisplayPixelBuffer,
                            private plat::Timer::Callback,
                            private plat::Kickee {
 public:
  static constexpr int kRetryMs = 5000;

  // Throws "Can't capture in this context" when the system forbids screen
  // capture; a failure to start is logged and retried, not thrown.
  // dpyName null means $DISPLAY.
  ThreadedPixelBuffer(const char* dpyName, const os::DisplayInfo& display,
                      rfb::UpdateTracker* tracker);
  ~ThreadedPixelBuffer() override;

  const char* className() const override { return "ThreadedPixelBuffer"; }
  std::unique_lock<std::recursive_mutex> lockPixels() override {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

  // Stops or restarts the worker. Changes made meanwhile stay in the
  // server's damage and are copied at the restart.
  void setStopped(bool stopped);
  bool started() const { return dpy_ && !stopped_; }

 private:
  void start();
  void makeStream();
  void run();
  void copyDamage();
  void handleEvent(const void* xevent);
  void watchTopLevels();
  // The rows of the damage that one of the moves brought unchanged.
  rfb::Region movedRows(const rfb::Region& damage, plat::Point& delta) const;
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
  std::thread worker_;
  bool stopped_ = true;
  bool firstFrameDone_ = false;  // the worker's own
  // The worker's own: root's children where they are, and the moves since
  // the last pass (each from its place then).
  struct TopLevel {
    rfb::Rect rect;
    bool viewable = false;
  };
  struct Move {
    rfb::Rect from, to;
  };
  std::map<unsigned long, TopLevel> windows_;
  std::map<unsigned long, Move> moves_;
  bool damaged_ = false;

  std::recursive_mutex mutex_;
  // Guarded by mutex_, as are the pixels: what to report, in order (each
  // step's copy, then its changes).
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
