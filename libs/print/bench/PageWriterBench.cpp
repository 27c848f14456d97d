// The page writer of raster jobs on an A4 page at 300 dpi (2480 x 3508),
// against zlib's deflate of the same raw bytes at the same level, and the
// raster reading alone. Files live on tmpfs.
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Sanitized.h"
#include "plat/ConfigParameter.h"
#include "plat/File.h"
#include "print/CupsRaster.h"
#include "rfb/ZRLEEncoder.h"

namespace {

constexpr int kScale = qtmbench::kSanitized ? 4 : 1;
// The sanitizer build gets 620 x 877 pixels. The resolution in the raster header shrinks with them
// to 75 dpi, so the page stays A4.
constexpr uint32_t kWidth = 2480 / kScale, kHeight = 3508 / kScale;

// A printed page's look: text-like runs on white, a few flat areas.
uint8_t channel(uint32_t x, uint32_t y, int c) {
  // Flat areas win over text. At x 0, y 300 the three channels are 0x30, 0x60 and 0x90.
  if ((y / 300) % 4 == 1 && (x / 500) % 2 == 0) return static_cast<uint8_t>(0x30 + c * 0x30);
  if ((y % 36) < 12 && (x % 19) < 12 && ((x * 7 + y * 3) % 11) < 6) return 0x20;
  return 0xff;
}

// The input shared by the benchmarks here: one page as a raster file and the same pixels in
// memory, in a directory of its own that the destructor removes.
struct Job {
  std::string dir, raster;
  std::vector<uint8_t> raw;
  Job() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // literal.
    char t[] = "/dev/shm/qtm-page-writer-bench-XXXXXX";
    if (!mkdtemp(t)) std::abort();
    dir = t;
    raster = dir + "/page.ras";
    raw.resize(size_t(kWidth) * kHeight * 3);
    for (uint32_t y = 0; y < kHeight; y++)
      for (uint32_t x = 0; x < kWidth; x++)
        for (int c = 0; c < 3; c++) raw[(size_t(y) * kWidth + x) * 3 + c] = channel(x, y, c);
    int fd = open(raster.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    cups_page_header2_t h{};
    h.cupsWidth = kWidth;
    h.cupsHeight = kHeight;
    h.HWResolution[0] = h.HWResolution[1] = 300 / kScale;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    // Rows are packed without padding, matching the layout of raw, which is why the whole page can
    // be written with a single call below.
    h.cupsBytesPerLine = kWidth * 3;
    cupsRasterWriteHeader2(r, &h);
    cupsRasterWritePixels(r, raw.data(), static_cast<unsigned>(raw.size()));
    // Closing the raster stream leaves the descriptor open, so it is closed separately afterwards.
    cupsRasterClose(r);
    close(fd);
  }
  ~Job() { plat::rmDirNoThrow(dir.c_str(), true); }
};

Job& job() {
  // Made on first use and kept until exit. The benchmarks call this before their timed loops, so
  // building the page is not measured.
  static Job j;
  return j;
}

void BM_PageWriterA4(benchmark::State& state) {
  Job& j = job();
  for (auto _ : state) {
    std::vector<std::string> files;
    cupsraster::writePages(j.raster.c_str(), j.dir + "/out", files, [](const std::string&) {});
    // The output is removed in every pass, so pages do not pile up in memory on tmpfs.
    for (const std::string& f : files) unlink(f.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.raw.size()));
}
BENCHMARK(BM_PageWriterA4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same raw bytes through deflate at the encoder's level.
void BM_DeflateA4(benchmark::State& state) {
  Job& j = job();
  // At compressBound's size the output always fits, so one deflate call with Z_FINISH completes
  // the stream.
  std::vector<uint8_t> out(compressBound(uLong(j.raw.size())));
  // Read from the encoder's own parameter, so both sides of the ratio keep the same level if that
  // setting changes.
  const int level = rfb::ZRLEEncoder::zlibLevelParam().getInt();
  for (auto _ : state) {
    z_stream zs{};
    deflateInit(&zs, level);
    zs.next_in = j.raw.data();
    zs.avail_in = uInt(j.raw.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
    deflateEnd(&zs);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.raw.size()));
}
BENCHMARK(BM_DeflateA4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every row of the page read through the raster pixel buffer.
void BM_RasterRead(benchmark::State& state) {
  Job& j = job();
  for (auto _ : state) {
    // Opened anew in each pass, because reading the pages moves the descriptor's position to the
    // end.
    int fd = open(j.raster.c_str(), O_RDONLY | O_CLOEXEC);
    cupsraster::CupsPixelBuffer raster(fd, "bench");
    while (raster.nextPage()) {
      int32_t stride;
      // Bands of 64 rows, the last cut to the page: at full size it starts at row 3456 and holds
      // 52 rows.
      for (int32_t y = 0; y < raster.height(); y += 64)
        benchmark::DoNotOptimize(raster.getPixelsR(
            rfb::Rect(0, y, raster.width(), std::min(raster.height(), y + 64)), &stride));
    }
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.raw.size()));
}
BENCHMARK(BM_RasterRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// UseRealTime adds "/real_time" to a benchmark's name, so the names here must carry it too.
QTM_BENCH_RATIO("BM_PageWriterA4/real_time", "BM_DeflateA4/real_time");

}  // namespace
