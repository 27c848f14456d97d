// One keystroke in a token edit's search field with 5,000 known labels:
// the exact-match test, the search of every name and the suggestion rows,
// headless, against as many bare ICU collations of the same names.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuSuperbox.h"
#include "muimisc/MuimiscFactories.h"
#include "muimisc/TokenEdit.h"

namespace {

constexpr int kTokens = 5000;

struct NoPaths : muimisc::TokenEditCallback {
  void tokensChanged(const muimisc::TokenIds&, const muimisc::TokenNames&) override {}
  bool pathTokens(const std::string&, muimisc::TokenIds&) override { return true; }
  void relatedTokens(const plat::Uuid&, muimisc::TokenIds&) override {}
};

// "Site 12/Rack 3/Host 1234": three levels, as a label tree has them.
std::string labelName(int i) {
  return "Site " + std::to_string(i % 40) + "/Rack " + std::to_string(i % 7) + "/Host " +
         std::to_string(i);
}

void BM_TokenSearchKeystroke(benchmark::State& state) {
  muimisc::installHeadlessFactories();
  NoPaths paths;
  auto dialog = mui::MuDialog::create("bench", "Labels", {400, 300}, 0, nullptr, nullptr);
  auto* page = mui::MuLayout::create(dialog.get(), "labels", mui::MuLayout::kVertical);
  muimisc::TokenEdit edit(page, &paths, "Labels", nullptr, '/', "Add %S");
  muimisc::TokenMap known;
  for (int i = 0; i < kTokens; ++i) {
    plat::Uuid id;
    plat::Uuid::generate(id);
    known[id] = labelName(i);
  }
  edit.setTokens(known, {}, false);
  auto* box = static_cast<mui::MuSuperboxHeadless*>(edit.superbox());
  // Typing and taking back the last letter of "host 42".
  const char* texts[] = {"host 42", "host 4"};
  size_t i = 0;
  for (auto _ : state) box->userTyped(texts[i++ % 2]);
}
BENCHMARK(BM_TokenSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_TokenSearchStrcoll(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < kTokens; ++i) names.push_back(labelName(i));
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open("en_US", &status);
  const char* texts[] = {"host 42", "host 4"};
  size_t k = 0;
  for (auto _ : state) {
    const char* t = texts[k++ % 2];
    for (const std::string& n : names)
      benchmark::DoNotOptimize(
          ucol_strcollUTF8(coll, n.c_str(), int32_t(n.size()), t, -1, &status));
  }
  ucol_close(coll);
}
BENCHMARK(BM_TokenSearchStrcoll)->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_TokenSearchKeystroke", "BM_TokenSearchStrcoll");

}  // namespace
