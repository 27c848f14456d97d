#pragma once

#include <memory>

#include "plat/SharedMem.h"
#include "rfb/FullFramePixelBuffer.h"

namespace svr {

// A desktop's pixel buffer that lives in a shared-memory segment the server
// maps, rows stride pixels apart.
class ShmPixelBuffer : public rfb::FullFramePixelBuffer {
 public:
  // stride 0 means the rectangle's width.
  ShmPixelBuffer(const rfb::PixelFormat& pf, const rfb::Rect& rect, int32_t stride = 0);
  ~ShmPixelBuffer() override;

  plat::SharedMem* getSharedMem() const { return shm_.get(); }
  plat::SharedMemPosix* segment() const { return shm_.get(); }

 protected:
  // Empty, without a segment until layOut.
  explicit ShmPixelBuffer(const rfb::PixelFormat& pf);
  // Releases the segment and makes a new one for the rectangle (the
  // server maps each segment anew); stride 0 means the width.
  void layOut(const rfb::Rect& rect, int32_t stride = 0);

 private:
  std::unique_ptr<plat::SharedMemPosix> shm_;
};

}  // namespace svr
