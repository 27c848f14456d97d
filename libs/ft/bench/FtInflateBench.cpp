// Compressed file data as the receiving side reads it: sync-flushed 16 KiB
// FileDataZ PDUs inflated in 4096-byte pieces, against one-shot zlib over the
// same bytes; and the per-upload compressibility test against reading the
// 1024 bytes it looks at.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "ft/Extension.h"
#include "ft/MsgReader.h"
#include "ft/MsgWriter.h"
#include "rdr/MemInStream.h"

namespace {

// Times two kinds of work, each against a plain baseline, and registers their ratios. For
// inflation, a 4 MiB file is made in memory, deflated once into PDUs, and fed either to
// ft::MsgReader or, as one run of zlib bytes, to a single inflate() call; both check that the full
// size came out. For the compressibility test, ft::isCompressible() looks at bytes in memory while
// its baseline opens, reads and closes a file. The inputs are built ahead of the timed loops, so
// making them is not measured.
constexpr size_t kFileSize = 4 << 20;
constexpr int kPduRoom = 16384;

// Similar lines with changing numbers, which deflate shrinks well. The last line may run past
// kFileSize; the copy at the end cuts it to exactly that size.
std::vector<uint8_t> textFile() {
  std::string s;
  for (int i = 0; s.size() < kFileSize; i++)
    s += "2026-12-18 00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) +
         " served in " + std::to_string(i % 97) + " ms\n";
  return std::vector<uint8_t>(s.begin(), s.begin() + kFileSize);
}

// Bytes that deflate cannot shrink, the same in every run because the start value is fixed.
std::vector<uint8_t> randomFile() {
  std::vector<uint8_t> v(kFileSize);
  uint64_t x = 99;
  for (uint8_t& b : v) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The top byte is taken because the low bits of a generator modulo 2^64 repeat quickly; the
    // lowest one merely alternates.
    b = static_cast<uint8_t>(x >> 56);
  }
  return v;
}

// The PDUs the writer makes of a file: at most 16 KiB each, one deflate
// stream with a sync flush per PDU.
struct Pdus {
  std::vector<std::vector<uint8_t>> pdus;
  std::vector<uint8_t> payloads;  // the zlib bytes of all of them, in order
  size_t size = 0;
};

Pdus makePdus(const std::vector<uint8_t>& file) {
  Pdus out;
  out.size = file.size();
  z_stream zs{};
  deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  // 14 is the header built below: 4 bytes of type, 8 of stream id and 2 of length.
  const int p = kPduRoom - 14;
  // Input is kept below the output room because data that does not shrink grows a little in
  // deflate. With p = 16370 the quotient is 32753 / 16384 = 1, so take is 16384 - 5 - 20 = 16359.
  const int take = kPduRoom - 5 * ((p + 16383) / 16384) - 20;
  size_t at = 0;
  std::vector<uint8_t> buf(p);
  while (at < file.size()) {
    const int n = static_cast<int>(std::min<size_t>(take, file.size() - at));
    zs.next_in = const_cast<Bytef*>(file.data() + at);
    zs.avail_in = n;
    zs.next_out = buf.data();
    zs.avail_out = p;
    deflate(&zs, Z_SYNC_FLUSH);
    // Advances by what deflate consumed, so input it left over is offered again for the next PDU.
    at += n - zs.avail_in;
    const int length = p - static_cast<int>(zs.avail_out);
    std::vector<uint8_t> pdu = {0,
                                0,
                                0,
                                ft::kFileDataZ,
                                0,
                                0,
                                0,
                                1,
                                0,
                                0,
                                0,
                                1,
                                static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length)};
    pdu.insert(pdu.end(), buf.begin(), buf.begin() + length);
    out.payloads.insert(out.payloads.end(), buf.begin(), buf.begin() + length);
    out.pdus.push_back(std::move(pdu));
  }
  deflateEnd(&zs);
  return out;
}

// The first call builds both sets, whichever kind is asked for, and they stay for the whole run.
// Kind 0 is the text file, any other value the random one.
const Pdus& pdusOf(int kind) {
  static const Pdus text = makePdus(textFile());
  static const Pdus random = makePdus(randomFile());
  return kind == 0 ? text : random;
}

class CountingExt : public ft::Extension {
 public:
  const char* name() const override { return "Bench"; }
  bool isTransferAllowed(rfb::Connection*) override { return true; }
  bool wantsCompression(rfb::Connection*) override { return true; }
  void fileData(rfb::Connection*, ft::StreamId, const uint8_t* bytes, uint32_t count) override {
    total += count;
    benchmark::DoNotOptimize(bytes);
  }
  // The largest uint64_t, so that no window holds the data back.
  uint64_t fileDataRoom(rfb::Connection*, ft::StreamId) override { return ~uint64_t(0); }
  uint64_t total = 0;
};

void BM_FtInflatePdus(benchmark::State& state, int kind) {
  const Pdus& pdus = pdusOf(kind);
  for (auto _ : state) {
    // A new reader for each iteration: the PDUs continue one zlib stream, and a reader that had
    // already been through them would meet the stream header again in the middle.
    CountingExt ext;
    ft::MsgReader reader(nullptr, &ext);
    for (const auto& pdu : pdus.pdus) {
      rdr::MemInStream in(pdu.data(), static_cast<int32_t>(pdu.size()));
      reader.processMsg(in);
    }
    if (ext.total != pdus.size) state.SkipWithError("size");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pdus.size));
}
BENCHMARK_CAPTURE(BM_FtInflatePdus, text, 0);
BENCHMARK_CAPTURE(BM_FtInflatePdus, random, 1);

void BM_InflateOneShot(benchmark::State& state, int kind) {
  const Pdus& pdus = pdusOf(kind);
  std::vector<uint8_t> out(pdus.size);
  for (auto _ : state) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<Bytef*>(pdus.payloads.data());
    zs.avail_in = static_cast<uInt>(pdus.payloads.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // The stream was sync-flushed but never finished, so inflate() has no stream end to report;
    // total_out is what shows that everything came out.
    inflate(&zs, Z_SYNC_FLUSH);
    if (zs.total_out != pdus.size) state.SkipWithError("size");
    inflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pdus.size));
}
BENCHMARK_CAPTURE(BM_InflateOneShot, text, 0);
BENCHMARK_CAPTURE(BM_InflateOneShot, random, 1);
// The strings are the names BENCHMARK_CAPTURE registers, function/case, so renaming a case means
// changing them here too.
QTM_BENCH_RATIO("BM_FtInflatePdus/text", "BM_InflateOneShot/text");
QTM_BENCH_RATIO("BM_FtInflatePdus/random", "BM_InflateOneShot/random");

// A file of the text kind on disk, read as an upload starts; removed at exit.
const std::string& sampleFile() {
  struct Sample {
    std::string path;
    ~Sample() { ::unlink(path.c_str()); }
  };
  static const Sample sample = [] {
    char name[] = "/tmp/ftbenchXXXXXX";
    int fd = mkstemp(name);
    const std::vector<uint8_t> text = textFile();
    // 64 KiB of the text are enough, as BM_ReadSample reads just the first 1024 bytes.
    if (fd < 0 || write(fd, text.data(), 65536) != 65536) std::abort();
    close(fd);
    // Built directly in the static, without a temporary. A temporary's destructor would remove the
    // file before the first read.
    return Sample{name};
  }();
  return sample.path;
}

void BM_ReadSample(benchmark::State& state) {
  const std::string& path = sampleFile();
  uint8_t buf[1024];
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, buf, sizeof buf) != sizeof buf) state.SkipWithError("read");
    close(fd);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_ReadSample);

void BM_IsCompressible(benchmark::State& state) {
  const std::vector<uint8_t> text = textFile();
  for (auto _ : state) benchmark::DoNotOptimize(ft::isCompressible(text.data(), 1024));
}
BENCHMARK(BM_IsCompressible);
QTM_BENCH_RATIO("BM_IsCompressible", "BM_ReadSample");

}  // namespace
