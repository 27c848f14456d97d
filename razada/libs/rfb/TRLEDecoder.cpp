#include "rfb/TRLEDecoder.h"

#include <algorithm>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/PixelIo.h"
#include "rfb/RenderingHandler.h"
#include "rfbenc/TilePixel.h"
#include "rfbenc/XrleFilterTile.h"

namespace rfb {

namespace {

constexpr int kK8 = int(TilePixelKind::k8);
constexpr int kK16 = int(TilePixelKind::k16);
constexpr int kK32 = int(TilePixelKind::k32);
constexpr int kFirst3 = int(TilePixelKind::k32First3);
constexpr int kLast3 = int(TilePixelKind::k32Last3);

template <int kKind>
constexpr int kBytes = kKind == kK8    ? 1
                       : kKind == kK16 ? 2
                                       : 4;

template <int kKind>
inline uint32_t readCpixel(rdr::InStream& in) {
  if constexpr (kKind == kK8) {
    return in.readU8();
  } else if constexpr (kKind == kK16) {
    uint32_t a = in.readU8();
    return a | (uint32_t(in.readU8()) << 8);
  } else if constexpr (kKind == kK32) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(in.readU8()) << (8 * i);
    return v;
  } else {
    uint32_t v = 0;
    for (int i = 0; i < 3; i++) v |= uint32_t(in.readU8()) << (8 * i);
    return kKind == kFirst3 ? v : v << 8;
  }
}

// 1 plus bytes read while each is 255; a run past `left` pixels is bad data.
inline int32_t readRunLength(rdr::InStream& in, int32_t left) {
  int32_t r = 1;
  uint8_t b;
  do {
    b = in.readU8();
    r += b;
    if (r > left) throw plat::ProtocolError("bad xrle data");
  } while (b == 255);
  return r;
}

template <int kKind>
inline void fillPixels(uint8_t* p, int32_t n, uint32_t pixel) {
  constexpr int b = kBytes<kKind>;
  for (int32_t i = 0; i < n; i++, p += b) pixelio::store<b>(p, pixel);
}

}  // namespace

TRLEDecoder::TRLEDecoder(DecoderCallback* callback, int tileSize, bool hasFilterByte)
    : Decoder(callback), tileSize_(tileSize), hasFilterByte_(hasFilterByte) {}

TRLEDecoder::~TRLEDecoder() = default;

template <int kKind>
void TRLEDecoder::decodeTile(rdr::InStream& in, int32_t w, int32_t h, const PixelFormat& pf) {
  constexpr int bytes = kBytes<kKind>;
  const int32_t n = w * h;
  uint8_t* buf = tileBuf_;

  const uint8_t s = in.readU8();
  const uint8_t filter = hasFilterByte_ ? in.readU8() : 0;
  int32_t p;
  if (s == 127 || s == 129) {
    p = previousPaletteSize_;
  } else {
    p = s & 127;
    for (int32_t i = 0; i < p; i++) palette_[i] = readCpixel<kKind>(in);
  }

  if (p == 1) {
    fillPixels<kKind>(buf, n, palette_[0]);
  } else if (s & 128) {
    int32_t i = 0;
    if (p > 0) {
      while (i < n) {
        uint8_t b = in.readU8();
        uint32_t colour = palette_[b & 127];
        int32_t r = (b & 128) ? readRunLength(in, n - i) : 1;
        fillPixels<kKind>(buf + size_t(i) * bytes, r, colour);
        i += r;
      }
    } else {
      while (i < n) {
        uint32_t colour = readCpixel<kKind>(in);
        int32_t r = readRunLength(in, n - i);
        fillPixels<kKind>(buf + size_t(i) * bytes, r, colour);
        i += r;
      }
    }
  } else if (p == 0) {
    if constexpr (kKind == kFirst3 || kKind == kLast3) {
      // Widened in place from the back, so no byte is overwritten before it is read.
      in.copyBytes(buf, n * 3);
      for (int32_t i = n - 1; i >= 0; i--) {
        uint32_t v = uint32_t(buf[3 * i]) | (uint32_t(buf[3 * i + 1]) << 8) |
                     (uint32_t(buf[3 * i + 2]) << 16);
        pixelio::store<4>(buf + 4 * size_t(i), kKind == kFirst3 ? v : v << 8);
      }
    } else {
      in.copyBytes(buf, n * bytes);
    }
  } else {
    const int bits = p <= 2 ? 1 : p <= 4 ? 2 : p <= 16 ? 4 : 8;
    const uint32_t mask = bits == 8 ? 0x7F : (1u << bits) - 1;
    uint8_t* out = buf;
    for (int32_t y = 0; y < h; y++) {
      if (bits == 8) {
        for (int32_t x = 0; x < w; x++, out += bytes)
          pixelio::store<bytes>(out, palette_[in.readU8() & mask]);
        continue;
      }
      uint32_t byte = 0;
      int left = 0;
      for (int32_t x = 0; x < w; x++, out += bytes) {
        if (left == 0) {
          byte = in.readU8();
          left = 8;
        }
        left -= bits;
        pixelio::store<bytes>(out, palette_[(byte >> left) & mask]);
      }
    }
  }

  if (filter) {
    ChannelPositions pos = channelPositions(pf, TilePixelKind(kKind));
    rfbenc::XrleFilterTile::unfilter(filter, buf, w, h, bytes, pos.red, pos.green, pos.blue,
                                     pos.spare);
  }
  if (p > 0) previousPaletteSize_ = p;
}

void TRLEDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                           const PixelFormat& pf) {
  resumable([&] {
    const TilePixelKind kind = tilePixelKind(pf);
    if (kind == TilePixelKind::kNone || rect.isEmpty()) return;
    FullFramePixelBuffer& pb = targetFor(handler, pf);
    const int bytes = tileBytesPerPixel(kind);
    tileBuf_ = callback_->getBuffer(bytes, tileSize_ * tileSize_, 0, nullptr);
    if (!started_) {
      tile_ = Rect(rect.tl, rect.tl);
      started_ = true;
    }

    const Point start = tile_.tl;
    for (int32_t y = start.y; y < rect.br.y; y += tileSize_) {
      const int32_t bottom = std::min(y + tileSize_, rect.br.y);
      for (int32_t x = (y == start.y ? start.x : rect.tl.x); x < rect.br.x; x += tileSize_) {
        const int32_t right = std::min(x + tileSize_, rect.br.x);
        tile_ = Rect(x, y, right, bottom);
        switch (kind) {
          case TilePixelKind::k8:
            decodeTile<kK8>(in, right - x, bottom - y, pf);
            break;
          case TilePixelKind::k16:
            decodeTile<kK16>(in, right - x, bottom - y, pf);
            break;
          case TilePixelKind::k32:
            decodeTile<kK32>(in, right - x, bottom - y, pf);
            break;
          case TilePixelKind::k32First3:
            decodeTile<kFirst3>(in, right - x, bottom - y, pf);
            break;
          default:
            decodeTile<kLast3>(in, right - x, bottom - y, pf);
            break;
        }
        pb.imageRect(tile_, tileBuf_);
        handler.damaged(tile_);
        in.setCheckpoint();
        tile_ = right < rect.br.x ? Rect(right, y, right, y)
                                  : Rect(rect.tl.x, bottom, rect.tl.x, bottom);
      }
    }
    tile_ = Rect();
    started_ = false;
  });
}

}  // namespace rfb
