// Tile decoding against inflating the same compressed bytes alone, and Raw
// decoding against copying the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemInStream.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/TRLEDecoder.h"
#include "rfb/ZRLEDecoder.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 256;
const rfb::Rect kRect(0, 0, kWidth, kHeight);
// rgb888 little-endian: three-byte compressed pixels.
const rfb::PixelFormat kPf(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// A desktop strip: flat background, a gradient bar, text-like rows and a
// noisy photo patch.
uint32_t pixelAt(int x, int y) {
  // The noise depends on the order and number of calls, so asking twice for the same point gives
  // two different colours.
  static uint32_t seed = 777;
  // The grey step rises every 8 pixels. At x = 1023 it is 127, giving 0x9fafbf, so no channel
  // carries into its neighbour.
  if (y < 20) return 0x203040u + uint32_t(x / 8) * 0x010101u;
  if (x > 760 && y > 100) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffffu;
  }
  bool ink = ((x / 2) % 7 < 3) && ((y / 3) % 4 != 0) && (x / 40) % 3 != 2;
  return ink ? 0x101010u : 0xf0f0f0u;
}

void put3(std::vector<uint8_t>& out, uint32_t p) {
  out.push_back(uint8_t(p));
  out.push_back(uint8_t(p >> 8));
  out.push_back(uint8_t(p >> 16));
}

// Writes r - 1 as a series of 255s and a final byte below 255. A run of 300 becomes 255, 44; a run
// of 256 becomes 255, 0, where the closing 0 is needed to end the series. r must be at least 1.
void runLength(std::vector<uint8_t>& out, int r) {
  for (r -= 1; r >= 255; r -= 255) out.push_back(255);
  out.push_back(uint8_t(r));
}

// Tiles as a plain encoder would pick them: solid, palette runs up to 16
// colours, else raw.
std::vector<uint8_t> encodeTiles(int tile) {
  std::vector<uint8_t> out;
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  // The picture is sampled once, in row order, before it is cut into tiles. Calling pixelAt from
  // the tile loops would tie the noise to the tile size.
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) px[size_t(y) * kWidth + x] = pixelAt(x, y);
  for (int ty = 0; ty < kHeight; ty += tile) {
    for (int tx = 0; tx < kWidth; tx += tile) {
      int w = std::min(tile, kWidth - tx), h = std::min(tile, kHeight - ty);
      std::vector<uint32_t> t;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) t.push_back(px[size_t(ty + y) * kWidth + tx + x]);
      std::map<uint32_t, int> pal;
      // The palette may grow to 17 entries and then stops, which is enough to tell that the tile
      // has too many colours without mapping all of them.
      for (uint32_t p : t)
        if (pal.size() <= 16) pal.emplace(p, int(pal.size()));
      if (pal.size() == 1) {
        out.push_back(1);
        put3(out, t[0]);
      } else if (pal.size() <= 16) {
        // The tile type carries the palette size: 2 colours give 130, 16 colours give 144.
        out.push_back(uint8_t(128 + pal.size()));
        std::vector<uint32_t> order(pal.size());
        // The map iterates by colour value, while the indices were handed out in order of first
        // appearance. Turning it round writes the palette in index order, as the pixel indices
        // below expect.
        for (auto& [p, i] : pal) order[size_t(i)] = p;
        for (uint32_t p : order) put3(out, p);
        for (size_t i = 0; i < t.size();) {
          size_t j = i;
          while (j < t.size() && t[j] == t[i]) j++;
          int r = int(j - i);
          if (r == 1) {
            out.push_back(uint8_t(pal[t[i]]));
          } else {
            // The top bit says that a run length follows. Five pixels of index 3 become 0x83, 4,
            // while a single one is just 3.
            out.push_back(uint8_t(0x80 | pal[t[i]]));
            runLength(out, r);
          }
          i = j;
        }
      } else {
        out.push_back(0);
        for (uint32_t p : t) put3(out, p);
      }
    }
  }
  return out;
}

std::vector<uint8_t> deflateSync(const std::vector<uint8_t>& in) {
  z_stream zs{};
  deflateInit(&zs, 6);
  // deflate is called once, so the output must be large enough from the start. The 64 spare bytes
  // leave room for the marker that a sync flush appends.
  std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())) + 64);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  // A sync flush puts out all data but leaves the stream open. Finishing it would put an
  // end-of-stream mark in the data, which ZRLEDecoder reports as a protocol error if it reads that
  // far.
  deflate(&zs, Z_SYNC_FLUSH);
  deflateEnd(&zs);
  return std::vector<uint8_t>(out.data(), zs.next_out);
}

// The rectangle as protocol 3 carries it: a length, then the zlib data.
const std::vector<uint8_t>& zrleRect() {
  static std::vector<uint8_t> rect = [] {
    std::vector<uint8_t> z = deflateSync(encodeTiles(64));
    uint32_t n = uint32_t(z.size());
    // The length goes out high byte first: 0x00012345 becomes 00 01 23 45.
    std::vector<uint8_t> r = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    r.insert(r.end(), z.begin(), z.end());
    return r;
  }();
  return rect;
}

// pb must stay declared before handler, which is constructed with its address.
struct Target {
  Target() : pb(kPf, kRect), handler(&pb) {}
  rfb::ManagedPixelBuffer pb;
  rfb::RenderingHandler handler;
  rfb::DecoderCallback cb;
};

void BM_ZrleDecode(benchmark::State& state) {
  const std::vector<uint8_t>& data = zrleRect();
  Target t;
  rfb::ZRLEDecoder dec(&t.cb, true);
  for (auto _ : state) {
    // Each pass replays the same bytes, zlib header included, so the decoder has to forget the
    // stream of the pass before.
    dec.reset();
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    dec.readRect(kRect, in, t.handler, kPf);
  }
  // Counts the compressed bytes with their length prefix, as the inflate baseline does, so the two
  // rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ZrleDecode);

// Inflating the same bytes into a buffer of the tiles' size, nothing more.
void BM_InflateSameBytes(benchmark::State& state) {
  const std::vector<uint8_t>& data = zrleRect();
  static const size_t tiles = encodeTiles(64).size();
  std::vector<uint8_t> out(tiles + 64);
  z_stream zs{};
  inflateInit(&zs);
  for (auto _ : state) {
    inflateReset(&zs);
    // Skips the four length bytes, which are not part of the zlib data.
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
BENCHMARK(BM_InflateSameBytes);
QTM_BENCH_RATIO("BM_ZrleDecode", "BM_InflateSameBytes");

// TRLE has no compression: like Raw it is held against memcpy of the
// frame it fills (counted in the frame's bytes).
void BM_TrleDecode(benchmark::State& state) {
  // Cut into 16-pixel tiles, since the tile size is not in the data and has to match the one given
  // to the decoder.
  static const std::vector<uint8_t> data = encodeTiles(16);
  Target t;
  rfb::TRLEDecoder dec(&t.cb, 16, false);
  for (auto _ : state) {
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    dec.readRect(kRect, in, t.handler, kPf);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_TrleDecode);

void BM_RawDecode(benchmark::State& state) {
  static const std::vector<uint8_t> data(size_t(kWidth) * kHeight * 4, 0x5a);
  Target t;
  auto dec = [&] {
    // The decoders have to be registered before create() can look one up by its encoding number.
    rfb::registerDecoders();
    return rfb::Decoder::create(rfb::encodingRaw, &t.cb);
  }();
  for (auto _ : state) {
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    dec->readRect(kRect, in, t.handler, kPf);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_RawDecode);

void BM_MemcpySameBytes(benchmark::State& state) {
  static const std::vector<uint8_t> data(size_t(kWidth) * kHeight * 4, 0x5a);
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_MemcpySameBytes);
QTM_BENCH_RATIO("BM_RawDecode", "BM_MemcpySameBytes");
QTM_BENCH_RATIO("BM_TrleDecode", "BM_MemcpySameBytes");

}  // namespace
