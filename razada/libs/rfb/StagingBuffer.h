#pragma once

#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "rfb/Cursor.h"
#include "rfb/Rect.h"

namespace rfb {

class RenderingHandler;

// Keeps a locally drawn image (the cursor) in the pixel buffer that the
// decoders update, saving what lies under it so that it can be lifted
// before those pixels change and put back afterwards.
class StagingBuffer {
 public:
  explicit StagingBuffer(RenderingHandler* target) : target_(target) {}
  StagingBuffer(const StagingBuffer&) = delete;
  StagingBuffer& operator=(const StagingBuffer&) = delete;

  // Lifts the drawn image and holds the new one (null: none); show draws it.
  void setImage(const plat::SharedPtr<Cursor>& image);
  // Draws the image at the new position (nothing when it is already there).
  void moveTo(Point position);
  // Draws the image unless it is drawn already.
  void show();
  // Puts back the pixels under the drawn image.
  void flush();

  // The part of the target covered by the drawn image; empty when none is drawn.
  const Rect& savedRect() const { return saved_; }
  const plat::SharedPtr<Cursor>& image() const { return image_; }
  Point position() const { return position_; }

 private:
  RenderingHandler* target_;  // not owned
  plat::SharedPtr<Cursor> image_;
  Point position_;
  Rect saved_;
  int savedBpp_ = 0;
  plat::MBuf save_;
};

}  // namespace rfb
