#pragma once

#include <memory>

#include "svr/DisplayPixelBuffer.h"
#include "svr/XShmImage.h"

namespace svr {

// One monitor captured on demand: grabRegion reads the region's bounding
// box from the screen through MIT-SHM, on a connection of its own, into
// the target (or memory of its own). Changes come from the combined
// buffer's damage monitor.
class XShmPixelBuffer : public DisplayPixelBuffer {
 public:
  // dpy is not owned; the target, when given, outlives the buffer.
  XShmPixelBuffer(_XDisplay* dpy, const os::DisplayInfo& display,
                  const CaptureTarget* target = nullptr);
  ~XShmPixelBuffer() override;

  const char* className() const override { return "XShmPixelBuffer"; }
  // Throws "Failed to grab rect %s display %s" when the server refuses.
  void grabRegion(const rfb::Region& region) override;
  // Reads each rectangle of the region alone, nothing beside them.
  void grabExact(const rfb::Region& region);
  // What the last grabRegion read (more than its region, often).
  const rfb::Rect& lastRead() const { return lastRead_; }

 private:
  std::unique_ptr<XShmImage> shm_;
  // The part of the buffer that lies on the screen, in buffer coordinates.
  rfb::Rect onScreen_;
  rfb::Rect lastRead_;
};

// The part of the display on the root window, relative to the display.
rfb::Rect capturableRect(_XDisplay* dpy, const os::DisplayInfo& display);

}  // namespace svr
