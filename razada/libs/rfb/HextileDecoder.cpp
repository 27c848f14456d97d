#include "rfb/HextileDecoder.h"

#include <algorithm>

#include "plat/Exception.h"
#include "rfb/DecoderCallback.h"
#include "rfb/PixelIo.h"
#include "rfb/PixelRead.h"
#include "rfb/RenderingHandler.h"

namespace rfb {

namespace {

enum : uint8_t {
  kRaw = 1,
  kBackgroundSpecified = 2,
  kForegroundSpecified = 4,
  kAnySubrects = 8,
  kSubrectsColoured = 16,
};

void fillTile(uint8_t* buf, int32_t stride, int bytes, int32_t x, int32_t y, int32_t w, int32_t h,
              uint32_t pixel) {
  pixelio::fillRows(buf + (ptrdiff_t(y) * stride + x) * bytes, w, h, ptrdiff_t(stride) * bytes,
                    bytes, pixel);
}

}  // namespace

HextileDecoder::~HextileDecoder() = default;

void HextileDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                              const PixelFormat& pf) {
  resumable([&] {
    FullFramePixelBuffer& pb = targetFor(handler, pf);
    const int bytes = pf.bpp / 8;
    if (rect.isEmpty()) return;
    // The scratch buffer holds at least 256 pixels and keeps its place while
    // the rectangle is under way.
    tileBuf_ = callback_->getBuffer(bytes, 256, 0, nullptr);
    if (!started_) {
      background_ = foreground_ = 0;
      tile_ = Rect(rect.tl, rect.tl);
      started_ = true;
    }

    const Point start = tile_.tl;
    for (int32_t y = start.y; y < rect.br.y; y += 16) {
      const int32_t bottom = std::min(y + 16, rect.br.y);
      for (int32_t x = (y == start.y ? start.x : rect.tl.x); x < rect.br.x; x += 16) {
        const int32_t right = std::min(x + 16, rect.br.x);
        const int32_t tw = right - x, th = bottom - y;
        tile_ = Rect(x, y, right, bottom);
        // Colours change only once the tile is complete: a tile cut short by
        // the stream is read again from its start.
        uint32_t bg = background_, fg = foreground_;
        uint8_t sub = in.readU8();
        bool solid = false;
        if (sub & kRaw) {
          in.copyBytes(tileBuf_, tw * th * bytes);
        } else {
          if (sub & kBackgroundSpecified) bg = readPixel(in, bytes);
          if (sub & kForegroundSpecified) fg = readPixel(in, bytes);
          // A tile of one colour is filled where it lies.
          solid = !(sub & kAnySubrects);
          if (!solid) fillTile(tileBuf_, tw, bytes, 0, 0, tw, th, bg);
          if (sub & kAnySubrects) {
            int n = in.readU8();
            for (int i = 0; i < n; i++) {
              if (sub & kSubrectsColoured) fg = readPixel(in, bytes);
              uint8_t xy = in.readU8(), wh = in.readU8();
              int32_t sx = xy >> 4, sy = xy & 15, sw = (wh >> 4) + 1, sh = (wh & 15) + 1;
              if (sx + sw > tw || sy + sh > th) throw plat::ProtocolError("bad hextile data");
              fillTile(tileBuf_, tw, bytes, sx, sy, sw, sh, fg);
            }
          }
        }
        background_ = bg;
        foreground_ = fg;
        if (solid)
          pb.fillRect(tile_, bg);
        else
          pb.imageRect(tile_, tileBuf_, tw);
        handler.damaged(tile_);
        in.setCheckpoint();
        // The next tile to read, should the stream run dry.
        tile_ = right < rect.br.x ? Rect(right, y, right, y)
                                  : Rect(rect.tl.x, y + 16, rect.tl.x, y + 16);
      }
    }
    tile_ = Rect();
    started_ = false;
  });
}

}  // namespace rfb
