// One keystroke in a token edit's search field with 5,000 known labels:
// the exact-match test, the search of every name and the suggestion rows,
// headless, against the bare filter and sort of the same answers (as many
// bare ICU collations of the names, the baseline before, were no floor:
// the collator's fast Latin path answers each at the first letter).
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cctype>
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

// The least the keystroke must do for these names, bare: each name's
// levels searched for the typed text without case and compared with it
// (plain bytes, which is what the collator's rules come to for this ASCII
// in English), and the matches sorted as the list shows them, by ICU's
// numeric collation.
void BM_TokenSearchBareFilter(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < kTokens; ++i) names.push_back(labelName(i));
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open("en_US", &status);
  ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  auto lower = [](std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string texts[] = {"host 42", "host 4"};
  size_t k = 0;
  std::vector<const std::string*> found;
  std::string level;
  for (auto _ : state) {
    const std::string& t = texts[k++ % 2];
    const std::string folded = lower(t);
    found.clear();
    for (const std::string& n : names) {
      bool match = false;
      for (size_t start = 0; !match;) {
        const size_t end = n.find('/', start);
        level = lower(n.substr(start, end == std::string::npos ? end : end - start));
        match = level.find(folded) != std::string::npos || level == t;
        if (end == std::string::npos) break;
        start = end + 1;
      }
      if (match || n == t) found.push_back(&n);
    }
    std::stable_sort(found.begin(), found.end(), [&](const std::string* a, const std::string* b) {
      return ucol_strcollUTF8(coll, a->c_str(), int32_t(a->size()), b->c_str(), int32_t(b->size()),
                              &status) == UCOL_LESS;
    });
    benchmark::DoNotOptimize(found.data());
  }
  ucol_close(coll);
}
BENCHMARK(BM_TokenSearchBareFilter)->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_TokenSearchKeystroke", "BM_TokenSearchBareFilter");

}  // namespace
