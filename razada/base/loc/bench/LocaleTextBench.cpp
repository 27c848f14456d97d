/*
 * Times loc::compare against a bare ICU collator on the same 64 generated names and relates the
 * two as a ratio. Both loops compare neighbouring pairs of one shared list. The first use of that
 * list also sets the locale and initialises the store, which happens before the timed loops start.
 */
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "loc/LocaleText.h"
#include "loc/Locales.h"
#include "loc/Localize.h"

namespace {

// File names as a folder listing sorts them.
const std::vector<std::string>& names() {
  static std::vector<std::string>* v = [] {
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
    auto* out = new std::vector<std::string>;
    // The factor 7919 scatters the numbers: i = 0, 1, 2, 3 give 0, 919, 838, 757. Every third name
    // starts with a small letter, so case differences come up too.
    for (int i = 0; i < 64; ++i)
      out->push_back((i % 3 ? "Report " : "report ") + std::to_string(i * 7919 % 1000) + ".txt");
    return out;
  }();
  return *v;
}

void BM_LocCompare(benchmark::State& state) {
  const std::vector<std::string>& n = names();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loc::compare(n[i % 64].c_str(), n[(i + 1) % 64].c_str()));
    ++i;
  }
}
BENCHMARK(BM_LocCompare);

// The same comparison straight through one ready collator.
void BM_IcuStrcollUtf8(benchmark::State& state) {
  const std::vector<std::string>& n = names();
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open("en_US", &status);
  // Digit runs compare by their value here, so 9 sorts before 10.
  ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = n[i % 64];
    const std::string& b = n[(i + 1) % 64];
    benchmark::DoNotOptimize(ucol_strcollUTF8(coll, a.c_str(), static_cast<int32_t>(a.size()),
                                              b.c_str(), static_cast<int32_t>(b.size()), &status));
    ++i;
  }
  ucol_close(coll);
}
BENCHMARK(BM_IcuStrcollUtf8);

QTM_BENCH_RATIO("BM_LocCompare", "BM_IcuStrcollUtf8");

}  // namespace
