/*
 * Keeps a real pixel buffer in step with the size and format it is told, and logs those calls and
 * the rectangles as text. The rendering handler it hands out was built on that same buffer, so
 * decoded pixels land where pixels() reads them. Byte totals and frame ends are kept as numbers
 * and stay out of the calls list.
 */
#include "RecordingVideoSink.h"

#include <cstring>

#include "plat/DString.h"
#include "rfb/MediaParams.h"

namespace rfb::test {

RecordingVideoSink::RecordingVideoSink(const PixelFormat& pf, plat::Point size)
    : pb(pf, Rect(size)), pf_(pf) {}

void RecordingVideoSink::setSize(const plat::Point& size) {
  calls.push_back(plat::ShortStr("setSize %dx%d", size.x, size.y).c_str());
  pb.setSize(size);
}

void RecordingVideoSink::setPixelFormat(const PixelFormat& pf) {
  calls.push_back("setPixelFormat " + pixelFormatText(pf));
  // The format is held twice, here for pixelFormat() and in the buffer for drawing, so both must
  // change together.
  pf_ = pf;
  pb.setPF(pf);
}

void RecordingVideoSink::colourMapChanged(int32_t first, int32_t count) {
  calls.push_back(plat::ShortStr("colourMap %d,%d", first, count).c_str());
}

void RecordingVideoSink::rectDone(const Rect& r, int32_t encoding) {
  calls.push_back(
      plat::ShortStr("rect %d,%d %dx%d enc %d", r.tl.x, r.tl.y, r.width(), r.height(), encoding)
          .c_str());
}

void RecordingVideoSink::copyRectDone(const Rect& r, const plat::Point& offset) {
  calls.push_back(plat::ShortStr("copy %d,%d %dx%d by %d,%d", r.tl.x, r.tl.y, r.width(), r.height(),
                                 offset.x, offset.y)
                      .c_str());
}

void RecordingVideoSink::dataReceived(bool frameEnd, uint64_t totalBytes) {
  lastTotal = totalBytes;
  if (frameEnd) frameEnds++;
}

RenderingHandler* RecordingVideoSink::getRenderingHandler(const Rect&) { return &handler; }

std::vector<uint8_t> RecordingVideoSink::pixels() const {
  const int bpp = pb.getPf().bpp / 8;
  std::vector<uint8_t> out(size_t(pb.width()) * pb.height() * bpp);
  int32_t stride;
  const uint8_t* p = pb.getPixelsR(pb.getRect(), &stride);
  // The stride counts pixels and may exceed the width, so rows are copied one by one to drop the
  // padding. With width 3, stride 4 and 4 bytes a pixel, row 1 is read at byte 16 and written at
  // byte 12.
  for (int32_t y = 0; y < pb.height(); y++)
    std::memcpy(out.data() + size_t(y) * pb.width() * bpp, p + size_t(y) * stride * bpp,
                size_t(pb.width()) * bpp);
  return out;
}

}  // namespace rfb::test
