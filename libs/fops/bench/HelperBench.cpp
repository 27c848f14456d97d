// A file of 1 GiB downloaded and uploaded by the viewer's job manager
// through the qtmserver double and the real qtmfopshelper, against the same
// bytes copied file to socket pair to file, and against reading and writing
// the file alone. Files live on tmpfs; the helper's start is not timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "BenchRatio.h"
#include "HelperLink.h"
#include "Sanitized.h"
#include "plat/File.h"

namespace {

constexpr int kScale = qtmbench::kSanitized ? 64 : 1;
constexpr int64_t kSize = (int64_t(1) << 30) / kScale;
constexpr int kBlock = 1 << 20;

std::string helperProgram() {
  char full[PATH_MAX];
  return realpath(QTM_FOPS_HELPER, full) ? full : QTM_FOPS_HELPER;
}

// The shared folder with the file to download, a local folder with the
// file to upload, removed at exit.
struct Folders {
  std::string top, shared, local;
  Folders() {
    char t[] = "/dev/shm/qtm-fops-helper-bench-XXXXXX";
    if (!mkdtemp(t)) std::abort();
    top = t;
    shared = top + "/shared";
    local = top + "/local";
    mkdir(shared.c_str(), 0700);
    mkdir(local.c_str(), 0700);
    write(shared + "/down.bin");
    write(local + "/up.bin");
  }
  ~Folders() { plat::rmDirNoThrow(top.c_str(), true); }
  static void write(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::string block(kBlock, '\0');
    for (int i = 0; i < kBlock; i++) block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int64_t done = 0; done < kSize; done += kBlock)
      if (::write(fd, block.data(), block.size()) != kBlock) std::abort();
    close(fd);
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

void transfer(benchmark::State& state, bool download) {
  Folders& f = folders();
  for (auto _ : state) {
    fopstest::HelperLink link(helperProgram(), f.shared);
    link.mgr.proto().setSession(true);
    if (link.runUntil([&] { return !link.events.empty(); }) != link.kDone)
      return state.SkipWithError("no session");
    auto start = std::chrono::steady_clock::now();
    if (download)
      link.mgr.download(f.local.c_str(), "down.bin", false);
    else
      link.mgr.upload((f.local + "/up.bin").c_str(), "");
    if (link.runUntil([&] { return link.finished() == 1; }, 600) != link.kDone ||
        link.events.back().rfind("Completed", 0) != 0)
      return state.SkipWithError("transfer failed");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    link.close();
    ::unlink((download ? f.local + "/down.bin" : f.shared + "/up.bin").c_str());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_FopsHelperDownload(benchmark::State& state) { transfer(state, true); }
BENCHMARK(BM_FopsHelperDownload)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FopsHelperUpload(benchmark::State& state) { transfer(state, false); }
BENCHMARK(BM_FopsHelperUpload)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reads the source in blocks into `to`, a file or a socket.
void copyOut(const std::string& source, int to) {
  std::unique_ptr<char[]> buf(new char[kBlock]);
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t n;
  while ((n = read(in, buf.get(), kBlock)) > 0)
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf.get() + done, static_cast<size_t>(n - done));
      if (w <= 0) std::abort();
      done += w;
    }
  close(in);
}

// The same bytes file -> socket pair -> file in 1 MiB reads and writes.
void BM_HelperSocketPairCopy(benchmark::State& state) {
  Folders& f = folders();
  std::unique_ptr<char[]> buf(new char[kBlock]);
  for (auto _ : state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    std::thread writer([&] {
      copyOut(f.shared + "/down.bin", sv[0]);
      shutdown(sv[0], SHUT_WR);
    });
    std::string into = f.local + "/raw.bin";
    int out = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ssize_t n;
    while ((n = read(sv[1], buf.get(), kBlock)) > 0)
      if (write(out, buf.get(), static_cast<size_t>(n)) != n) std::abort();
    close(out);
    writer.join();
    close(sv[0]);
    close(sv[1]);
    ::unlink(into.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_HelperSocketPairCopy)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reading the file and writing a copy, nothing between.
void BM_HelperFileReadWrite(benchmark::State& state) {
  Folders& f = folders();
  for (auto _ : state) {
    std::string into = f.local + "/copy.bin";
    int out = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    copyOut(f.shared + "/down.bin", out);
    close(out);
    ::unlink(into.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_HelperFileReadWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_FopsHelperDownload/manual_time", "BM_HelperSocketPairCopy/real_time");
QTM_BENCH_RATIO("BM_FopsHelperDownload/manual_time", "BM_HelperFileReadWrite/real_time");
QTM_BENCH_RATIO("BM_FopsHelperUpload/manual_time", "BM_HelperSocketPairCopy/real_time");
QTM_BENCH_RATIO("BM_FopsHelperUpload/manual_time", "BM_HelperFileReadWrite/real_time");

}  // namespace
