// A page-image print job's page of A4 at 600 dpi (4961 x 7016) of
// screen-like content: ZRLE decoding of its page file against zlib's
// inflate of the same compressed bytes, and writing it as a PDF page
// against cairo drawing the same buffer to a PDF alone.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Sanitized.h"
#include "print/PageImagePdf.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/ZRLEEncoder.h"

namespace {

// An A4 page at 600 dpi; a quarter of each side in the sanitizer build, whose
// run only keeps the code working.
constexpr int32_t kScaleDown = qtmbench::kSanitized ? 4 : 1;
constexpr int32_t kWidth = 4961 / kScaleDown, kHeight = 7016 / kScaleDown;

class Collect : public rfb::EncoderCallback {
 public:
  rdr::OutStream* startRect(const rfb::Rect&, int32_t, int32_t) override { return &out; }
  rdr::MemOutStream out;
};

// Windows, text-like runs and flat areas: what a printed screen holds.
const rfb::ManagedPixelBuffer& page() {
  static rfb::ManagedPixelBuffer* pb = [] {
    auto* p =
        new rfb::ManagedPixelBuffer(print::pagePixelFormat(), rfb::Rect(0, 0, kWidth, kHeight));
    int32_t stride;
    auto* px = reinterpret_cast<uint32_t*>(p->getPixelsRW(p->getRect(), &stride));
    for (int32_t y = 0; y < kHeight; y++) {
      for (int32_t x = 0; x < kWidth; x++) {
        uint32_t c = 0xFFFFFF;
        if ((y / 400) % 3 == 1 && (x / 600) % 2 == 0) c = 0x2060A0;
        if ((y % 40) < 14 && (x % 23) < 15 && ((x * 7 + y * 3) % 11) < 6) c = 0x202020;
        px[size_t(y) * size_t(stride) + size_t(x)] = c;
      }
    }
    return p;
  }();
  return *pb;
}

const std::string& zrleData() {
  static const std::string data = [] {
    Collect cb;
    rfb::ZRLEEncoder enc(&cb, rfb::encodingZRLE, false);
    enc.writeRect(page().getRect(), page(), page());
    return std::string(reinterpret_cast<const char*>(cb.out.data()), size_t(cb.out.length()));
  }();
  return data;
}

std::string be(uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; i--) s.push_back(char(v >> (8 * i)));
  return s;
}

const std::string& pageFile() {
  static const std::string file = [] {
    std::string msg =
        be(0x8010, 2) + be(0, 2) + be(0, 2) + be(kWidth, 2) + be(kHeight, 2) + zrleData();
    std::string out =
        be(kWidth, 4) + be(kHeight, 4) + be(2100, 4) + be(2970, 4) + be(9, 4) + be(1, 4);
    for (size_t at = 0; at < msg.size();) {
      size_t n = std::min<size_t>(msg.size() - at, 32767);
      out += be(uint32_t(n) | (at + n == msg.size() ? 0x8000u : 0), 2);
      out.append(msg, at, n);
      at += n;
    }
    return out;
  }();
  return file;
}

void BM_PageDecode(benchmark::State& state) {
  const std::string& file = pageFile();
  for (auto _ : state) {
    rdr::MemInStream in(file.data(), int32_t(file.size()));
    auto pb = print::readPage(in, "bench", nullptr);
    benchmark::DoNotOptimize(pb.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(zrleData().size()));
}
BENCHMARK(BM_PageDecode)->Unit(benchmark::kMillisecond);

void BM_PageInflate(benchmark::State& state) {
  const std::string& data = zrleData();
  std::vector<uint8_t> out(1 << 20);
  z_stream zs{};
  inflateInit(&zs);
  for (auto _ : state) {
    inflateReset(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    int rc;
    do {
      zs.next_out = out.data();
      zs.avail_out = uInt(out.size());
      rc = inflate(&zs, Z_SYNC_FLUSH);
      benchmark::DoNotOptimize(out.data());
    } while (rc == Z_OK && zs.avail_in > 0);
  }
  inflateEnd(&zs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_PageInflate)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_PageDecode", "BM_PageInflate");

// What decoding the page must do at least: a new page buffer made as the
// decoder makes it and every pixel of it written (the memory the kernel
// maps in for 139 MB is most of the decoder's time; the inflate of its few
// compressed bytes is no floor).
void BM_PageBufferFill(benchmark::State& state) {
  for (auto _ : state) {
    auto pb = std::make_unique<rfb::ManagedPixelBuffer>(print::pagePixelFormat(),
                                                        rfb::Rect(0, 0, kWidth, kHeight));
    int32_t stride = 0;
    uint8_t* px = pb->getPixelsRW(pb->getRect(), &stride);
    std::memset(px, 0xff, size_t(stride) * size_t(kHeight) * 4);
    benchmark::DoNotOptimize(px);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(zrleData().size()));
}
BENCHMARK(BM_PageBufferFill)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_PageDecode", "BM_PageBufferFill");

std::string benchPdfPath() { return "/tmp/qtm-page-bench-" + std::to_string(getpid()) + ".pdf"; }

constexpr double kA4Width = 2100 / 254.0 * 72, kA4Height = 2970 / 254.0 * 72;

void BM_PagePdfWrite(benchmark::State& state) {
  const std::string path = benchPdfPath();
  for (auto _ : state) {
    print::PdfPageWriter writer(path.c_str());
    writer.addPage(page(), 2100, 2970);
    writer.finish();
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_PagePdfWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CairoPdfAlone(benchmark::State& state) {
  const std::string path = benchPdfPath();
  int32_t stride;
  const uint8_t* px = page().getPixelsR(page().getRect(), &stride);
  for (auto _ : state) {
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), kA4Width, kA4Height);
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(px), CAIRO_FORMAT_RGB24, kWidth, kHeight, stride * 4);
    cairo_t* cr = cairo_create(pdf);
    cairo_scale(cr, kA4Width / kWidth, kA4Height / kHeight);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_finish(pdf);
    cairo_surface_destroy(pdf);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_CairoPdfAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
QTM_BENCH_RATIO("BM_PagePdfWrite/real_time", "BM_CairoPdfAlone/real_time");

// A figure of /proc/self/status in kB, 0 when missing.
int64_t statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
      return std::atoll(line.c_str() + n + 1);
  return 0;
}

// A three-page job end to end; the counters give the peak memory it added
// against one page buffer (the aim: about one).
void BM_ThreePageJob(benchmark::State& state) {
  const std::string base = "/tmp/qtm-page-bench-" + std::to_string(getpid());
  std::vector<std::string> paths;
  std::vector<const char*> files;
  for (int i = 0; i < 3; i++) {
    paths.push_back(base + "-" + std::to_string(i) + ".zrle");
    std::ofstream(paths.back(), std::ios::binary) << pageFile();
  }
  for (const auto& p : paths) files.push_back(p.c_str());
  const std::string pdf = base + ".pdf";
  double peakMb = 0;
  for (auto _ : state) {
    // Resets the peak resident size to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = statusKb("VmRSS");
    print::writePageImagesPdf(files, pdf.c_str());
    peakMb = std::max(peakMb, double(statusKb("VmHWM") - before) / 1024.0);
  }
  for (const auto& p : paths) std::remove(p.c_str());
  std::remove(pdf.c_str());
  state.counters["peak_added_MB"] = peakMb;
  state.counters["page_buffer_MB"] = double(kWidth) * kHeight * 4 / (1 << 20);
}
BENCHMARK(BM_ThreePageJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
