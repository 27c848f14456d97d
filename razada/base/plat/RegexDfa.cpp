/*
 * Answers whether a compiled pattern matches a text, without saying where or with which groups.
 * Each state is a set of live instruction positions plus what matters about the character before.
 * run() reads the text one character at a time and gets the next state from the current one's
 * table or from compute(), which has expand() follow the zero-width instructions and intern() give
 * equal sets one number. States are kept from run to run, so two threads must not run one object
 * at once.
 */
#include "plat/RegexDfa.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "plat/Assert.h"
#include "plat/Utf8.h"

namespace plat {

namespace {

std::atomic<int32_t> gMinLength{256};

// Bits of a state's context: all that ^, \b and \B need to know about the text already read.
constexpr uint8_t kAtStart = 1;
constexpr uint8_t kAfterLineEnd = 2;
constexpr uint8_t kAfterWord = 4;

inline bool isLineTerminator(int32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

inline bool isWordChar(int32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

inline int32_t fold(int32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

uint8_t contextAfter(int32_t c) {
  return static_cast<uint8_t>((isLineTerminator(c) ? kAfterLineEnd : 0) |
                              (isWordChar(c) ? kAfterWord : 0));
}

bool passes(const int32_t* ins, int32_t c, bool noCase) {
  switch (ins[0]) {
    case kReAnyButLineEnd:
      return !isLineTerminator(c);
    case kReAny:
      return true;
    case kReChar:
      return c == ins[1];
    case kReCharNoCase:
      return fold(c) == fold(ins[1]);
    default: {
      if (noCase) c = fold(c);
      bool in = false;
      const int32_t* r = ins + 2;
      for (int32_t i = 0; i < ins[1] && !in; ++i, r += 2) {
        // c is lower case by now, so it is tried against the range and against the range's
        // capitals moved up by 0x20. [X-b], 0x58 to 0x62, thus also takes 0x78 to 0x7A, and Y
        // matches as 0x79.
        int32_t low = r[0], high = r[1];
        in = (low <= c && c <= high) ||
             (noCase && high >= 0x41 && low <= 0x5A && low <= high &&
              std::max(low, 0x41) + 0x20 <= c && c <= std::min(high, 0x5A) + 0x20);
      }
      return ins[0] == kReClass ? in : !in;
    }
  }
}

int32_t consumingLength(const int32_t* ins) {
  switch (ins[0]) {
    case kReAnyButLineEnd:
    case kReAny:
      return 1;
    case kReChar:
    case kReCharNoCase:
      return 2;
    default:
      return 2 + 2 * ins[1];
  }
}

}  // namespace

int32_t regexDfaMinLength() { return gMinLength.load(std::memory_order_relaxed); }
void setRegexDfaMinLength(int32_t bytes) { gMinLength.store(bytes, std::memory_order_relaxed); }

// code_ points into the program's own words, so the program must outlive this object unchanged.
// Skipping is for searches; a whole-text match has to begin at the first byte.
RegexDfa::RegexDfa(const RegexProgram& prog, bool search)
    : prog_(prog),
      code_(prog.program.data()),
      length_(static_cast<int32_t>(prog.program.size())),
      search_(search),
      skip_(search && prog.firstBytesKnown),
      visited_(static_cast<size_t>(length_) + 1, -1) {}

const char* RegexDfa::skipToCandidate(const char* p, const char* end) const {
  if (prog_.onlyFirstByte >= 0) {
    const void* q = std::memchr(p, prog_.onlyFirstByte, static_cast<size_t>(end - p));
    return q ? static_cast<const char*>(q) : end;
  }
  while (p < end && !prog_.canStartWith(static_cast<uint8_t>(*p))) ++p;
  return p;
}

RegexDfa::~RegexDfa() = default;

// The raw words of the set and the context byte make the key, so equal sets must arrive in the
// same order.
int32_t RegexDfa::intern(std::vector<int32_t>&& pending, uint8_t context) {
  std::string key(reinterpret_cast<const char*>(pending.data()), pending.size() * sizeof(int32_t));
  key.push_back(static_cast<char>(context));
  auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  auto state = std::make_unique<State>();
  state->pending = std::move(pending);
  state->context = context;
  state->idle = state->pending.size() == 1 && state->pending[0] == int32_t(prog_.searchEntry);
  std::fill(std::begin(state->ascii), std::end(state->ascii), kUnknown);
  int32_t id = static_cast<int32_t>(states_.size());
  states_.push_back(std::move(state));
  index_.emplace(std::move(key), id);
  return id;
}

// The zero-width instructions see the previous character through the
// state's context and the next one as the character about to be read.
void RegexDfa::expand(int32_t pc, uint8_t context, int32_t next) {
  const bool multiline = prog_.flags & Regex::kMultiline;
  stack_.clear();
  stack_.push_back(pc);
  while (!stack_.empty()) {
    pc = stack_.back();
    stack_.pop_back();
    for (;;) {
      // Each position is followed once per compute() call. That ends loops such as (a*)* and loses
      // nothing, since the context and the next character stay the same throughout the call.
      if (visited_[static_cast<size_t>(pc)] == generation_) break;
      visited_[static_cast<size_t>(pc)] = generation_;
      if (pc >= length_) {
        matched_ = true;
        break;
      }
      int32_t w = code_[pc];
      if (w <= 0) {
        pc = -w;
        continue;
      }
      bool go = true;
      switch (w) {
        case kReLineStart:
          go = (context & kAtStart) || (multiline && (context & kAfterLineEnd));
          pc += 1;
          break;
        case kReLineEnd:
          go = next < 0 || (multiline && isLineTerminator(next));
          pc += 1;
          break;
        case kReWordBoundary:
        case kReNotWordBoundary: {
          bool differ = ((context & kAfterWord) != 0) != (next >= 0 && isWordChar(next));
          go = (w == kReWordBoundary) == differ;
          pc += 1;
          break;
        }
        case kReSplit:
          stack_.push_back(pc + 2);
          pc = code_[pc + 1];
          break;
        case kReSplitLazy:
          stack_.push_back(code_[pc + 1]);
          pc += 2;
          break;
        case kReSave:
          pc += 2;
          break;
        case kReGroupStart:
        case kReGroupReset:
          pc += 3;
          break;
        default:
          consuming_.push_back(pc);
          go = false;
          break;
      }
      if (!go) break;
    }
  }
}

int32_t RegexDfa::compute(int32_t id, int32_t c) {
  // A new number makes the old marks stale without clearing them; the vector is wiped only when
  // the numbers run out.
  if (++generation_ == INT32_MAX) {
    std::fill(visited_.begin(), visited_.end(), -1);
    generation_ = 0;
  }
  const State& s = *states_[static_cast<size_t>(id)];
  matched_ = false;
  consuming_.clear();
  for (int32_t pc : s.pending) expand(pc, s.context, c);
  // A search is done once the program's end is reached; a whole-text match counts only with no
  // character left. Matching the pattern a against "a" goes from {6} to {8}, and the end, 10, is
  // reached when c is -1.
  if (matched_ && (search_ || c < 0)) return kMatch;
  std::vector<int32_t> next;
  if (c >= 0) {
    const bool noCase = prog_.flags & Regex::kIgnoreCase;
    for (int32_t pc : consuming_)
      if (passes(code_ + pc, c, noCase)) next.push_back(pc + consumingLength(code_ + pc));
    // Only whether some candidate gets through matters, not which: keep one
    // copy of each instruction, in order, so that equal sets meet.
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
  }
  return intern(std::move(next), contextAfter(c));
}

bool RegexDfa::run(const char* text, const char* end) {
  if (!end) end = text + std::strlen(text);
  std::vector<int32_t> start{static_cast<int32_t>(search_ ? prog_.searchEntry : prog_.bodyEntry)};
  int32_t cur = intern(std::move(start), kAtStart);
  const char* p = text;
  while (p < end) {
    // No candidate is left. This ends whole-text matches alone, as the search loop puts its own
    // entry into each new set.
    if (states_[static_cast<size_t>(cur)]->pending.empty()) return false;
    if (skip_ && states_[static_cast<size_t>(cur)]->idle) {
      // Nothing is under way: skip text that cannot begin a match (a match
      // is never empty here). Such bytes always begin a character.
      const char* q = skipToCandidate(p, end);
      if (q == end) return false;
      if (q != p) {
        // The context is rebuilt from the one character before q, at most 4 bytes long. If it does
        // not end exactly at q, it counts as bad.
        const char* back = utf8Back(q, q - text >= 4 ? q - 4 : text);
        const char* after = back;
        uint8_t lead = static_cast<uint8_t>(*after++);
        int32_t prev =
            lead < 0x80 ? lead : utf8Decode(lead, after, static_cast<size_t>(end - after) + 1);
        if (prev < 0 || after != q) prev = 0x7FFFFFFF;
        cur = intern(std::vector<int32_t>{static_cast<int32_t>(prog_.searchEntry)},
                     contextAfter(prev));
        p = q;
      }
    }
    uint8_t b = static_cast<uint8_t>(*p);
    int32_t next;
    if (b < 0x80) {
      ++p;
      next = states_[static_cast<size_t>(cur)]->ascii[b];
      // ASCII steps are cached per state, kMatch included; others are computed each time, though
      // the states they lead to are shared.
      if (next == kUnknown) {
        next = compute(cur, b);
        states_[static_cast<size_t>(cur)]->ascii[b] = next;
      }
    } else {
      ++p;
      int32_t c = utf8Decode(b, p, static_cast<size_t>(end - p) + 1);
      // Bad UTF-8 is read as a value above 0x10FFFF, which '.' and negated classes accept, and
      // literals and plain classes do not.
      next = compute(cur, c < 0 ? 0x7FFFFFFF : c);
    }
    if (next == kMatch) return true;
    if (states_.size() > static_cast<size_t>(kMaxStates)) {
      // Too many sets of candidates: start the cache again from this one.
      std::vector<int32_t> keep = states_[static_cast<size_t>(next)]->pending;
      // Copied out because clear() destroys the state. Numbers given out before are void
      // afterwards, and next becomes 0.
      uint8_t context = states_[static_cast<size_t>(next)]->context;
      states_.clear();
      index_.clear();
      next = intern(std::move(keep), context);
    }
    cur = next;
  }
  // Zero-width instructions look at the next character, so a match that ends with the text shows
  // only in this last step. An empty text comes straight here.
  return compute(cur, -1) == kMatch;
}

}  // namespace plat
