// The largest prompt the viewer accepts, read whole against memcpy of its
// bytes, and read in 1-byte and 1460-byte pieces at its full size and at
// half of it (a reader that keeps its place reads both at one rate). And one
// evaluation of a 256-element form's expressions (okExpr, every element's
// enabled and shown expressions) compiled once against compiling each text
// at every call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "PieceStream.h"
#include "intText/FormExpressions.h"
#include "intText/UiForm.h"
#include "plat/LogSrc.h"
#include "qvexpr/Expression.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

plat::LogSrc vlog("PromptBench");

// Messages of 10 KiB, the last one cut so the list fills `bytes` exactly.
std::vector<uint8_t> promptOf(int32_t bytes) {
  std::vector<intText::UiElementPtr> elements;
  int32_t total = 2;
  for (int i = 0; total < bytes; i++) {
    std::string id = "m" + std::to_string(i);
    int32_t fixed = int32_t(1 + 1 + id.size() + 4 + 4 + 4);
    int32_t text = std::min<int32_t>(intText::kMaxLongTextLength, bytes - total - fixed);
    elements.push_back(intText::UiElementPtr(
        new intText::UiMessage(id.c_str(), nullptr, nullptr, std::string(text, 't').c_str())));
    total += fixed + text;
  }
  rdr::MemOutStream out;
  intText::writeForm(elements, out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

const std::vector<uint8_t>& prompt(int32_t bytes) {
  static std::vector<uint8_t> full = promptOf(intText::kMaxPromptBytes);
  static std::vector<uint8_t> half = promptOf(intText::kMaxPromptBytes / 2);
  return bytes == intText::kMaxPromptBytes ? full : half;
}

void BM_PromptMemcpy(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = prompt(intText::kMaxPromptBytes);
  std::vector<uint8_t> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PromptMemcpy);

void BM_ReadPromptWhole(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = prompt(intText::kMaxPromptBytes);
  for (auto _ : state) {
    rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    intText::UiForm form;
    bool done = intText::readForm(form, in);
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadPromptWhole);
QTM_BENCH_RATIO("BM_ReadPromptWhole", "BM_PromptMemcpy");

// Args: piece size, prompt size in KiB.
void BM_ReadPromptPieces(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = prompt(int32_t(state.range(1)) * 1024);
  for (auto _ : state) {
    qtmbench::PieceStream in(bytes, int32_t(state.range(0)));
    intText::UiForm form;
    for (;;) {
      try {
        if (intText::readForm(form, in)) break;
      } catch (const rdr::BlockException&) {
      }
    }
    benchmark::DoNotOptimize(form.elements.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadPromptPieces)
    ->Args({1, 1024})
    ->Args({1, 512})
    ->Args({1460, 1024})
    ->Args({1460, 512});
QTM_BENCH_RATIO("BM_ReadPromptPieces/1/1024", "BM_ReadPromptPieces/1/512");
QTM_BENCH_RATIO("BM_ReadPromptPieces/1460/1024", "BM_ReadPromptPieces/1460/512");
QTM_BENCH_RATIO("BM_ReadPromptPieces/1460/1024", "BM_PromptMemcpy");

// 256 edits; each is enabled when the one before holds text, shown while
// a flag or its own text is short; OK wants the first and the last.
struct EvalForm {
  std::vector<intText::UiElementPtr> elements;
  std::string okExpr = "!(e0='')&!(e255='')&(e1<64)";
  qvexpr::VariableMap answers;

  EvalForm() {
    for (int i = 0; i < 256; i++) {
      std::string id = "e" + std::to_string(i);
      std::string enabled = i ? "!(e" + std::to_string(i - 1) + "='')" : "";
      std::string shown = "(" + id + "<40)|(" + id + "~/^[a-z]+$/i)";
      elements.push_back(intText::UiElementPtr(new intText::UiEdit(
          id.c_str(), enabled.c_str(), shown.c_str(), "Label", true, nullptr, nullptr)));
      answers[plat::String(id.c_str())] =
          qvexpr::Value(new qvexpr::ExpressionStr(plat::String("someanswer")));
    }
  }
};

void BM_EvaluateFormCompiled(benchmark::State& state) {
  EvalForm f;
  intText::FormExpressions exprs(vlog);
  exprs.compile(f.elements, f.okExpr.c_str());
  for (auto _ : state) {
    int on = exprs.okEnabled(f.answers);
    for (const auto& e : f.elements)
      on += exprs.enabled(*e, f.answers) + exprs.shown(*e, f.answers);
    benchmark::DoNotOptimize(on);
  }
}
BENCHMARK(BM_EvaluateFormCompiled);

// Every text compiled at every call, as a dialog that evaluates texts does.
bool compileAndRun(const char* text, const qvexpr::VariableMap& vars) {
  if (!text) return true;
  qvexpr::Expression e(text);
  return e.run(vars)->asBool();
}

void BM_EvaluateFormCompiling(benchmark::State& state) {
  EvalForm f;
  for (auto _ : state) {
    int on = compileAndRun(f.okExpr.c_str(), f.answers);
    for (const auto& e : f.elements)
      on += compileAndRun(e->enabledExpr(), f.answers) + compileAndRun(e->shownExpr(), f.answers);
    benchmark::DoNotOptimize(on);
  }
}
BENCHMARK(BM_EvaluateFormCompiling);
QTM_BENCH_RATIO("BM_EvaluateFormCompiled", "BM_EvaluateFormCompiling");

}  // namespace
