#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qtmbench {
namespace {

std::vector<std::pair<std::string, std::string>>& ratios() {
  static std::vector<std::pair<std::string, std::string>> r;
  return r;
}

struct Result {
  double bytesPerSecond = 0;
  double secondsPerIteration = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, Result> results;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      Result r;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) r.bytesPerSecond = it->second.value;
      if (run.iterations > 0)
        r.secondsPerIteration = run.GetAdjustedRealTime() /
                                benchmark::GetTimeUnitMultiplier(run.time_unit);
      results[run.benchmark_name()] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int addRatio(const char* name, const char* baseline) {
  ratios().emplace_back(name, baseline);
  return 0;
}

}  // namespace qtmbench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qtmbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, base] : qtmbench::ratios()) {
    auto a = reporter.results.find(name);
    auto b = reporter.results.find(base);
    if (a == reporter.results.end() || b == reporter.results.end()) continue;
    double ratio = 0;
    if (a->second.bytesPerSecond > 0 && b->second.bytesPerSecond > 0)
      ratio = a->second.bytesPerSecond / b->second.bytesPerSecond;
    else if (a->second.secondsPerIteration > 0)
      ratio = b->second.secondsPerIteration / a->second.secondsPerIteration;
    std::printf("ratio %s / %s = %.3f\n", name.c_str(), base.c_str(), ratio);
  }
  benchmark::Shutdown();
  return 0;
}
