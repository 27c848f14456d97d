// The decoders the tile benchmarks leave out, on a 1024 x 256 desktop strip:
// Zlib against inflating the same bytes alone, ZRLE2 (the project's tile
// encoder with its filters, through zstd) against zstd alone; Hextile and
// RRE against memcpy of the frame they fill, CopyRect against memmove of
// the same rows; JRLE, whose JPEG and run-length tiles have no single
// library baseline, on its own.
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CopyRect.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encoder.h"
#include "rfb/Encodings.h"
#include "rfb/JrleEncoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/ZRLEEncoder.h"
#include "rfbenc/XrleTileEncoder.h"

namespace {

constexpr int kW = 1024, kH = 256;
const rfb::Rect kRect(0, 0, kW, kH);
const rfb::PixelFormat& pf() { return rfb::PixelFormat::rgb888(); }

// Depends on nothing but the coordinates. The Hextile builders rely on this, as they ask for the
// same pixel several times and in tile order.
uint32_t pixelAt(int x, int y) {
  if (y < 20) return 0x203040u + uint32_t(x / 8) * 0x010101u;
  // Red and green wrap round at 256, so neighbouring pixels nearly always differ and the patch
  // offers hardly any runs.
  if (x > 760 && y > 100) return uint32_t((x * 7) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | 40;
  bool ink = ((x / 2) % 7 < 3) && ((y / 3) % 4 != 0) && (x / 40) % 3 != 2;
  return ink ? 0x101010u : 0xf0f0f0u;
}

const rfb::ManagedPixelBuffer& picture() {
  static std::unique_ptr<rfb::ManagedPixelBuffer> pb = [] {
    auto p = std::make_unique<rfb::ManagedPixelBuffer>(pf(), kRect);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) p->setPixel(rfb::Point(x, y), pixelAt(x, y));
    return p;
  }();
  return *pb;
}

// Protocol 3 on both ends: compressed rectangles carry a length.
struct Protocol3 : rfb::EncoderCallback {
  int protocolMajor() const override { return 3; }
};
struct DecoderProtocol3 : rfb::DecoderCallback {
  int protocolMajor() const override { return 3; }
};

std::vector<uint8_t> encoded(rfb::Encoder& enc) {
  rdr::MemOutStream out;
  enc.encodeRect(kRect, out, picture(), picture());
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// Pixels go out low byte first, matching the 32-bit pixel format: 0x336699 becomes 99 66 33 00.
void put32(std::vector<uint8_t>& v, uint32_t p) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(p >> (8 * i)));
}
// Protocol numbers go out high byte first, unlike the pixels: 400 becomes 01 90.
void putU16(std::vector<uint8_t>& v, int n) {
  v.push_back(uint8_t(n >> 8));
  v.push_back(uint8_t(n));
}

// Zlib: the raw frame through zlib behind a length.
const std::vector<uint8_t>& zlibRect() {
  static std::vector<uint8_t> rect = [] {
    std::vector<uint8_t> raw(size_t(kW) * kH * 4);
    picture().getImage(raw.data(), kRect);
    z_stream zs{};
    deflateInit(&zs, 6);
    std::vector<uint8_t> z(deflateBound(&zs, uLong(raw.size())) + 64);
    zs.next_in = raw.data();
    zs.avail_in = uInt(raw.size());
    zs.next_out = z.data();
    zs.avail_out = uInt(z.size());
    // A sync flush completes the data without ending the stream; an end-of-stream mark is
    // something ZlibDecoder would turn into a protocol error on reaching it.
    deflate(&zs, Z_SYNC_FLUSH);
    deflateEnd(&zs);
    z.resize(size_t(zs.next_out - z.data()));
    std::vector<uint8_t> r;
    // The 32-bit length is written as two halves, high one first: 0x00012345 goes out as 0001,
    // 2345.
    putU16(r, int(z.size() >> 16));
    putU16(r, int(z.size() & 0xffff));
    r.insert(r.end(), z.begin(), z.end());
    return r;
  }();
  return rect;
}

// Hextile: per 16 x 16 tile a background and coloured subrectangles, one
// per run of ink in each row.
const std::vector<uint8_t>& hextileRect() {
  static std::vector<uint8_t> rect = [] {
    std::vector<uint8_t> v;
    for (int ty = 0; ty < kH; ty += 16) {
      for (int tx = 0; tx < kW; tx += 16) {
        // The tile's first pixel serves as background, so at least one of its 256 pixels needs no
        // subrectangle.
        const uint32_t bg = pixelAt(tx, ty);
        std::vector<uint8_t> subs;
        int n = 0;
        // The count has to fit in one byte. At most 255 pixels can differ from the background, so
        // the limit never cuts a tile short.
        for (int y = 0; y < 16 && n < 255; y++) {
          for (int x = 0; x < 16 && n < 255;) {
            uint32_t p = pixelAt(tx + x, ty + y);
            int e = x;
            while (e < 16 && pixelAt(tx + e, ty + y) == p) e++;
            if (p != bg) {
              put32(subs, p);
              // Position and size take four bits each, the size stored less one. A run over x = 5
              // to 7 in row 3 gives 0x53 and then 0x20: three wide, one high.
              subs.push_back(uint8_t(x << 4 | y));
              subs.push_back(uint8_t((e - x - 1) << 4));
              n++;
            }
            x = e;
          }
        }
        // The flags say that a background, subrectangles and a colour for each of them follow. A
        // tile without ink still carries its count, as 0.
        v.push_back(2 | 8 | 16);
        put32(v, bg);
        v.push_back(uint8_t(n));
        v.insert(v.end(), subs.begin(), subs.end());
      }
    }
    return v;
  }();
  return rect;
}

// Hextile of a desktop's flat areas: every tile one colour, a new one each
// tile (the background specified).
const std::vector<uint8_t>& hextileSolidRect() {
  static std::vector<uint8_t> rect = [] {
    std::vector<uint8_t> v;
    for (int ty = 0; ty < kH; ty += 16)
      for (int tx = 0; tx < kW; tx += 16) {
        // Only the background flag is set, so no count byte may follow the colour.
        v.push_back(2);
        put32(v, pixelAt(tx, ty));
      }
    return v;
  }();
  return rect;
}

// RRE: a background and window-like rectangles.
const std::vector<uint8_t>& rreRect() {
  static std::vector<uint8_t> rect = [] {
    std::vector<uint8_t> v;
    const int n = 400;
    putU16(v, 0);
    putU16(v, n);
    put32(v, 0x336699);
    for (int i = 0; i < n; i++) {
      put32(v, 0x010203u * uint32_t(i));
      // The ranges keep each rectangle inside the frame: x is at most 923 and the width at most
      // 99, ending at 1022; y is at most 215 and the height at most 39, ending at 254.
      int x = (i * 37) % (kW - 100), y = (i * 13) % (kH - 40);
      putU16(v, x);
      putU16(v, y);
      putU16(v, 20 + i % 80);
      putU16(v, 8 + i % 32);
    }
    return v;
  }();
  return rect;
}

struct Target {
  // Registration happens here so that decodeLoop, which makes its Target first, can create a
  // decoder by number.
  Target() : pb(pf(), kRect), handler(&pb) { rfb::registerDecoders(); }
  rfb::ManagedPixelBuffer pb;
  rfb::RenderingHandler handler;
  DecoderProtocol3 cb;
};

void decodeLoop(benchmark::State& state, int32_t encoding, const std::vector<uint8_t>& data,
                int64_t bytes) {
  Target t;
  std::unique_ptr<rfb::Decoder> dec = rfb::Decoder::create(encoding, &t.cb);
  for (auto _ : state) {
    // Each pass starts the same data from its beginning, so stream state kept from the last pass
    // would not match it.
    dec->reset();
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    dec->readRect(kRect, in, t.handler, pf());
  }
  // The caller chooses what counts as processed: compressed bytes where the baseline is a
  // decompressor, frame bytes where it is a memory copy. Both sides of a ratio have to use the
  // same measure.
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_ZlibDecode(benchmark::State& state) {
  decodeLoop(state, rfb::encodingZlib, zlibRect(), int64_t(zlibRect().size()));
}
BENCHMARK(BM_ZlibDecode);

void BM_ZlibInflateSameBytes(benchmark::State& state) {
  const std::vector<uint8_t>& data = zlibRect();
  // Room for the whole frame of 1048576 bytes and a little more, so that one inflate call can take
  // all the input.
  std::vector<uint8_t> out(size_t(kW) * kH * 4 + 64);
  z_stream zs{};
  inflateInit(&zs);
  for (auto _ : state) {
    inflateReset(&zs);
    // The decompressor must start behind the four-byte length, which only the decoder understands.
    zs.next_in = const_cast<Bytef*>(data.data() + 4);
    zs.avail_in = uInt(data.size() - 4);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    inflate(&zs, Z_SYNC_FLUSH);
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&zs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ZlibInflateSameBytes);
QTM_BENCH_RATIO("BM_ZlibDecode", "BM_ZlibInflateSameBytes");

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> src(size_t(kW) * kH * 4, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_MemcpyFrame);

// Hextile and RRE count the frame's bytes, as the memcpy does.
void BM_HextileDecode(benchmark::State& state) {
  decodeLoop(state, rfb::encodingHextile, hextileRect(), int64_t(kW) * kH * 4);
}
BENCHMARK(BM_HextileDecode);
QTM_BENCH_RATIO("BM_HextileDecode", "BM_MemcpyFrame");

// Solid tiles fill the frame where it lies, rows at a time.
void BM_HextileSolidDecode(benchmark::State& state) {
  decodeLoop(state, rfb::encodingHextile, hextileSolidRect(), int64_t(kW) * kH * 4);
}
BENCHMARK(BM_HextileSolidDecode);
QTM_BENCH_RATIO("BM_HextileSolidDecode", "BM_MemcpyFrame");

void BM_RreDecode(benchmark::State& state) {
  decodeLoop(state, rfb::encodingRRE, rreRect(), int64_t(kW) * kH * 4);
}
BENCHMARK(BM_RreDecode);
QTM_BENCH_RATIO("BM_RreDecode", "BM_MemcpyFrame");

void BM_JrleDecode(benchmark::State& state) {
  // Kept static because the library may call a benchmark function several times while it settles
  // the iteration count; the picture is then encoded only once.
  static const std::vector<uint8_t> data = [] {
    Protocol3 owner;
    rfb::JrleEncoder enc(&owner);
    return encoded(enc);
  }();
  decodeLoop(state, rfb::encodingJRLE, data, int64_t(kW) * kH * 4);
}
BENCHMARK(BM_JrleDecode);

// ZRLE2 under protocol 3: the filtered tiles of the project's encoder
// through zstd behind a length.
struct NoTileCallback : rfb::XrleCallback {};

const std::vector<uint8_t>& zrle2Rect() {
  static std::vector<uint8_t> rect = [] {
    NoTileCallback cb;
    // The encoder is given a pointer to cb, which is therefore declared first and outlives it.
    rfb::XrleTileEncoder tiles(&cb, 64, false, true, true);
    rdr::MemOutStream out;
    tiles.encodeRect(kRect, out, picture());
    std::vector<uint8_t> z(ZSTD_compressBound(size_t(out.length())));
    // The buffer is sized for the worst case, filled, and then shrunk to the length that
    // ZSTD_compress returns.
    z.resize(ZSTD_compress(z.data(), z.size(), out.data(), size_t(out.length()), 3));
    std::vector<uint8_t> r;
    putU16(r, int(z.size() >> 16));
    putU16(r, int(z.size() & 0xffff));
    r.insert(r.end(), z.begin(), z.end());
    return r;
  }();
  return rect;
}

void BM_Zrle2Decode(benchmark::State& state) {
  decodeLoop(state, rfb::encodingZRLE2, zrle2Rect(), int64_t(zrle2Rect().size()));
}
BENCHMARK(BM_Zrle2Decode);

void BM_ZstdSameBytes(benchmark::State& state) {
  const std::vector<uint8_t>& data = zrle2Rect();
  // Five bytes per pixel is more than the four of the frame itself, leaving space for tile headers
  // and filter bytes. Decompression fails if the output does not fit.
  std::vector<uint8_t> out(size_t(kW) * kH * 5);
  // One context serves all iterations, which keeps its allocation out of the timed loop.
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (auto _ : state) {
    size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), data.data() + 4, data.size() - 4);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  ZSTD_freeDCtx(dctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ZstdSameBytes);
QTM_BENCH_RATIO("BM_Zrle2Decode", "BM_ZstdSameBytes");

// CopyRect: the strip scrolled up by 16 rows, against memmove of those rows.
constexpr int kScroll = 16;

void BM_CopyRectDecode(benchmark::State& state) {
  Target t;
  t.pb.imageRect(kRect, [] {
    // Static so that the pointer handed to imageRect is still valid once the lambda has returned.
    static std::vector<uint8_t> px(size_t(kW) * kH * 4);
    picture().getImage(px.data(), kRect);
    return px.data();
  }());
  // The destination is 240 rows high. Its last row, 239, takes its pixels from row 255, so the
  // source never leaves the frame.
  const rfb::Rect dest(0, 0, kW, kH - kScroll);
  for (auto _ : state) {
    rfb::copyRectInBuffer(t.handler, dest, rfb::Point(0, kScroll));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * (kH - kScroll) * 4);
}
BENCHMARK(BM_CopyRectDecode);

void BM_MemmoveRows(benchmark::State& state) {
  std::vector<uint8_t> frame(size_t(kW) * kH * 4, 7);
  const size_t row = size_t(kW) * 4;
  for (auto _ : state) {
    // Source and destination overlap: 983040 bytes move down by only 65536, which memcpy does not
    // allow.
    std::memmove(frame.data(), frame.data() + kScroll * row, (kH - kScroll) * row);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  // Only the 240 rows that move are counted, the same as for the decoder.
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * (kH - kScroll) * 4);
}
BENCHMARK(BM_MemmoveRows);
QTM_BENCH_RATIO("BM_CopyRectDecode", "BM_MemmoveRows");

}  // namespace
