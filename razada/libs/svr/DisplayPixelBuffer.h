#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "os/Displays.h"
#include "rfb/FullFramePixelBuffer.h"

namespace svr {

// The captured pixels of one monitor, in rgb888 (bytes B, G, R, X): its
// rectangle is the monitor's bounds times the scale factor, black until
// captured. Its own memory has rows one width apart; memory owned elsewhere
// (the combined buffer's segment) has them stride pixels apart.
class DisplayPixelBuffer : public rfb::FullFramePixelBuffer {
 public:
  // memory: height rows of stride pixels owned elsewhere (stride 0: the
  // width); null to own memory.
  DisplayPixelBuffer(const os::DisplayInfo& display, int scale, uint8_t* memory = nullptr,
                     int32_t stride = 0);
  ~DisplayPixelBuffer() override;

  int scaleFactor() const { return scale_; }
  uint32_t displayId() const { return display_.id; }
  const os::DisplayInfo& display() const { return display_; }
  virtual const char* className() const = 0;
  // Held while the combined buffer reads these pixels: a capture that writes
  // them from another thread locks them out meanwhile.
  virtual std::unique_lock<std::recursive_mutex> lockPixels() { return {}; }
  // Held while the server reads the pixels of an update: a capture that
  // writes them from another thread waits for its pass under way to end
  // and writes no more until released.
  virtual void holdWrites(bool held) { (void)held; }

 protected:
  // Points the buffer at memory owned elsewhere (and blackens it).
  void useMemory(uint8_t* memory);

 private:
  os::DisplayInfo display_;
  int scale_;
  std::unique_ptr<uint8_t[]> owned_;
};

}  // namespace svr
