#include "plat/RegexMatcher.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/NumParse.h"
#include "plat/RegexDfa.h"
#include "plat/Utf8.h"

namespace plat {

namespace {

inline bool isLineTerminator(int32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

inline bool isWordChar(int32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

inline int32_t fold(int32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// Decodes the character at p (before end) and advances p; bad UTF-8 becomes
// kBadChar over the bytes the decoder took.
inline int32_t decodeChar(const char*& p, const char* end) {
  uint8_t b = static_cast<uint8_t>(*p++);
  if (b < 0x80) return b;
  int32_t c = utf8Decode(b, p, static_cast<size_t>(end - p) + 1);
  return c < 0 ? RegexMatcher::kBadChar : c;
}

// Instruction words of a consuming instruction.
inline int32_t consumingLength(const int32_t* code, int32_t pc) {
  switch (code[pc]) {
    case kReAnyButLineEnd:
    case kReAny:
      return 1;
    case kReChar:
    case kReCharNoCase:
      return 2;
    default:
      return 2 + 2 * code[pc + 1];
  }
}

}  // namespace

RegexMatcher::RegexMatcher(const RegexProgram& prog, uint32_t entry, uint32_t slotCount,
                           const char* text, const char* end)
    : code_(prog.program.data()),
      prog_(prog),
      entry_(entry),
      length_(static_cast<uint32_t>(prog.program.size())),
      slotCount_(slotCount),
      flags_(prog.flags),
      textStart_(text),
      textEnd_(end ? end : text + std::strlen(text)),
      searchStart_(text),
      pos_(text) {
  visited_.resize(static_cast<int32_t>(length_) + 1);
  result_.assign(static_cast<int32_t>(slotCount_), -1);
  work_.assign(static_cast<int32_t>(slotCount_), -1);
  skip_ = prog.firstBytesKnown && entry == prog.searchEntry;
}

int32_t RegexMatcher::charBefore(const char* p) const {
  if (p == textStart_) return -1;
  const char* q = utf8Back(p, p - textStart_ >= 4 ? p - 4 : textStart_);
  int32_t c = decodeChar(q, textEnd_);
  return q == p ? c : kBadChar;
}

int32_t RegexMatcher::charAt(const char* p) const {
  if (p >= textEnd_) return kBadChar;
  return decodeChar(p, textEnd_);
}

void RegexMatcher::nextGeneration() {
  std::swap(cur_, next_);
  next_->clear();
  if (++generation_ == INT32_MAX) {
    // Marks of earlier positions only need to stay below the current one.
    for (int32_t& v : visited_) v = -1;
    generation_ = 0;
  }
}

void RegexMatcher::start(bool stop) {
  pos_ = searchStart_;
  prevChar_ = charBefore(pos_);
  for (int32_t& v : visited_) v = -1;
  generation_ = 0;
  matched_ = false;
  next_->clear();
  for (int32_t& s : work_) s = -1;
  expand(static_cast<int32_t>(entry_), stop);
  nextGeneration();
}

void RegexMatcher::restartAt(const char* p) {
  pos_ = p;
  prevChar_ = charBefore(p);
  matched_ = false;
  next_->clear();
  nextGeneration();
  for (int32_t& s : work_) s = -1;
  expand(static_cast<int32_t>(prog_.searchEntry), true);
  nextGeneration();
}

bool RegexMatcher::skipAhead() {
  // Only the search loop is alive: nothing can begin before the next byte
  // that may start a match. Such bytes (ASCII or lead bytes) always begin a
  // character, however the text before them decodes.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pos_) + 1;
  const uint8_t* end = reinterpret_cast<const uint8_t*>(textEnd_);
  if (prog_.onlyFirstByte >= 0 && p < end) {
    const void* q = std::memchr(p, prog_.onlyFirstByte, static_cast<size_t>(end - p));
    p = q ? static_cast<const uint8_t*>(q) : end;
  }
  while (p < end && !prog_.canStartWith(*p)) ++p;
  if (p >= end) {
    pos_ = textEnd_;
    return false;
  }
  restartAt(reinterpret_cast<const char*>(p));
  return true;
}

bool RegexMatcher::passes(int32_t pc, int32_t c) const {
  const int32_t* ins = code_ + pc;
  bool noCase = flags_ & Regex::kIgnoreCase;
  switch (ins[0]) {
    case kReAnyButLineEnd:
      return !isLineTerminator(c);
    case kReAny:
      return true;
    case kReChar:
      return c == ins[1];
    case kReCharNoCase:
      return fold(c) == fold(ins[1]);
    case kReClass:
    case kReNotClass: {
      if (noCase) c = fold(c);
      bool in = false;
      int32_t n = ins[1];
      const int32_t* r = ins + 2;
      for (int32_t i = 0; i < n && !in; ++i, r += 2) {
        int32_t low = r[0], high = r[1];
        if (low <= c && c <= high)
          in = true;
        else if (noCase && high >= 0x41 && low <= 0x5A && low <= high &&
                 (low > 0x41 ? low : 0x41) + 0x20 <= c && c <= (high < 0x5A ? high : 0x5A) + 0x20)
          in = true;
      }
      return ins[0] == kReClass ? in : !in;
    }
    default:
      PLAT_ASSERTF(false, "bad instruction %d at %d", ins[0], pc);
      return false;
  }
}

void RegexMatcher::expand(int32_t pc, bool stop) {
  const int32_t slots = static_cast<int32_t>(slotCount_);
  const int32_t length = static_cast<int32_t>(length_);
  int32_t* work = work_.data();
  int32_t* visited = visited_.data();
  const int32_t gen = generation_;
  const int32_t offset = static_cast<int32_t>(pos_ - textStart_);
  for (;;) {
    // Follow one path until it ends.
    for (;;) {
      if (visited[pc] >= gen) break;
      visited[pc] = gen;
      if (pc >= length) {
        if (slots) std::memcpy(result_.data(), work, sizeof(int32_t) * static_cast<size_t>(slots));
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
          go = pos_ == textStart_ || ((flags_ & Regex::kMultiline) && isLineTerminator(prevChar_));
          pc += 1;
          break;
        case kReLineEnd:
          go = pos_ >= textEnd_ || ((flags_ & Regex::kMultiline) && isLineTerminator(charAt(pos_)));
          pc += 1;
          break;
        case kReWordBoundary:
        case kReNotWordBoundary: {
          bool differ = isWordChar(prevChar_) != isWordChar(charAt(pos_));
          go = (w == kReWordBoundary) == differ;
          pc += 1;
          break;
        }
        case kReSplit:
        case kReSplitLazy: {
          int32_t* e = stack_.extend(1 + slots);
          e[0] = w == kReSplit ? pc + 2 : code_[pc + 1];
          if (slots) std::memcpy(e + 1, work, sizeof(int32_t) * static_cast<size_t>(slots));
          pc = w == kReSplit ? code_[pc + 1] : pc + 2;
          break;
        }
        case kReSave: {
          int32_t s = code_[pc + 1];
          if (s < slots) work[s] = offset;
          pc += 2;
          break;
        }
        case kReGroupStart: {
          int32_t s = code_[pc + 1];
          if (s < slots) {
            work[s] = offset;
            int32_t last = s + code_[pc + 2];
            if (last > slots - 1) last = slots - 1;
            for (int32_t i = s + 1; i <= last; ++i) work[i] = -1;
          }
          pc += 3;
          break;
        }
        case kReGroupReset: {
          int32_t s = code_[pc + 1];
          if (s < slots) {
            int32_t stop2 = s + code_[pc + 2];
            if (stop2 > slots) stop2 = slots;
            for (int32_t i = s; i < stop2; ++i) work[i] = -1;
          }
          pc += 3;
          break;
        }
        default: {
          // A consuming instruction waits for the next character.
          int32_t* t = next_->extend(1 + slots);
          t[0] = pc;
          if (slots) std::memcpy(t + 1, work, sizeof(int32_t) * static_cast<size_t>(slots));
          go = false;
          break;
        }
      }
      if (!go) break;
    }
    if (matched_ && stop) {
      stack_.clear();
      return;
    }
    if (stack_.empty()) return;
    int32_t top = stack_.size() - 1 - slots;
    pc = stack_[top];
    if (slots)
      std::memcpy(work, stack_.data() + top + 1, sizeof(int32_t) * static_cast<size_t>(slots));
    stack_.shrinkBy(1 + slots);
  }
}

void RegexMatcher::step(bool stop) {
  int32_t c = decodeChar(pos_, textEnd_);
  prevChar_ = c;
  matched_ = false;
  const int32_t stride = 1 + static_cast<int32_t>(slotCount_);
  const int32_t n = cur_->size();
  for (int32_t i = 0; i < n; i += stride) {
    const int32_t* t = cur_->data() + i;
    int32_t pc = t[0];
    if (!passes(pc, c)) continue;
    if (pc == 0 && skip_ &&
        (pos_ >= textEnd_ || !prog_.canStartWith(static_cast<uint8_t>(*pos_)))) {
      // The search loop steps on without starting candidates that would die.
      int32_t* loop = next_->extend(stride);
      loop[0] = 0;
      for (int32_t k = 1; k < stride; ++k) loop[k] = -1;
      continue;
    }
    if (slotCount_)
      std::memcpy(work_.data(), t + 1, sizeof(int32_t) * static_cast<size_t>(slotCount_));
    expand(pc + consumingLength(code_, pc), stop);
    if (matched_ && stop) break;
  }
  nextGeneration();
}

bool RegexMatcher::runToEnd(bool stopAtStart) {
  start(stopAtStart);
  bool found = matched_;
  while (pos_ < textEnd_ && !cur_->empty()) {
    if (skip_ && !found && cur_->size() == 1 + static_cast<int32_t>(slotCount_) &&
        (*cur_)[0] == 0 && !skipAhead())
      break;
    step(true);
    if (matched_) found = true;
  }
  return found;
}

bool RegexMatcher::anyMatch() {
  start(false);
  if (matched_) return true;
  while (pos_ < textEnd_ && !cur_->empty()) {
    if (skip_ && cur_->size() == 1 && (*cur_)[0] == 0 && !skipAhead()) return false;
    if (matched_) return true;
    step(true);
    if (matched_) return true;
  }
  return false;
}

bool RegexMatcher::fullMatch() {
  start(false);
  while (pos_ < textEnd_) {
    if (cur_->empty()) return false;
    step(false);
  }
  return matched_;
}

bool RegexMatcher::findNext(bool& more) {
  if (!runToEnd(true)) {
    more = false;
    return false;
  }
  if (slotCount_ < 2) {
    more = false;
    return true;
  }
  int32_t s = result_[0], e = result_[1];
  if (e == s && textStart_ + e == textEnd_) {
    more = false;
  } else {
    searchStart_ = textStart_ + e;
    // After an empty match the next run starts one whole character on, so a
    // match is never reported inside a character.
    if (e == s) decodeChar(searchStart_, textEnd_);
  }
  return true;
}

// Operations of Regex that run the matcher.

// Yes-or-no answers over long texts go to the cached form; short ones are
// not worth building its states for.
bool Regex::fullMatch(const char* text, const char* end) const {
  if (!end) end = text + std::strlen(text);
  if (end - text >= regexDfaMinLength()) return RegexDfa(*prog_, false).run(text, end);
  RegexMatcher m(*prog_, prog_->bodyEntry, 0, text, end);
  return m.fullMatch();
}

bool Regex::search(const char* text, const char* end) const {
  if (!end) end = text + std::strlen(text);
  if (end - text >= regexDfaMinLength()) return RegexDfa(*prog_, true).run(text, end);
  RegexMatcher m(*prog_, prog_->searchEntry, 0, text, end);
  return m.anyMatch();
}

const char* Regex::match(const char* text, const char** end, const char** groupStarts,
                         const char** groupEnds, int n) const {
  int kept = n < groupCount() ? n : groupCount();
  if (kept < 0) kept = 0;
  for (int i = 0; i < kept; ++i) groupStarts[i] = groupEnds[i] = nullptr;
  const char* bound = end && *end ? *end : nullptr;
  if (end) *end = nullptr;
  RegexMatcher m(*prog_, prog_->searchEntry, static_cast<uint32_t>(2 * kept + 2), text, bound);
  if (!m.runToEnd(true)) return nullptr;
  const int32_t* r = m.result();
  if (end) *end = text + r[1];
  for (int i = 0; i < kept; ++i) {
    int32_t s = r[2 * i + 2], e = r[2 * i + 3];
    if (s >= 0 && e >= 0) {
      groupStarts[i] = text + s;
      groupEnds[i] = text + e;
    }
  }
  return text + r[0];
}

String Regex::firstGroup(const char* text) const {
  if (groupCount() < 1) return String();
  const char* start = nullptr;
  const char* stop = nullptr;
  if (!match(text, nullptr, &start, &stop, 1) || !start) return String();
  return String(start, static_cast<int>(strnlen(start, static_cast<size_t>(stop - start))));
}

namespace {

// Appends the template with its $ references filled from the match.
void expandTemplate(DString& out, const char* tmpl, const RegexMatcher& m, int groups) {
  const int32_t* r = m.result();
  PLAT_ASSERT(r[0] >= 0 && r[1] >= 0);
  const char* text = m.textStart();
  const char* p = tmpl;
  for (;;) {
    const char* dollar = std::strchr(p, '$');
    if (!dollar) {
      out.append(p);
      return;
    }
    out.append(p, static_cast<int>(dollar - p));
    char c = dollar[1];
    p = dollar + 2;
    switch (c) {
      case '$':
        out.appendChar('$');
        break;
      case '&':
        out.append(text + r[0], r[1] - r[0]);
        break;
      case '\'':
        out.append(text + r[1], static_cast<int>(m.textEnd() - text) - r[1]);
        break;
      case '`':
        out.append(text, r[0]);
        break;
      default: {
        const char* q = dollar + 1;
        int32_t g = 0;
        if (c >= '0' && c <= '9' && parseInt(g, q) && g >= 1 && g <= groups) {
          int32_t s = r[2 * g], e = r[2 * g + 1];
          if (s >= 0 && e >= 0) out.append(text + s, e - s);
          p = q;
        } else {
          // Copied as written: the character after it is ordinary text.
          out.appendChar('$');
          p = dollar + 1;
        }
        break;
      }
    }
  }
}

bool refersToGroup(const char* tmpl) {
  for (const char* p = tmpl; *p; ++p) {
    if (*p != '$') continue;
    if (p[1] == '$') {
      ++p;
    } else if (p[1] >= '0' && p[1] <= '9') {
      return true;
    }
  }
  return false;
}

}  // namespace

void Regex::replace(const char* text, const char* tmpl, DString& out, bool keepUnmatched,
                    int32_t count) const {
  uint32_t slots = refersToGroup(tmpl) ? 2 * prog_->groupCount + 2 : 2;
  RegexMatcher m(*prog_, prog_->searchEntry, slots, text, nullptr);
  const char* end = m.textEnd();
  const char* last = text;
  bool more = true;
  for (int32_t i = 0; i < count && more; ++i) {
    if (!m.findNext(more)) {
      if (keepUnmatched) out.append(last, static_cast<int>(end - last));
      return;
    }
    const int32_t* r = m.result();
    if (keepUnmatched) out.append(last, static_cast<int>(text + r[0] - last));
    expandTemplate(out, tmpl, m, groupCount());
    last = text + r[1];
  }
  if (keepUnmatched) out.append(last, static_cast<int>(end - last));
}

void Regex::replaceFirst(const char* text, const char* tmpl, DString& out,
                         bool keepUnmatched) const {
  replace(text, tmpl, out, keepUnmatched, 1);
}

void Regex::replaceAll(const char* text, const char* tmpl, DString& out, bool keepUnmatched) const {
  replace(text, tmpl, out, keepUnmatched, 0x7FFFFFFF);
}

void Regex::split(const char* text, std::vector<String>& out) const {
  const int groups = groupCount();
  RegexMatcher m(*prog_, prog_->searchEntry, static_cast<uint32_t>(2 * groups + 2), text, nullptr);
  const char* end = m.textEnd();
  const char* last = text;
  bool more = true;
  while (more && m.findNext(more)) {
    const int32_t* r = m.result();
    const char* s = text + r[0];
    const char* e = text + r[1];
    if (s == text && text == end) return;
    if (s == e && (s == text || s == end || s == last)) continue;
    out.emplace_back(last, static_cast<int>(s - last));
    for (int g = 1; g <= groups; ++g) {
      int32_t gs = r[2 * g], ge = r[2 * g + 1];
      if (gs >= 0 && ge >= 0)
        out.emplace_back(text + gs, ge - gs);
      else
        out.emplace_back();
    }
    last = e;
  }
  out.emplace_back(last, static_cast<int>(end - last));
}

}  // namespace plat
