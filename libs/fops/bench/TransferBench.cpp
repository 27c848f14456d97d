// A file through the sender, the receiver and the local writer over a socket
// pair (each end on its own thread, messages framed with a length), against
// the same bytes copied file to socket to file with plain reads and writes,
// and against cp; the same transfer with a 50 ms round trip, against the
// bound its window sets (1 MiB per round trip); and the heap allocations
// made per chunk, counted by a replaced operator new. Files live on tmpfs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "BenchRatio.h"
#include "CountingNew.h"
#include "Sanitized.h"
#include "fops/FileReceiver.h"
#include "fops/FileSender.h"
#include "fops/FopsProto.h"
#include "fops/LocalFileWriter.h"
#include "plat/File.h"
#include "rdr/FdInStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

constexpr int kScale = qtmbench::kSanitized ? 64 : 1;
constexpr int64_t kFileSize = (int64_t(256) << 20) / kScale;
constexpr int64_t kDelayedSize = (int64_t(32) << 20) / kScale;
constexpr int kRoundTripMs = 50;
constexpr int kBlock = 1 << 20;

// A folder on tmpfs with the source file, removed at exit.
struct Folder {
  std::string path;
  std::string source;
  Folder() {
    char t[] = "/dev/shm/qtm-fops-bench-XXXXXX";
    if (!mkdtemp(t)) std::abort();
    path = t;
    source = path + "/source.bin";
    int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::string block(kBlock, '\0');
    for (int i = 0; i < kBlock; i++) block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int64_t done = 0; done < kFileSize; done += kBlock)
      if (write(fd, block.data(), block.size()) != kBlock) std::abort();
    close(fd);
  }
  ~Folder() { plat::rmDirNoThrow(path.c_str(), true); }
  std::string fresh(const char* name) {
    std::string dir = path + "/" + name;
    plat::rmDirNoThrow(dir.c_str(), true);
    mkdir(dir.c_str(), 0700);
    return dir;
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool readFull(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void writeFull(int fd, iovec* iov, int count) {
  while (count > 0) {
    ssize_t w = writev(fd, iov, count);
    if (w < 0) std::abort();
    while (count > 0 && static_cast<size_t>(w) >= iov->iov_len) {
      w -= static_cast<ssize_t>(iov->iov_len);
      iov++;
      count--;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + w;
      iov->iov_len -= static_cast<size_t>(w);
    }
  }
}

class DataProto : public fops::FopsProto {
 public:
  using FopsProto::FopsProto;

 protected:
  bool selectReader(const char*) override { return readDataMsg(); }
};

// One end on a socket: frames are a u32 length and a u64 send time, then
// the message. The reader holds each frame until its send time plus the
// delay: a path with that one-way delay.
class End : public fops::FopsProto::Writer, public fops::FopsProto::Callback {
 public:
  End(int fd, int64_t delayNs) : fd_(fd), delayNs_(delayNs), buf_(new uint8_t[kBlock + 4096]) {}

  rdr::OutStream& startMsg(const char* name) override {
    out_.clear();
    out_.writeString8(name);
    return out_;
  }
  void endMsg() override {
    uint8_t head[12];
    uint32_t n = static_cast<uint32_t>(out_.length());
    int64_t t = nowNs();
    std::memcpy(head, &n, 4);
    std::memcpy(head + 4, &t, 8);
    iovec iov[2] = {{head, 12}, {const_cast<uint8_t*>(out_.data()), n}};
    writeFull(fd_, iov, 2);
  }
  // Reads and handles one message; false at the end of the input.
  bool readOne(fops::FopsProto& proto) {
    uint8_t head[12];
    if (!readFull(fd_, head, 12)) return false;
    uint32_t n;
    int64_t t;
    std::memcpy(&n, head, 4);
    std::memcpy(&t, head + 4, 8);
    if (n > kBlock + 4096 || !readFull(fd_, buf_.get(), n)) return false;
    if (delayNs_) {
      int64_t wait = t + delayNs_ - nowNs();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    rdr::MemInStream in(buf_.get(), static_cast<int32_t>(n));
    proto.processMsg(in);
    return true;
  }

  fops::DataSender* sender = nullptr;
  fops::DataReceiver* receiver = nullptr;
  fops::DataSender& dataSender() override { return *sender; }
  fops::DataReceiver& dataReceiver() override { return *receiver; }

 private:
  int fd_;
  int64_t delayNs_;
  rdr::MemOutStream out_{kBlock + 4096};
  std::unique_ptr<uint8_t[]> buf_;
};

struct Result {
  long long chunks = 0;
  long long allocations = 0;
  bool ok = false;
};

class Counter : public fops::FileCallback {
 public:
  void progress(fops::TransferId, uint64_t, uint64_t) override { chunks++; }
  void finished(fops::TransferId, int state, const plat::Exception&) override {
    done = true;
    ok = state == kComplete;
  }
  long long chunks = 0;
  bool done = false, ok = false;
};

// One file through both ends; the allocations counted are those made while
// the bytes moved.
Result transfer(const std::string& source, int64_t size, int delayMs) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  std::string into = folder().fresh("in");
  Result result;
  long long before = 0;
  std::thread senderThread([&] {
    End end(sv[0], int64_t(delayMs) * 1000000);
    DataProto proto(&end, &end);
    Counter counter;
    fops::FileSender sender(proto, &counter);
    end.sender = &sender;
    end.receiver = nullptr;
    int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    sender.addFile(1, "f", static_cast<uint64_t>(size),
                   std::make_unique<rdr::FdInStreamOwn>(fd, kBlock));
    while (!counter.done && end.readOne(proto)) {
    }
  });
  {
    End end(sv[1], 0);
    DataProto proto(&end, &end);
    Counter counter;
    fops::FileReceiver receiver(proto, &counter);
    end.receiver = &receiver;
    fops::DirEntry entry("f", 0);
    entry.size = static_cast<uint64_t>(size);
    receiver.addFile(1, std::make_unique<fops::LocalFileWriter>(
                            entry, into.c_str(), fops::LocalFileWriter::kViewerOptions));
    before = static_cast<long long>(qtmbench::allocationCount());
    while (!counter.done && end.readOne(proto)) {
    }
    result.allocations = static_cast<long long>(qtmbench::allocationCount()) - before;
    result.chunks = counter.chunks;
    result.ok = counter.ok;
  }
  senderThread.join();
  close(sv[0]);
  close(sv[1]);
  return result;
}

void BM_FopsTransfer(benchmark::State& state) {
  Folder& f = folder();
  Result r;
  for (auto _ : state) {
    r = transfer(f.source, kFileSize, 0);
    if (!r.ok) state.SkipWithError("transfer failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["allocs_per_chunk"] = r.chunks ? double(r.allocations) / double(r.chunks) : 0;
  std::printf("allocations per chunk: %lld in %lld chunks\n", r.allocations, r.chunks);
}
BENCHMARK(BM_FopsTransfer)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes file -> socket -> file with 1 MiB reads and writes.
void BM_RawSocketCopy(benchmark::State& state) {
  Folder& f = folder();
  std::unique_ptr<char[]> a(new char[kBlock]), b(new char[kBlock]);
  for (auto _ : state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    std::string into = f.fresh("raw") + "/f";
    std::thread writer([&] {
      int in = open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t n;
      while ((n = read(in, a.get(), kBlock)) > 0) {
        iovec iov{a.get(), static_cast<size_t>(n)};
        writeFull(sv[0], &iov, 1);
      }
      close(in);
      shutdown(sv[0], SHUT_WR);
    });
    int out = open(into.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ssize_t n;
    while ((n = read(sv[1], b.get(), kBlock)) > 0)
      if (write(out, b.get(), static_cast<size_t>(n)) != n) std::abort();
    close(out);
    writer.join();
    close(sv[0]);
    close(sv[1]);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_RawSocketCopy)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Cp(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) {
    std::string into = f.fresh("cp") + "/f";
    std::string command = "cp '" + f.source + "' '" + into + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Cp)->UseRealTime()->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_FopsTransfer/real_time", "BM_RawSocketCopy/real_time");
QTM_BENCH_RATIO("BM_FopsTransfer/real_time", "BM_Cp/real_time");

// With a 50 ms round trip the window bounds the rate at 1 MiB per round trip.
void BM_FopsTransferDelayed(benchmark::State& state) {
  Folder& f = folder();
  int64_t ns = 0;
  for (auto _ : state) {
    int64_t start = nowNs();
    Result r = transfer(f.source, kDelayedSize, kRoundTripMs);
    ns += nowNs() - start;
    if (!r.ok) state.SkipWithError("transfer failed");
  }
  state.SetBytesProcessed(state.iterations() * kDelayedSize);
  const double bound = double(fops::FileReceiver::kWindow) * 1000.0 / kRoundTripMs;
  const double rate = ns ? double(state.iterations() * kDelayedSize) * 1e9 / double(ns) : 0;
  // For the goals table, in the form of the ratio lines.
  std::printf("ratio BM_FopsTransferDelayed/real_time / window bound = %.3f\n", rate / bound);
}
BENCHMARK(BM_FopsTransferDelayed)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
