#include "rfb/TRLEDecoder.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"
#include "rfb/PixelWiden.h"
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
  if constexpr (b == 4) {
    // Long runs (backgrounds) as 16-byte stores of the repeated pixel.
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(pixel));
    for (; i + 8 <= n; i += 8, p += 32) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v);
    }
    if (i + 4 <= n) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      i += 4;
      p += 16;
    }
#endif
    for (; i < n; i++, p += 4) std::memcpy(p, &pixel, 4);
  } else {
    for (int32_t i = 0; i < n; i++, p += b) pixelio::store<b>(p, pixel);
  }
}

// Pixels written in tile order into rows `stride` bytes apart: a run may
// cross row ends.
template <int kKind>
struct TileWriter {
  static constexpr int kB = kBytes<kKind>;
  uint8_t* row;
  ptrdiff_t stride;
  int32_t w;
  int32_t x = 0;

  void fill(int32_t n, uint32_t pixel) {
#if defined(__SSE2__)
    if constexpr (kB == 4) {
      // A short run with room to the row's end: two fixed stores. What they
      // write past the run, later pixels of the tile overwrite.
      if (n <= 8 && x + 8 <= w) {
        const __m128i v = _mm_set1_epi32(int(pixel));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + ptrdiff_t(x) * 4), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + ptrdiff_t(x) * 4 + 16), v);
        x += n;
        if (x == w) {
          x = 0;
          row += stride;
        }
        return;
      }
    }
#endif
    while (n > 0) {
      int32_t k = std::min(n, w - x);
      fillPixels<kKind>(row + ptrdiff_t(x) * kB, k, pixel);
      n -= k;
      x += k;
      if (x == w) {
        x = 0;
        row += stride;
      }
    }
  }
};

}  // namespace

TRLEDecoder::TRLEDecoder(DecoderCallback* callback, int tileSize, bool hasFilterByte)
    : Decoder(callback), tileSize_(tileSize), hasFilterByte_(hasFilterByte) {}

TRLEDecoder::~TRLEDecoder() = default;

template <int kKind>
void TRLEDecoder::decodeTile(rdr::InStream& in, uint8_t* out, ptrdiff_t stride, int32_t w,
                             int32_t h, const PixelFormat& pf) {
  constexpr int bytes = kBytes<kKind>;
  const int32_t n = w * h;

  const uint8_t s = in.readU8();
  const uint8_t filter = hasFilterByte_ ? in.readU8() : 0;
  int32_t p;
  if (s == 127 || s == 129) {
    p = previousPaletteSize_;
  } else {
    p = s & 127;
    for (int32_t i = 0; i < p; i++) palette_[i] = readCpixel<kKind>(in);
  }

  TileWriter<kKind> tw{out, stride, w};
  if (p == 1) {
    tw.fill(n, palette_[0]);
  } else if (s & 128) {
    int32_t i = 0;
    if (p > 0) {
      while (i < n) {
        uint8_t b = in.readU8();
        uint32_t colour = palette_[b & 127];
        int32_t r = (b & 128) ? readRunLength(in, n - i) : 1;
        tw.fill(r, colour);
        i += r;
      }
    } else {
      while (i < n) {
        uint32_t colour = readCpixel<kKind>(in);
        int32_t r = readRunLength(in, n - i);
        tw.fill(r, colour);
        i += r;
      }
    }
  } else if (p == 0) {
    for (int32_t y = 0; y < h; y++, out += stride) {
      if constexpr (kKind == kFirst3 || kKind == kLast3) {
        // Read from the stream's window where the row lies there whole.
        pixelwiden::widen<kKind == kFirst3>(in.readBytes(rowScratch_.data(), w * 3), out, w);
      } else {
        in.copyBytes(out, w * bytes);
      }
    }
  } else {
    const int bits = p <= 2 ? 1 : p <= 4 ? 2 : p <= 16 ? 4 : 8;
    const uint32_t mask = bits == 8 ? 0x7F : (1u << bits) - 1;
    for (int32_t y = 0; y < h; y++, out += stride) {
      uint8_t* o = out;
      if (bits == 8) {
        for (int32_t x = 0; x < w; x++, o += bytes)
          pixelio::store<bytes>(o, palette_[in.readU8() & mask]);
        continue;
      }
      uint32_t byte = 0;
      int left = 0;
      for (int32_t x = 0; x < w; x++, o += bytes) {
        if (left == 0) {
          byte = in.readU8();
          left = 8;
        }
        left -= bits;
        pixelio::store<bytes>(o, palette_[(byte >> left) & mask]);
      }
    }
  }

  if (filter) {
    // Filters come with the tile buffer only: rows are w pixels apart.
    ChannelPositions pos = channelPositions(pf, TilePixelKind(kKind));
    rfbenc::XrleFilterTile::unfilter(filter, tileBuf_, w, h, bytes, pos.red, pos.green, pos.blue,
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
    if (rowScratch_.size() < size_t(tileSize_) * 3) rowScratch_.resize(size_t(tileSize_) * 3);
    const Rect frame = pb.getRect();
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
        // Straight into the frame, unless a filter must run over the tile
        // or the tile reaches past the buffer (imageRect clips).
        const bool direct = !hasFilterByte_ && frame.encloses(tile_);
        uint8_t* out = tileBuf_;
        ptrdiff_t stride = ptrdiff_t(right - x) * bytes;
        if (direct) {
          int32_t pixels;
          out = pb.getPixelsRW(tile_, &pixels);
          stride = ptrdiff_t(pixels) * bytes;
        }
        switch (kind) {
          case TilePixelKind::k8:
            decodeTile<kK8>(in, out, stride, right - x, bottom - y, pf);
            break;
          case TilePixelKind::k16:
            decodeTile<kK16>(in, out, stride, right - x, bottom - y, pf);
            break;
          case TilePixelKind::k32:
            decodeTile<kK32>(in, out, stride, right - x, bottom - y, pf);
            break;
          case TilePixelKind::k32First3:
            decodeTile<kFirst3>(in, out, stride, right - x, bottom - y, pf);
            break;
          default:
            decodeTile<kLast3>(in, out, stride, right - x, bottom - y, pf);
            break;
        }
        if (!direct) pb.imageRect(tile_, tileBuf_);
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
