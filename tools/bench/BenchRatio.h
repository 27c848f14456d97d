#pragma once

// Benchmarks measure a hot path against a baseline run in the same process.
// Register a pair and the shared main prints throughput(name)/throughput(baseline)
// after the run: medians over the repetitions, bytes per second when both report
// it, else inverse CPU time (real time for benchmarks that ask for it).

#include <string>

namespace qtmbench {

int addRatio(const char* name, const char* baseline);

// The message for SkipWithError when a benchmark cannot run on this machine
// (no root, a peer not installed): the run then skips it. Any other error is
// a failure, and the program ends with status 1.
std::string unavailable(const std::string& why);

}  // namespace qtmbench

#define QTM_BENCH_CAT2(a, b) a##b
#define QTM_BENCH_CAT(a, b) QTM_BENCH_CAT2(a, b)
#define QTM_BENCH_RATIO(name, baseline) \
  static int QTM_BENCH_CAT(qtmBenchRatio_, __LINE__) = ::qtmbench::addRatio(name, baseline)
