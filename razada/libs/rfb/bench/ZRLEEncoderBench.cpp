// ZRLE encoding of a desktop-like picture against deflating, at the same
// level, the tile bytes that the encoder feeds its zlib stream.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/ZRLEEncoder.h"
#include "rfbenc/XrleTileEncoder.h"

namespace {

// Sets the full encoder against zlib alone, to show what splitting pixels into tiles and choosing
// their form costs on top of compression. The baseline runs the tile encoder once beforehand and
// times only the deflating of its result. Both keep one compression stream open across passes, so
// later passes can refer back to data from earlier ones.
constexpr int kWidth = 1024;
constexpr int kHeight = 256;
const rfb::Rect kRect(0, 0, kWidth, kHeight);
// Eight bits a channel at shifts 16, 8 and 0, so the picture's constants read as red, green, blue.
const rfb::PixelFormat kPf(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// Flat background, a stepped bar, text-like rows and a noisy photo patch.
const rfb::ManagedPixelBuffer& desktop() {
  static std::unique_ptr<rfb::ManagedPixelBuffer> pb = [] {
    auto p = std::make_unique<rfb::ManagedPixelBuffer>(kPf, kRect);
    uint32_t seed = 777;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        uint32_t v;
        if (y < 20) {
          v = 0x203040u + uint32_t(x / 8) * 0x010101u;
        } else if (x > 760 && y > 100) {
          seed = seed * 1103515245u + 12345u;
          v = (seed >> 8) & 0xffffffu;
        } else {
          // Ink covers 6 of every 14 columns and 9 of every 12 rows, and every third 40-pixel band
          // stays blank.
          bool ink = ((x / 2) % 7 < 3) && ((y / 3) % 4 != 0) && (x / 40) % 3 != 2;
          v = ink ? 0x101010u : 0xf0f0f0u;
        }
        p->setPixel(plat::Point(x, y), v);
      }
    return p;
  }();
  return *pb;
}

class Sink : public rfb::EncoderCallback {};

void BM_ZrleEncode(benchmark::State& state) {
  const rfb::ManagedPixelBuffer& pb = desktop();
  Sink sink;
  rfb::ZRLEEncoder enc(&sink, rfb::encodingZRLE, false);
  rdr::MemOutStream out(1 << 20);
  for (auto _ : state) {
    out.clear();
    enc.encodeRect(kRect, out, pb, pb);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ZrleEncode);

// The encoder's uncompressed tile bytes, deflated with the encoder's level
// and flush.
void BM_DeflateTileBytes(benchmark::State& state) {
  rdr::MemOutStream tiles(1 << 20);
  rfb::XrleCallback cb;
  rfb::XrleTileEncoder tileEnc(&cb);
  tileEnc.encodeRect(kRect, tiles, desktop());
  int level = rfb::ZRLEEncoder::zlibLevelParam().getInt();
  // Zeroing leaves the allocator fields null, which makes deflateInit use zlib's own.
  z_stream zs{};
  deflateInit(&zs, level);
  // The extra 64 bytes leave room for the flush marker, so one call can take all the input.
  std::vector<uint8_t> out(deflateBound(&zs, uLong(tiles.length())) + 64);
  for (auto _ : state) {
    zs.next_in = const_cast<Bytef*>(tiles.data());
    zs.avail_in = uInt(tiles.length());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    // A sync flush pushes out all pending output without ending the stream, so the next pass can
    // go on with it.
    deflate(&zs, Z_SYNC_FLUSH);
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&zs);
  // Counts the picture's pixel bytes, not the tile bytes, so that the rate compares directly with
  // the encoder's.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_DeflateTileBytes);
QTM_BENCH_RATIO("BM_ZrleEncode", "BM_DeflateTileBytes");

}  // namespace
