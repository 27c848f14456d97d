// The session's picture under any sequence of what a server can cause:
// desktop sizes and formats, cursors with any hot spot, pointer moves,
// rectangles and copies under the drawn cursor, monitor lists. Whatever the
// order, lifting the cursor leaves exactly the server's pixels, which a
// shadow buffer receives without any cursor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "rfb/CopyRect.h"
#include "rfb/Cursor.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "vwr/CDesktop.h"
#include "vwr/CSession.h"

namespace {

// Running out of input is no error: reads past the end give 0, so an operation begun with the last
// byte still completes.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint32_t u8() { return p_ < end_ ? *p_++ : 0; }
  // One byte folded into 0 to n, both included: byte 200 with n = 96 gives 200 % 97 = 6. An n
  // above 255 could not be reached in full.
  int32_t upTo(int32_t n) { return int32_t(u8()) % (n + 1); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The corner lies in 0 to limit and each side is at most limit / 2, so with 255 the far edge
// reaches 382 at most. A zero side makes the rectangle empty.
rfb::Rect rectIn(Reader& in, int32_t limit) {
  int32_t x = in.upTo(limit), y = in.upTo(limit);
  return rfb::Rect(x, y, x + in.upTo(limit / 2), y + in.upTo(limit / 2));
}

// Pixels are compared as raw bytes, so both buffers must be in the same format.
std::vector<uint8_t> bytes(const rfb::ManagedPixelBuffer& pb) {
  std::vector<uint8_t> out(size_t(pb.width()) * size_t(pb.height()) * size_t(pb.getPf().bpp / 8));
  if (!out.empty()) pb.getImage(out.data(), pb.getRect());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  rfb::ManagedPixelBuffer shadow;
  // Case 1 picks from this array with a modulus of 3, which has to follow its length.
  const rfb::PixelFormat formats[] = {rfb::PixelFormat::rgb888(), rfb::PixelFormat::rgb565(),
                                      rfb::PixelFormat(8, 8, false, false, 0, 0, 0, 0, 0, 0)};
  auto setFormat = [&](const rfb::PixelFormat& pf) {
    session.pixelFormatChanged(nullptr, pf);
    shadow.setPF(pf);
    shadow.setSize(session.desktopSize());
  };
  setFormat(formats[0]);
  for (int op = 0; op < 32 && in.more(); op++) {
    // Fetched again each time round, as the previous operation may have changed the size or
    // format.
    rfb::FullFramePixelBuffer* fb = session.getPixelBuffer();
    // A refusal is an expected outcome; the checks after the catch still run, so one that left the
    // picture half changed would be noticed.
    try {
      switch (in.u8() % 8) {
        case 0: {
          // Some sizes are refused; those change nothing.
          rfb::Point s(in.u8() == 255 ? vwr::CSession::kMaxDesktopSide + 1 : in.upTo(96),
                       in.upTo(96));
          // The session goes first: when it throws, the shadow keeps its old size too.
          session.setDesktopSize(nullptr, s);
          shadow.setSize(s);
          break;
        }
        case 1:
          setFormat(formats[in.u8() % 3]);
          break;
        case 2: {
          // The hot spot may lie outside the image: hx = 50 with w = 40 gives columns -50 to -11.
          int32_t w = in.upTo(40), h = in.upTo(40), hx = in.upTo(80), hy = in.upTo(80);
          auto cursor = std::make_unique<rfb::CursorWithMask>(fb->getPf(), nullptr,
                                                              rfb::Rect(-hx, -hy, w - hx, h - hy));
          for (int32_t y = -hy; y < h - hy; y++)
            for (int32_t x = -hx; x < w - hx; x++)
              cursor->image().setPixel(rfb::Point(x, y), in.u8() * 0x010101u);
          if (cursor->maskBytes() > 0)
            std::memset(cursor->mask(), int(in.u8()), size_t(cursor->maskBytes()));
          cursor->crop();
          plat::SharedPtr<rfb::Cursor> shared;
          // A cursor cropped to nothing is passed on as a null pointer; otherwise ownership moves
          // to the shared pointer.
          if (!cursor->getRect().isEmpty()) shared = plat::SharedPtr<rfb::Cursor>(cursor.release());
          session.setCursor(nullptr, shared);
          break;
        }
        case 3:
          // Positions run from -20 to 235, so the pointer also leaves the desktop.
          session.pointerEvent(rfb::Point(in.upTo(255) - 20, in.upTo(255) - 20), 0, false);
          break;
        case 4: {
          // A rectangle decoded under (or next to) the cursor.
          rfb::Rect r = rectIn(in, 255).intersect(fb->getRect());
          if (r.isEmpty()) break;
          // The byte fills every byte of the pixel, whatever the format's width.
          uint32_t pixel = in.u8() * 0x01010101u;
          rfb::RenderingHandler* h = session.getRenderingHandler(nullptr, r);
          h->getPixelBuffer()->fillRect(r, pixel);
          h->damaged(r);
          shadow.fillRect(r, pixel);
          session.endRect(nullptr, r, 0);
          break;
        }
        case 5: {
          rfb::Rect d = rectIn(in, 255);
          rfb::Point src(in.upTo(255), in.upTo(255));
          rfb::Rect s(src, rfb::Point(src.x + d.width(), src.y + d.height()));
          if (d.isEmpty() || !fb->getRect().encloses(d) || !fb->getRect().encloses(s)) break;
          // The handler is asked for source and destination together, since a cursor drawn over
          // the source would be copied along. Destination 10,10 to 20,20 from 30,5 gives 10,5 to
          // 40,20.
          rfb::Rect both(std::min(s.tl.x, d.tl.x), std::min(s.tl.y, d.tl.y),
                         std::max(s.br.x, d.br.x), std::max(s.br.y, d.br.y));
          rfb::RenderingHandler* h = session.getRenderingHandler(nullptr, both);
          rfb::copyRectInBuffer(*h, d, src);
          // The shadow takes the offset from source to destination, here (-20, 5) for that
          // example, where copyRectInBuffer takes the source point.
          shadow.copyRect(d, rfb::Point(d.tl.x - src.x, d.tl.y - src.y));
          session.copyRect(nullptr, d, rfb::Point(d.tl.x - src.x, d.tl.y - src.y));
          session.endRect(nullptr, d, 1);
          break;
        }
        case 6: {
          // A quarter of the byte values ask for 300 monitors, more than the session accepts.
          std::vector<vwr::Monitor> monitors(size_t(in.u8() % 4 == 0 ? 300 : in.upTo(4)));
          for (vwr::Monitor& m : monitors) m.rect = rectIn(in, 255);
          session.setMonitors(monitors);
          break;
        }
        case 7:
          session.setCurrentMonitor(in.upTo(5) - 1);
          break;
      }
    } catch (const plat::Exception&) {
    }
    // The comparison sits between flush and show, where the framebuffer must hold the server's
    // pixels alone.
    session.staging().flush();
    if (bytes(session.framebuffer()) != bytes(shadow)) std::abort();
    // Holds after a shrunken desktop as well as after a new list.
    for (const vwr::Monitor& m : session.monitors())
      if (!session.framebuffer().getRect().encloses(m.rect)) std::abort();
    session.staging().show();
  }
  session.desktop().redraw(rfb::Region(session.framebuffer().getRect()));
  return 0;
}
