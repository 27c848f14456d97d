// The JPEG and JRLE encoders against libjpeg-turbo's one-call compressor
// (tjCompress2) on the same 1024 x 768 photograph stand-in: quality 50,
// 4:2:0, fast DCT, as the encoders use. JRLE decides per block between
// JPEG and run-length tiles; on a photograph nearly every block is JPEG.
// And the colour conversion to Y, Cb and Cr planes (2 x 2 chroma blocks)
// against libjpeg-turbo's own (tjEncodeYUV3, 4:2:0).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemOutStream.h"
#include "rfb/ColorConverter.h"
#include "rfb/Encoder.h"
#include "rfb/Encodings.h"
#include "rfb/JpegEncoder.h"
#include "rfb/JrleEncoder.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768, kQuality = 50;
const rfb::Rect kRect(0, 0, kWidth, kHeight);
// Little-endian rgb888 in 32 bits: blue, green, red, pad in memory.
const rfb::PixelFormat kPf(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// Built on first use and then shared, so the encoders and the library baselines work on the very
// same pixels.
const rfb::ManagedPixelBuffer& photo() {
  static std::unique_ptr<rfb::ManagedPixelBuffer> pb = [] {
    auto p = std::make_unique<rfb::ManagedPixelBuffer>(kPf, kRect);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; y++) {
      for (int x = 0; x < kWidth; x++) {
        seed = seed * 1103515245u + 12345u;
        // The remainder is 0 to 8, so the grain lies between -4 and 4.
        int grain = int((seed >> 16) % 9) - 4;
        // Cells of 97 x 61 pixels, one in three along each row and column 60 brighter, give hard
        // edges. The cell at the origin is bright; the next, from x = 97, is not.
        int edge = ((x / 97) + (y / 61)) % 3 == 0 ? 60 : 0;
        // Clamping matters at the bright end: at x = 1023 the ramp gives 199, and with an edge and
        // full grain 263, which would spill into the next channel once packed.
        uint32_t r = uint32_t(std::clamp(x * 200 / kWidth + edge + grain, 0, 255));
        uint32_t g = uint32_t(std::clamp(y * 220 / kHeight + grain, 0, 255));
        uint32_t b = uint32_t(std::clamp(180 - (x + y) * 120 / (kWidth + kHeight) + edge, 0, 255));
        p->setPixel(rfb::Point(x, y), r << 16 | g << 8 | b);
      }
    }
    return p;
  }();
  return *pb;
}

struct Owner : rfb::EncoderCallback {
  int protocolMajor() const override { return 6; }
};

void encodeLoop(benchmark::State& state, rfb::Encoder& enc) {
  rdr::MemOutStream out(4 << 20);
  for (auto _ : state) {
    // Without this the output of all iterations would pile up in one buffer.
    out.clear();
    enc.encodeRect(kRect, out, photo(), photo());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_JpegEncode(benchmark::State& state) {
  Owner owner;
  rfb::JpegEncoder enc(&owner, rfb::encodingJPEG);
  enc.setQuality(kQuality);
  encodeLoop(state, enc);
}
BENCHMARK(BM_JpegEncode);

void BM_JrleEncode(benchmark::State& state) {
  Owner owner;
  // This benchmark sets the quality through the shared parameter, not on the encoder, so the value
  // is put in place before the encoder is built and removed after the loop to leave other
  // benchmarks unaffected.
  rfb::JpegEncoder::qualityParam().setInt(kQuality, plat::kPriorityPolicy);
  rfb::JrleEncoder enc(&owner);
  encodeLoop(state, enc);
  rfb::JpegEncoder::qualityParam().unset(plat::kPriorityPolicy);
}
BENCHMARK(BM_JrleEncode);

void BM_TjCompress(benchmark::State& state) {
  int32_t stride = 0;
  const uint8_t* px = photo().getPixelsR(kRect, &stride);
  tjhandle tj = tjInitCompress();
  // The worst-case size is required because TJFLAG_NOREALLOC forbids the library to enlarge the
  // buffer.
  std::vector<uint8_t> out(tjBufSize(kWidth, kHeight, TJSAMP_420));
  for (auto _ : state) {
    unsigned char* buf = out.data();
    // tjCompress2 overwrites size with the compressed length, so the full capacity has to be given
    // anew each time.
    unsigned long size = out.size();
    // The stride counts pixels and the library wants bytes per row, hence the factor 4.
    tjCompress2(tj, px, kWidth, stride * 4, kHeight, TJPF_BGRX, &buf, &size, TJSAMP_420, kQuality,
                TJFLAG_FASTDCT | TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(buf);
  }
  tjDestroy(tj);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_TjCompress);
QTM_BENCH_RATIO("BM_JpegEncode", "BM_TjCompress");
QTM_BENCH_RATIO("BM_JrleEncode", "BM_TjCompress");

void BM_ColourConvertYuv420(benchmark::State& state) {
  // Chroma is halved both ways, so each of its planes holds 512 x 384 = 196608 bytes, a quarter of
  // the 786432 in y.
  std::vector<uint8_t> y(size_t(kWidth) * kHeight), cb(y.size() / 4), cr(y.size() / 4);
  rfb::ColorConverter conv(0);
  conv.setSize(rfb::Point(kWidth, kHeight));
  rfb::ColorConverter::Planes planes;
  planes.y = y.data();
  planes.yStride = kWidth;
  planes.cb = cb.data();
  planes.cbStride = kWidth / 2;
  planes.cr = cr.data();
  planes.crStride = kWidth / 2;
  for (auto _ : state) {
    conv.convert(photo(), planes);
    // Makes the compiler treat the planes as read, so that the writes to them cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ColourConvertYuv420);

void BM_TjEncodeYuv420(benchmark::State& state) {
  int32_t stride = 0;
  const uint8_t* px = photo().getPixelsR(kRect, &stride);
  tjhandle tj = tjInitCompress();
  // An alignment of 1 means rows without padding, as in the planes of the converter benchmark:
  // 786432 + 2 x 196608 = 1179648 bytes.
  std::vector<uint8_t> out(tjBufSizeYUV2(kWidth, 1, kHeight, TJSAMP_420));
  for (auto _ : state) {
    tjEncodeYUV3(tj, px, kWidth, stride * 4, kHeight, TJPF_BGRX, out.data(), 1, TJSAMP_420, 0);
    benchmark::ClobberMemory();
  }
  tjDestroy(tj);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_TjEncodeYuv420);
QTM_BENCH_RATIO("BM_ColourConvertYuv420", "BM_TjEncodeYuv420");

}  // namespace
