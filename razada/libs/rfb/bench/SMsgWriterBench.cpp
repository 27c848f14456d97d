// A whole-screen update through the version-4 server writer with ZRLE,
// against the bare ZRLE encoder on the same pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "BenchRatio.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"
#include "rfb/UpdateTracker.h"
#include "rfb/ZRLEEncoder.h"

namespace {

// Times one full 1920x1080 update encoded along two paths from the same cached picture. The first
// goes through a configured connection and its message writer, the second calls the encoder
// directly, so the ratio at the end shows what message framing and the handling of regions add. In
// both, the picture, the encoder state and the output buffer are made before the timed loop, and
// each pass only rewinds the output.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const rfb::Rect kRect(0, 0, kWidth, kHeight);

// Flat panels, a title bar gradient, text-like rows and a noisy photo.
const rfb::ManagedPixelBuffer& screen() {
  // Built on the first call and kept, so both benchmarks read the same pixels and only the setup
  // pays for drawing them.
  static std::unique_ptr<rfb::ManagedPixelBuffer> pb = [] {
    auto p = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(), kRect);
    uint32_t seed = 4242;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        uint32_t v;
        if (y < 32) {
          // The steps carry into no neighbouring channel: at x = 1919 the step is 119, which gives
          // 0x20a7c7.
          v = 0x203050u + uint32_t(x / 16) * 0x000101u;
        } else if (x > 1300 && y > 600) {
          seed = seed * 1103515245u + 12345u;
          // Drops the low 8 bits, which repeat after short periods in a generator modulo a power
          // of two.
          v = (seed >> 8) & 0xffffffu;
        } else if (x < 240) {
          v = 0xe8e8e8u;
        } else {
          bool ink = ((x / 2) % 7 < 3) && ((y / 3) % 5 != 0) && (x / 48) % 4 != 3;
          v = ink ? 0x202020u : 0xfafafau;
        }
        p->setPixel(plat::Point(x, y), v);
      }
    return p;
  }();
  return *pb;
}

void BM_SMsgWriterV4Zrle(benchmark::State& state) {
  const rfb::ManagedPixelBuffer& pb = screen();
  rfb::SConnection conn(nullptr);
  conn.setVersion(rfb::Version(4, 1));
  conn.setFramebuffer(kRect);
  conn.setServerPixelFormat(pb.getPf());
  conn.setPreferredEncoding(rfb::encodingZRLE);
  rdr::MemOutStream out(1 << 22);
  rfb::SMsgWriterV4 writer(&conn, &out);
  rfb::UpdateInfo update;
  update.changed = rfb::Region(kRect);
  for (auto _ : state) {
    out.clear();
    writer.writeFramebufferUpdateStart();
    writer.writeRects(update, pb, pb);
    writer.writeFramebufferUpdateEnd();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_SMsgWriterV4Zrle)->Unit(benchmark::kMillisecond);

class Sink : public rfb::EncoderCallback {};

void BM_ZrleEncoderBare(benchmark::State& state) {
  const rfb::ManagedPixelBuffer& pb = screen();
  Sink sink;
  rfb::ZRLEEncoder enc(&sink, rfb::encodingZRLE, false);
  rdr::MemOutStream out(1 << 22);
  // The encoder is not reset between passes, so its zlib stream runs on through all of them.
  for (auto _ : state) {
    out.clear();
    enc.encodeRect(kRect, out, pb, pb);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ZrleEncoderBare)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_SMsgWriterV4Zrle", "BM_ZrleEncoderBare");

}  // namespace
