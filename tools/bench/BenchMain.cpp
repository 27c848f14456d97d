#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BenchRatio.h"

namespace qtmbench {
namespace {

constexpr const char kUnavailable[] = "skipped: ";

std::vector<std::pair<std::string, std::string>>& ratios() {
  static std::vector<std::pair<std::string, std::string>> r;
  return r;
}

struct Result {
  double bytesPerSecond = 0;
  double secondsPerIteration = 0;
};

double ratioOf(const Result& a, const Result& b) {
  if (a.bytesPerSecond > 0 && b.bytesPerSecond > 0) return a.bytesPerSecond / b.bytesPerSecond;
  if (a.secondsPerIteration > 0) return b.secondsPerIteration / a.secondsPerIteration;
  return 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Ratios compare medians over the repetitions, of CPU time: wall-clock time
// swings with whatever else the machine runs. A benchmark that asks for real
// or manual time (its work runs on other threads) is compared on that.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred && run.error_message.rfind(kUnavailable, 0) != 0)
        failures_.push_back(run.benchmark_name() + ": " + run.error_message);
      if (run.error_occurred || run.iterations <= 0) continue;
      Result r;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) r.bytesPerSecond = it->second.value;
      double t =
          run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      r.secondsPerIteration = t / benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = r;
      } else {
        samples_[name].push_back(r);
      }
    }
    // Repeated benchmarks show their aggregates only; the repetitions stay
    // here for the spread of the ratios.
    std::vector<Run> shown;
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // Each repetition's result, in the order run.
  std::vector<Result> runs(const std::string& name) const {
    auto s = samples_.find(name);
    return s == samples_.end() ? std::vector<Result>() : s->second;
  }

  // The median of a benchmark's repetitions (the one run when not repeated).
  bool result(const std::string& name, Result& out) const {
    auto m = medians_.find(name);
    if (m != medians_.end()) {
      out = m->second;
      return true;
    }
    auto s = samples_.find(name);
    if (s == samples_.end() || s->second.empty()) return false;
    std::vector<double> bytes, seconds;
    for (const auto& r : s->second) {
      bytes.push_back(r.bytesPerSecond);
      seconds.push_back(r.secondsPerIteration);
    }
    out.bytesPerSecond = median(bytes);
    out.secondsPerIteration = median(seconds);
    return true;
  }

  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::vector<std::string> failures_;
  std::map<std::string, std::vector<Result>> samples_;
  std::map<std::string, Result> medians_;
};

}  // namespace

int addRatio(const char* name, const char* baseline) {
  ratios().emplace_back(name, baseline);
  return 0;
}

std::string unavailable(const std::string& why) { return kUnavailable + why; }

}  // namespace qtmbench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qtmbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, base] : qtmbench::ratios()) {
    qtmbench::Result a, b;
    if (!reporter.result(name, a) || !reporter.result(base, b)) continue;
    std::printf("ratio %s / %s = %.3f\n", name.c_str(), base.c_str(), qtmbench::ratioOf(a, b));
    // The spread over the repetitions: the i-th run of each against the other.
    std::vector<qtmbench::Result> ra = reporter.runs(name), rb = reporter.runs(base);
    size_t n = std::min(ra.size(), rb.size());
    if (n > 1) {
      double lo = 0, hi = 0;
      for (size_t i = 0; i < n; ++i) {
        double r = qtmbench::ratioOf(ra[i], rb[i]);
        lo = i == 0 || r < lo ? r : lo;
        hi = i == 0 || r > hi ? r : hi;
      }
      std::printf("range %s / %s = %.3f %.3f %zu\n", name.c_str(), base.c_str(), lo, hi, n);
    }
  }
  benchmark::Shutdown();
  for (const std::string& failure : reporter.failures())
    std::fprintf(stderr, "failed: %s\n", failure.c_str());
  return reporter.failures().empty() ? 0 : 1;
}
