#pragma once

#include "rfb/FullFramePixelBuffer.h"
#include "rfb/Rect.h"

namespace rfb {

// The owner of the pixels a decoder writes: it hands out the target buffer
// and learns of every rectangle that changed.
class RenderingHandler {
 public:
  explicit RenderingHandler(FullFramePixelBuffer* pb = nullptr) : pb_(pb) {}
  RenderingHandler(const RenderingHandler&) = delete;
  RenderingHandler& operator=(const RenderingHandler&) = delete;
  virtual ~RenderingHandler();

  // The pixels of r in the target have changed.
  virtual void damaged(const Rect& r) {}
  // The target; decoders ask for it afresh on every call and never keep it.
  virtual FullFramePixelBuffer* getPixelBuffer() { return pb_; }

  void setPixelBuffer(FullFramePixelBuffer* pb) { pb_ = pb; }

 protected:
  FullFramePixelBuffer* pb_;  // not owned
};

}  // namespace rfb
