/*
 * Decides which log lines get formatted and where they go. applyLogRouting() turns the routing
 * text into a route list and a cached level for each source; wants() tests that level through a
 * gate before formatting, and writeText() hands the finished line to the matching destinations.
 * Until initLogging() runs, the gates stay open and lines that no destination takes are kept in
 * the memory store, to be replayed later. Where both locks are needed, applyMutex is taken before
 * mutex.
 */
#include "plat/LogSrc.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogDest.h"
#include "plat/NumParse.h"
#include "plat/PlatStrings.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "plat/unix/Threading.h"

namespace plat {

namespace {

using RouteList = std::vector<std::pair<LogDest*, int>>;

// A later element overrides an earlier one for the same destination.
void setRoute(RouteList& routes, LogDest* dest, int level) {
  for (auto& r : routes)
    if (r.first == dest) {
      r.second = level;
      return;
    }
  routes.emplace_back(dest, level);
}

constexpr int kLineMax = 4096;

// Process-wide logging state. It is never destroyed: sources, destinations
// and late static destructors may log until the very end.
struct LogState {
  // Guards the source list, the destination registry, every source's routes
  // and the override. Writers hold it only to copy a source's routes.
  Mutex mutex;
  // One rebuild of the routes at a time.
  Mutex applyMutex;
  LogSrc* sources = nullptr;
  String override;
  std::atomic<bool> configured{false};
  std::atomic<void (*)()> ipcFlusher{nullptr};
  std::atomic<LogSink> sink{nullptr};
};

// Built on first use, so a static source in another file can register whatever the order of static
// initialisation.
LogState& state() {
  static LogState* s = new LogState;
  return *s;
}

class LogParameterChangedCallback : public ParameterChangedCallback {
 public:
  void parameterChanged(ConfigParameter*, int) override { applyLogRouting(); }
};

RegisterStrings gRegisterStrings;

LogParameterChangedCallback gLogCallback;
StringParameter gLogParam("Log", LocDesc("plat_param_log"), "");
ParamCallbackReg gLogCallbackReg(&gLogParam, &gLogCallback);

String routingText() {
  {
    LogState& st = state();
    MutexLock lock(st.mutex);
    if (st.override) return st.override;
  }
  return String(gLogParam.get());
}

// Splits at every ","; empty elements are kept (the parser ignores them).
template <typename F>
void forEachElement(const char* text, F fn) {
  // Null text counts as one empty element, and "a,,b" gives "a", "" and "b".
  const char* p = text ? text : "";
  while (true) {
    const char* comma = std::strchr(p, ',');
    String element(p, comma ? static_cast<int>(comma - p) : -1);
    fn(element.c_str());
    if (!comma) break;
    p = comma + 1;
  }
}

std::vector<LogElement> parseRouting(const char* text) {
  std::vector<LogElement> elements;
  forEachElement(text, [&](const char* element) { elements.push_back(parseLogElement(element)); });
  return elements;
}

// Replays the store into each active destination that a "*" element names,
// then drops what the most verbose of them took.
void replayStoredLogs(const std::vector<LogElement>& elements) {
  // Stays -1 when nothing was replayed, which leaves the store untouched. Discarding waits for the
  // end of the loop: with "*" elements at 30 and 100, dropping lines after the first replay would
  // keep them from the second destination.
  int discard = -1;
  for (const LogElement& e : elements) {
    if (!e.dest || !e.dest->isActive() || std::strcmp(e.pattern.c_str(), "*") != 0) continue;
    LogDestMem::instance().replay(e.dest, e.level);
    discard = std::max(discard, e.level);
  }
  if (discard >= 0) LogDestMem::instance().discardUpTo(discard);
}

bool charEqual(char a, char b, bool caseSensitive) {
  if (caseSensitive) return a == b;
  // Folds ASCII letters alone, independent of the locale; other bytes must match exactly.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return lower(a) == lower(b);
}

}  // namespace

// LogSrc

LogSrc::LogSrc(const char* name) : name_(name) {
  LogState& st = state();
  MutexLock lock(st.mutex);
  // Added at the head, so the list runs from the newest source to the oldest. A source made after
  // applyLogRouting() has no routes until that runs again.
  next_ = st.sources;
  st.sources = this;
  refreshGate();
  constructed_ = true;
}

// Sources are never unlinked: they live until the process exits.
LogSrc::~LogSrc() = default;

LogSrc* LogSrc::firstSource() {
  LogState& st = state();
  MutexLock lock(st.mutex);
  return st.sources;
}

void LogSrc::refreshGate() {
  // An open gate stores 0. A level of 30 stores 2147483617, which wants(30) just reaches and
  // wants(100) misses. A level of -1 wraps to 2147483648, above what any level from 0 up can
  // reach, so the source is silent.
  int32_t gate = state().configured.load() ? cachedLevel_.load() : INT32_MAX;
  quiet_.store(kMaxLevel - static_cast<uint32_t>(gate), std::memory_order_relaxed);
}

void LogSrc::setCachedLevel(int level) {
  cachedLevel_.store(level, std::memory_order_relaxed);
  refreshGate();
}

// Routes at 100 with a cap of 30 and at 10 with a cap of 100 count as 30 and 10, giving 30.
int LogSrc::routedLevel() const {
  LogState& st = state();
  MutexLock lock(st.mutex);
  int level = -1;
  if (routes_)
    for (const auto& [dest, routeLevel] : *routes_)
      level = std::max(level, std::min(routeLevel, dest->levelCap()));
  return level;
}

void LogSrc::updateLevel() { setCachedLevel(routedLevel()); }

// Gives the level as routed, without the destination's cap.
int LogSrc::routeLevel(const LogDest* dest) const {
  LogState& st = state();
  MutexLock lock(st.mutex);
  if (routes_)
    for (const auto& [d, level] : *routes_)
      if (d == dest) return level;
  return -1;
}

#if !PLAT_LOG_INLINE_WRITERS
#define PLAT_LOG_LEVEL_WRITER(method, level)  \
  void LogSrc::method(const char* fmt, ...) { \
    if (!wants(level)) return;                \
    va_list ap;                               \
    va_start(ap, fmt);                        \
    vwrite(level, fmt, ap);                   \
    va_end(ap);                               \
  }

PLAT_LOG_LEVEL_WRITER(error, kError)
PLAT_LOG_LEVEL_WRITER(status, kStatus)
PLAT_LOG_LEVEL_WRITER(info, kInfo)
PLAT_LOG_LEVEL_WRITER(debug, kDebug)
PLAT_LOG_LEVEL_WRITER(verbose, kVerbose)

void LogSrc::write(int level, const char* fmt, ...) {
  if (!wants(level)) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite(level, fmt, ap);
  va_end(ap);
}
#endif

#if PLAT_LOG_INLINE_WRITERS
// Has no level check: the inlined writers call wants() first.
void LogSrc::writeFmt(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite(level, fmt, ap);
  va_end(ap);
}
#endif

void LogSrc::vwrite(int level, const char* fmt, va_list ap) {
  char buf[kLineMax];
  buf[0] = 0;
  strAppendv(buf, sizeof buf, fmt, ap);
  writeText(level, buf);
}

void LogSrc::writeText(int level, const char* text) {
  bool constructed = constructed_;
  PLAT_ASSERT(constructed);
  if (!text) text = "";

  // Copy the routes so that no lock is held while destinations write (they
  // may log themselves, from this thread or another).
  constexpr size_t kInline = 8;
  // Up to eight routes are copied without a heap allocation. The copied pointers are used after
  // the lock is released, so a destination has to outlive any write in progress.
  std::pair<LogDest*, int> inlineRoutes[kInline];
  std::vector<std::pair<LogDest*, int>> manyRoutes;
  std::pair<LogDest*, int>* routes = inlineRoutes;
  size_t nRoutes = 0;
  {
    LogState& st = state();
    MutexLock lock(st.mutex);
    if (routes_) {
      nRoutes = routes_->size();
      if (nRoutes > kInline) {
        manyRoutes = *routes_;
        routes = manyRoutes.data();
      } else {
        std::copy(routes_->begin(), routes_->end(), inlineRoutes);
      }
    }
  }
  // Must live to the end of the method, since text may point into it.
  String escaped;
  if (needsLogEscape(text, std::strlen(text))) {
    escaped = logEscape(text, '~');
    text = escaped.get();
  }
  // Comes before the routing checks, so the sink also sees lines that are dropped or stored below.
  if (LogSink sink = state().sink.load()) sink(level, name_, text);
  if (nRoutes == 0 && state().configured.load()) return;

  bool written = false;
  for (size_t i = 0; i < nRoutes; i++) {
    LogDest* dest = routes[i].first;
    // Tests the routed level, not the destination's cap; LogDestIpc, for one, checks its cap in
    // its own write().
    if (level <= routes[i].second && dest->isActive()) {
      dest->write(level, name_, text);
      written = true;
    }
  }
  // Reached without routes before logging is configured, or when every route was too low or its
  // destination inactive.
  if (!written) LogDestMem::instance().write(level, name_, text);
}

void LogSrc::writeLines(int level, const char* text) {
  if (!wants(level) || !text) return;
  // strToken() cuts the text up in place, so it works on a copy.
  String copy(text);
  char* cursor = copy.buf();
  while (char* line = strToken(cursor, '\n', true)) writeText(level, line);
}

// Routing

StringParameter& logParam() { return gLogParam; }

// "*:stderr:30" gives pattern "*", destination "stderr" and level 30. Everything after the second
// colon must be one number from 0 up, so "*:stderr:30x", "*:stderr:-1" and "a:b:c:3" are reported
// as faults. An empty element is skipped without a message.
LogElement parseLogElement(const char* element) {
  LogElement e;
  if (!element || !*element) return e;
  const char* first = std::strchr(element, ':');
  const char* second = first ? std::strchr(first + 1, ':') : nullptr;
  int32_t level = -1;
  bool ok = second != nullptr;
  if (ok) {
    const char* cursor = second + 1;
    ok = parseInt(level, cursor, 10) && !*cursor && level >= 0;
  }
  if (!ok) {
    std::fprintf(stderr, "Failed to parse log param element: '%s'\n", element);
    return e;
  }
  // An empty destination, as in "*::30", is accepted silently and routes nothing.
  if (second == first + 1) return e;
  e.pattern = String(element, static_cast<int>(first - element));
  e.destName = String(first + 1, static_cast<int>(second - first - 1));
  e.level = level;
  // Looked up at parse time: a destination registered later is picked up when the routing is next
  // applied.
  e.dest = LogDest::find(e.destName.get());
  if (!e.dest) std::fprintf(stderr, "No LogDest found: '%s'\n", e.destName.get());
  return e;
}

bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive) {
  const char* p = pattern ? pattern : "";
  const char* t = text ? text : "";
  // Each "*" first takes the shortest run and grows it on a later mismatch;
  // going back to the latest "*" is enough for a yes-or-no answer.
  const char* starP = nullptr;
  const char* starT = nullptr;
  // Matching "a*bc" against "abbc": the star first takes nothing, "b" matches, then "c" meets the
  // second "b". The star grows to take the first "b", and "bc" matches the rest.
  while (*t) {
    if (*p == '*') {
      starP = ++p;
      starT = t;
    } else if (*p && charEqual(*p, *t, caseSensitive)) {
      p++;
      t++;
    } else if (starP) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  // Text is used up, so whatever remains of the pattern after its stars means no match.
  return !*p;
}

void applyLogRouting() {
  LogState& st = state();
  MutexLock applyLock(st.applyMutex);
  String text = routingText();

  std::vector<LogSrc*> sources;
  // The pointers stay good without the lock because sources are not unlinked.
  for (LogSrc* s = LogSrc::firstSource(); s; s = s->nextSource()) sources.push_back(s);

  // The new routes are built aside and put in place together with the new
  // levels, so that a thread logging meanwhile sees either the old routing
  // or the new one, never an empty or half-built one.
  // Each element is parsed (and a fault reported) once per application.
  std::vector<LogElement> elements = parseRouting(text.get());
  // Runs parallel to sources. An entry left null means no element matched, and swapping it in
  // removes that source's former routes.
  std::vector<RouteList*> fresh(sources.size(), nullptr);
  for (const LogElement& e : elements) {
    if (!e.dest) continue;
    for (size_t i = 0; i < sources.size(); i++) {
      if (!wildcardMatch(e.pattern.get(), sources[i]->name(), false)) continue;
      if (!fresh[i]) fresh[i] = new RouteList;
      // With "*:stderr:30,Foo:stderr:100", source Foo ends with one route at 100 and the others
      // stay at 30.
      setRoute(*fresh[i], e.dest, e.level);
    }
  }
  {
    MutexLock lock(st.mutex);
    for (size_t i = 0; i < sources.size(); i++) {
      std::swap(sources[i]->routes_, fresh[i]);
      // updateLevel() reaches routedLevel(), which locks st.mutex again, so Mutex has to be
      // recursive. The call is virtual: LogSrcViaIpc also passes the new level to its channels.
      sources[i]->updateLevel();
    }
  }
  // fresh now holds the old lists. writeText() copies routes under the lock, so no reader still
  // uses them.
  for (RouteList* old : fresh) delete old;

  replayStoredLogs(elements);
}

void updateLogLevels() {
  LogState& st = state();
  MutexLock lock(st.mutex);
  for (LogSrc* s = st.sources; s; s = s->nextSource()) s->updateLevel();
}

void setLogOverride(const char* text) {
  LogState& st = state();
  {
    MutexLock lock(st.mutex);
    // Unchanged text keeps its storage. Changed text replaces it, which ends the use of pointers
    // that logOverride() returned earlier.
    if (strCompare(st.override.get(), text) != 0) st.override = String(text);
  }
  applyLogRouting();
}

const char* logOverride() {
  LogState& st = state();
  MutexLock lock(st.mutex);
  return st.override.get();
}

void initLogging() {
  LogState& st = state();
  MutexLock applyLock(st.applyMutex);
  // A repeated call does nothing, so the store is replayed and emptied once. No routes are built
  // here; that is the work of applyLogRouting().
  if (st.configured.exchange(true)) return;
  {
    MutexLock lock(st.mutex);
    // The gates were open regardless of level and now take on the cached levels.
    for (LogSrc* s = st.sources; s; s = s->nextSource()) s->refreshGate();
  }
  replayStoredLogs(parseRouting(routingText().get()));
  LogDestMem::instance().clear();
}

bool loggingConfigured() { return state().configured.load(); }

void detail::setLoggingConfigured(bool configured) {
  LogState& st = state();
  MutexLock lock(st.mutex);
  st.configured = configured;
  for (LogSrc* s = st.sources; s; s = s->nextSource()) s->refreshGate();
}

void printLogSources(int width, FILE* stream) {
  DString out;
  int remaining = 0;
  bool first = true;
  for (LogSrc* s = LogSrc::firstSource(); s; s = s->nextSource()) {
    int n = static_cast<int>(std::strlen(s->name()));
    const char* sep = ", ";
    // Starting at 0 makes the first name open a line. With width 80 a line starts with 78 columns
    // after the indent, and a 10-letter name plus its separator leaves 66. A name wider than the
    // line still prints whole.
    if (n >= remaining) {
      sep = ",\n  ";
      remaining = width - 2;
    }
    out.append(first ? "  " : sep);
    first = false;
    out.append(s->name());
    remaining -= n + 2;
  }
  out.append("\n");
  std::fputs(out.c_str(), stream);
}

void flushIpcLog() {
  // Loaded once, so the pointer tested is the one called.
  if (auto f = state().ipcFlusher.load()) f();
}

void setIpcLogFlusher(void (*flush)()) { state().ipcFlusher = flush; }

void setLogSink(LogSink sink) { state().sink = sink; }

}  // namespace plat
