/*
 * Times plat::Regex against RE2 on the same work: searches, captures, replace-all, a nested star
 * and a full match of a short name. The searches and captures scan one shared log text of just
 * over 256 KiB whose only match is in its last line, so they have to pass over nearly all of it.
 * Each benchmark compiles its pattern before the timed loop. The ratio lines at the end refer to
 * benchmarks by registered name, so a renamed function, capture or argument has to change there
 * too.
 */
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <string>

#include "BenchRatio.h"
#include "plat/Regex.h"

namespace {

// Log-like lines: words, numbers, addresses, an accented name now and then.
const std::string& logText() {
  // Built on first use and then shared, so both engines read the same bytes; the benchmarks fetch
  // it before their loops, which keeps the building out of the timing.
  static const std::string text = [] {
    std::string s;
    const char* lines[] = {
        "2024-05-01 12:00:01 INFO  Connection from viewer accepted, session 4711\n",
        "2024-05-01 12:00:02 DEBUG Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101\n",
        "2024-05-01 12:00:03 INFO  user jos\xC3\xA9 authenticated with key rsa-2048\n",
        "2024-05-01 12:00:04 WARN  slow frame update: 183 ms for 1920x1080 pixels\n",
    };
    // Adds whole lines in turn until the text has at least 262,144 bytes, so it ends on a line
    // break and the error line starts a line of its own.
    for (int i = 0; s.size() < (256u << 10); ++i) s += lines[i % 4];
    // The one line every search looks for comes last.
    s += "2024-05-01 12:59:59 ERROR peer 192.168.10.42 reset, Firefox/115.0 admin@example.com\n";
    return s;
  }();
  return text;
}

// One pattern in the spelling each engine takes; the two differ only in how ignoring case is asked
// for.
struct Pattern {
  const char* ours;
  const char* re2;
};

const Pattern kIp{"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+", "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"};
const Pattern kAgent{"Firefox/([0-9.]+)", "Firefox/([0-9.]+)"};
const Pattern kMail{"[a-z]+@[a-z]+\\.com", "[a-z]+@[a-z]+\\.com"};
const Pattern kError{"ERROR (\\w+) (\\S+)", "ERROR (\\w+) (\\S+)"};
// plat::Regex is told to ignore case by a flag at registration, RE2 by the (?i) prefix, which is
// why the RE2 functions leave their last parameter unnamed.
const Pattern kNoCase{"reset", "(?i)reset"};

void BM_RegexSearch(benchmark::State& state, Pattern p, uint32_t flags) {
  const std::string& text = logText();
  plat::Regex re(p.ours, flags);
  for (auto _ : state)
    benchmark::DoNotOptimize(re.search(text.c_str(), text.c_str() + text.size()));
  // Counting the full text per iteration holds because the match lies in the last line; an earlier
  // match would end the search sooner and inflate the figure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Re2Search(benchmark::State& state, Pattern p, uint32_t) {
  const std::string& text = logText();
  RE2 re(p.re2);
  for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(text, re));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The match with its groups: the capturing pass over the whole text.
void BM_RegexGroups(benchmark::State& state, Pattern p, uint32_t flags) {
  const std::string& text = logText();
  plat::Regex re(p.ours, flags);
  for (auto _ : state) {
    const char* s[2];
    const char* e[2];
    const char* end = nullptr;
    benchmark::DoNotOptimize(re.match(text.c_str(), &end, s, e, 2));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Re2Groups(benchmark::State& state, Pattern p, uint32_t) {
  const std::string& text = logText();
  RE2 re(p.re2);
  for (auto _ : state) {
    // RE2 puts the whole match in slot 0, so two groups need three slots.
    re2::StringPiece groups[3];
    benchmark::DoNotOptimize(re.Match(text, 0, text.size(), RE2::UNANCHORED, groups, 3));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RegexReplaceAll(benchmark::State& state) {
  const std::string& text = logText();
  plat::Regex re("[0-9]+", 0);
  for (auto _ : state) {
    plat::DString out;
    re.replaceAll(text.c_str(), "#", out, true);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Re2ReplaceAll(benchmark::State& state) {
  const std::string& text = logText();
  RE2 re("[0-9]+");
  for (auto _ : state) {
    // GlobalReplace edits its string in place, so each run needs a fresh copy; without it, later
    // runs would find no digits left. The copy is part of the measured time.
    std::string s = text;
    RE2::GlobalReplace(&s, re, "#");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A nested star that backtracking engines take exponential time on: here the
// time must grow with the text only.
void BM_RegexNestedStar(benchmark::State& state) {
  // There is no b in the text, so the pattern can never match and every search ends in failure.
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  plat::Regex re("(a*)*b", 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(re.search(text.c_str(), text.c_str() + text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same through the candidate lists, which keep the group positions.
void BM_RegexNestedStarGroups(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  plat::Regex re("(a*)*b", 0);
  for (auto _ : state) {
    const char* s[1];
    const char* e[1];
    const char* end = nullptr;
    benchmark::DoNotOptimize(re.match(text.c_str(), &end, s, e, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Re2NestedStar(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  RE2 re("(a*)*b");
  for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(text, re));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RegexFullMatchName(benchmark::State& state) {
  plat::Regex re("[a-zA-Z0-9_-]+", 0);
  const char* name = "team-member_0042";
  for (auto _ : state) benchmark::DoNotOptimize(re.fullMatch(name));
  // The name has 16 characters; this number has to change along with it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 16));
}

void BM_Re2FullMatchName(benchmark::State& state) {
  RE2 re("[a-zA-Z0-9_-]+");
  const char* name = "team-member_0042";
  for (auto _ : state) benchmark::DoNotOptimize(RE2::FullMatch(name, re));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 16));
}

BENCHMARK_CAPTURE(BM_RegexSearch, ip, kIp, 0);
BENCHMARK_CAPTURE(BM_Re2Search, ip, kIp, 0);
BENCHMARK_CAPTURE(BM_RegexSearch, agent, kAgent, 0);
BENCHMARK_CAPTURE(BM_Re2Search, agent, kAgent, 0);
BENCHMARK_CAPTURE(BM_RegexSearch, mail, kMail, 0);
BENCHMARK_CAPTURE(BM_Re2Search, mail, kMail, 0);
BENCHMARK_CAPTURE(BM_RegexSearch, nocase, kNoCase, plat::Regex::kIgnoreCase);
BENCHMARK_CAPTURE(BM_Re2Search, nocase, kNoCase, 0);
BENCHMARK_CAPTURE(BM_RegexGroups, error, kError, 0);
BENCHMARK_CAPTURE(BM_Re2Groups, error, kError, 0);
BENCHMARK_CAPTURE(BM_RegexGroups, agent, kAgent, 0);
BENCHMARK_CAPTURE(BM_Re2Groups, agent, kAgent, 0);
BENCHMARK(BM_RegexReplaceAll);
BENCHMARK(BM_Re2ReplaceAll);
// The arguments become part of the names: 64 << 10 is registered as /65536 and 1 << 20 as
// /1048576.
BENCHMARK(BM_RegexNestedStar)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RegexNestedStarGroups)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Re2NestedStar)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RegexFullMatchName);
BENCHMARK(BM_Re2FullMatchName);

QTM_BENCH_RATIO("BM_RegexSearch/ip", "BM_Re2Search/ip");
QTM_BENCH_RATIO("BM_RegexSearch/agent", "BM_Re2Search/agent");
QTM_BENCH_RATIO("BM_RegexSearch/mail", "BM_Re2Search/mail");
QTM_BENCH_RATIO("BM_RegexSearch/nocase", "BM_Re2Search/nocase");
QTM_BENCH_RATIO("BM_RegexGroups/error", "BM_Re2Groups/error");
QTM_BENCH_RATIO("BM_RegexGroups/agent", "BM_Re2Groups/agent");
QTM_BENCH_RATIO("BM_RegexReplaceAll", "BM_Re2ReplaceAll");
QTM_BENCH_RATIO("BM_RegexNestedStar/1048576", "BM_Re2NestedStar/1048576");
// The text is 16 times longer (1048576 / 65536), so time linear in the text gives a ratio near 16,
// and quadratic time one near 256.
QTM_BENCH_RATIO("BM_RegexNestedStar/1048576", "BM_RegexNestedStar/65536");
// The RE2 side asks for no group positions, so this ratio includes the cost of keeping them.
QTM_BENCH_RATIO("BM_RegexNestedStarGroups/1048576", "BM_Re2NestedStar/1048576");
QTM_BENCH_RATIO("BM_RegexNestedStarGroups/1048576", "BM_RegexNestedStarGroups/65536");
QTM_BENCH_RATIO("BM_RegexFullMatchName", "BM_Re2FullMatchName");

}  // namespace
