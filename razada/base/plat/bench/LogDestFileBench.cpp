#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchRatio.h"
#include "plat/DString.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "plat/String.h"

namespace {

plat::LogSrc benchLog("LogFileBench");

// A scratch log file opened for appending; emptied now and then so that
// long runs do not fill the disk.
struct ScratchLog {
  ScratchLog() {
    char tmpl[] = "/tmp/qtm-logbench-XXXXXX";
    int tmp = mkstemp(tmpl);
    path = tmpl;
    close(tmp);
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  ~ScratchLog() {
    close(fd);
    unlink(path.c_str());
  }
  void trim(int64_t i) {
    if (i % 65536 == 0 && ftruncate(fd, 0) != 0) std::abort();
  }
  std::string path;
  int fd;
};

// The line a file destination writes, written as it is with one call.
void BM_BareWrite(benchmark::State& state) {
  ScratchLog log;
  plat::DString line("<14> 2025-04-09T15:55:34.123Z host bench[12345]: LogFileBench: value %d\n",
                     123456);
  int64_t i = 0;
  for (auto _ : state) {
    if (::write(log.fd, line.c_str(), static_cast<size_t>(line.length())) < 0) std::abort();
    log.trim(++i);
  }
  state.SetBytesProcessed(state.iterations() * line.length());
}

// An enabled log line: formatted by its source, routed, stamped with the
// time and written and flushed by a file destination.
void BM_FileLine(benchmark::State& state) {
  ScratchLog log;
  FILE* stream = fdopen(dup(log.fd), "a");
  static plat::LogDestFile* dest = nullptr;
  if (!dest) dest = new plat::LogDestFile("benchFile", "bench", stream);
  plat::String previous(plat::logOverride());
  plat::setLogOverride("LogFileBench:benchFile:30");
  plat::detail::setLoggingConfigured(true);
  int64_t i = 0;
  for (auto _ : state) {
    benchLog.info("value %d", 123456);
    log.trim(++i);
  }
  plat::detail::setLoggingConfigured(false);
  plat::setLogOverride(previous.get());
  // Every line is as long as the bare one.
  state.SetBytesProcessed(state.iterations() * 76);
}

BENCHMARK(BM_BareWrite);
BENCHMARK(BM_FileLine);

QTM_BENCH_RATIO("BM_FileLine", "BM_BareWrite");

}  // namespace
