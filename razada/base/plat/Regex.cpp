/*
 * Turns a pattern into the flat word program that RegexProgram holds, and writes literal text as
 * such a pattern. A constructor finds where the body ends and which flags apply, then Compiler
 * reads the body once through Reader by recursive descent, emitting instructions as it goes and
 * filling in jump targets once they are known. The flags must be set before that, because they
 * choose between instructions. findFirstBytes then walks the finished program to learn which bytes
 * can begin a match. Syntax errors are thrown, and a constructor that throws leaves the caller's
 * cursor as it was.
 */
#include "plat/Regex.h"

#include <cstring>

#include "plat/Utf8.h"
#include "rdr/MemOutStream.h"

namespace plat {

namespace {

// Groups nest by recursion through atom() and group(), so this also bounds the native stack:
// sixteen levels compile, the seventeenth throws.
constexpr int32_t kMaxDepth = 16;

struct Range {
  int32_t low, high;
};

constexpr Range kDigit[] = {{0x30, 0x39}};
// Exact complement of kDigit over 0 to 0x10FFFF, as the other Not tables are of theirs; change
// both of a pair together. Outside a class \D is compiled from kDigit under kReNotClass, inside
// one it adds these pairs to the union.
constexpr Range kNotDigit[] = {{0x0, 0x2F}, {0x3A, 0x10FFFF}};
constexpr Range kSpace[] = {{0x9, 0xD},       {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                            {0x180E, 0x180E}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                            {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
constexpr Range kNotSpace[] = {{0x0, 0x8},       {0xE, 0x1F},      {0x21, 0x9F},
                               {0xA1, 0x167F},   {0x1681, 0x180D}, {0x180F, 0x1FFF},
                               {0x200B, 0x2027}, {0x202A, 0x202E}, {0x2030, 0x205E},
                               {0x2060, 0x2FFF}, {0x3001, 0xFEFE}, {0xFF00, 0x10FFFF}};
constexpr Range kWord[] = {{0x30, 0x39}, {0x61, 0x7A}, {0x41, 0x5A}, {0x5F, 0x5F}};
constexpr Range kNotWord[] = {
    {0x0, 0x2F}, {0x3A, 0x40}, {0x5B, 0x5E}, {0x60, 0x60}, {0x7B, 0x10FFFF}};

struct Table {
  const Range* ranges;
  int32_t count;
};

template <size_t M>
constexpr Table table(const Range (&r)[M]) {
  return {r, static_cast<int32_t>(M)};
}

// The table of a class escape letter; count 0 when it is none.
Table classTable(int32_t c) {
  switch (c) {
    case 'd':
      return table(kDigit);
    case 'D':
      return table(kNotDigit);
    case 's':
      return table(kSpace);
    case 'S':
      return table(kNotSpace);
    case 'w':
      return table(kWord);
    case 'W':
      return table(kNotWord);
    default:
      return {nullptr, 0};
  }
}

bool isAsciiLetter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool isLineBreak(int32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }
// The lower bound keeps out NUL, which strchr would find as the terminator. The upper one matters
// because strchr narrows its argument to char, so U+012E would otherwise pass for '.', 0x2E.
bool isMeta(int32_t c) { return c > 0 && c < 0x80 && std::strchr("^$\\.*+?()[]{}|", c); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void badUtf8() { throw BadUtf8("Bad UTF-8 string"); }

// Reads characters of a pattern between a cursor and an end.
class Reader {
 public:
  Reader(const char* p, const char* end) : p_(p), end_(end) {}

  bool atEnd() const { return p_ >= end_; }
  const char* pos() const { return p_; }
  void setPos(const char* p) { p_ = p; }
  const char* end() const { return end_; }

  // The character at the cursor without moving, or -1 at the end.
  int32_t peek() const {
    const char* q = p_;
    return decode(q);
  }
  int32_t next() { return decode(p_); }

  // Reads exactly n hexadecimal digits, or answers -1 and stays.
  int32_t hex(int n) {
    if (end_ - p_ < n) return -1;
    int32_t v = 0;
    for (int i = 0; i < n; ++i) {
      int h = hexValue(p_[i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    p_ += n;
    return v;
  }

  // The value of a character escape letter that the pattern, its classes and
  // replacement texts share (the backslash and letter already read), or -1
  // when the letter is not one of them.
  int32_t charEscape(int32_t letter) {
    switch (letter) {
      case 'f':
        return 12;
      case 'n':
        return 10;
      case 'r':
        return 13;
      case 't':
        return 9;
      case 'v':
        return 11;
      case 'c': {
        int32_t c = atEnd() ? -1 : static_cast<uint8_t>(*p_);
        if (!isAsciiLetter(c)) throw Exception("expected control letter after '\\c'");
        ++p_;
        return c % 32;
      }
      case 'x': {
        int32_t v = hex(2);
        if (v < 0) throw Exception("expected hex escape after '\\x'");
        return v;
      }
      case 'u': {
        int32_t v = hex(4);
        if (v < 0) throw Exception("expected Unicode escape after '\\u'");
        if (v >= 0xDC00 && v <= 0xDFFF) throw Exception("unexpected low surrogate");
        if (v >= 0xD800 && v <= 0xDBFF) {
          const char* save = p_;
          int32_t low = -1;
          if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
            p_ += 2;
            low = hex(4);
          }
          if (low < 0xDC00 || low > 0xDFFF) {
            p_ = save;
            throw Exception("expected low surrogate after high surrogate");
          }
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        }
        return v;
      }
      default:
        return -1;
    }
  }

 private:
  int32_t decode(const char*& q) const {
    if (q >= end_) return -1;
    uint8_t b = static_cast<uint8_t>(*q++);
    if (b < 0x80) return b;
    // q is already past the lead byte, so one is added back for the length to count it.
    int32_t c = utf8Decode(b, q, static_cast<size_t>(end_ - q) + 1);
    if (c < 0) badUtf8();
    return c;
  }

  const char* p_;
  const char* end_;
};

class Compiler {
 public:
  Compiler(RegexProgram& prog, const char* start, const char* end)
      : prog_(prog), code_(prog.program), in_(start, end) {}

  // Compiles the whole pattern and answers where compilation stopped.
  const char* compile() {
    code_.reserve(static_cast<size_t>(in_.end() - in_.pos()) * 4 + 56);
    // The fixed prologue. For the pattern a, words 0 to 9 become: any, lazy split to 0, save 0,
    // jump to 6, char 97, save 1. A search enters at 1 and tries the body first; its second way
    // steps over one character at 0 and falls through into 1 again.
    emit(kReAny);
    emit(kReSplitLazy);
    emit(0);
    emit(kReSave);
    emit(0);
    // The body's entry need not be its first word: that of a* is the split behind the atom. Hence
    // a jump, filled in later.
    int32_t jump = emit(0);
    int32_t entry = alternation();
    emit(kReSave);
    emit(1);
    patch(jump, entry);
    prog_.bodyEntry = static_cast<uint32_t>(entry);
    return in_.pos();
  }

 private:
  int32_t size() const { return static_cast<int32_t>(code_.size()); }
  int32_t emit(int32_t w) {
    code_.push_back(w);
    return size() - 1;
  }
  // Jump words hold the target negated, which cannot be mistaken for an op code, as those are all
  // above zero. A split's operand holds its target as it is.
  void patch(int32_t at, int32_t target) { code_[static_cast<size_t>(at)] = -target; }

  // Alternatives are tried left to right: each '|' puts a split in front of
  // what came before, jumping to the new alternative second.
  int32_t alternation() {
    int32_t entry = sequence();
    while (in_.peek() == '|') {
      in_.next();
      // For a|b with the body at 6: char a at 6, a jump to 14 at 8, a split to 6 at 9, a jump to
      // 12 at 11, char b at 12. The jump at p keeps a finished left side from running into the
      // split. With a third alternative, 9 becomes the first way of the next split.
      int32_t p = emit(0);
      emit(kReSplit);
      emit(entry);
      emit(0);
      int32_t next = sequence();
      patch(p, size());
      patch(p + 3, next);
      entry = p + 1;
    }
    return entry;
  }

  // Terms are joined by jumps, because a term's entry may lie behind its first word. In ab* with
  // the body at 6, char a is followed by a jump at 8, char b at 9 and the split at 11, and the
  // jump goes to 11. An empty sequence emits nothing and answers the index of the next word.
  int32_t sequence() {
    int32_t entry = size();
    bool first = true;
    for (;;) {
      int32_t c = in_.peek();
      if (c < 0 || c == ')' || c == '|') break;
      int32_t jump = first ? -1 : emit(0);
      int32_t e = term();
      if (first)
        entry = e;
      else
        patch(jump, e);
      first = false;
    }
    return entry;
  }

  int32_t term() {
    int32_t c = in_.peek();
    // These return before quantifiers are looked at, so in ^* the star begins the next term and
    // atom() refuses it.
    if (c == '^' || c == '$') {
      in_.next();
      return emit(c == '^' ? kReLineStart : kReLineEnd);
    }
    int32_t e = atom();
    int32_t p = size();
    c = in_.peek();
    if (c == '{') throw Exception("unsupported UNSAFE counted quantifier");
    if (c != '*' && c != '+' && c != '?') return e;
    in_.next();
    bool lazy = in_.peek() == '?';
    if (lazy) in_.next();
    int32_t split = lazy ? kReSplitLazy : kReSplit;
    switch (c) {
      case '*':
        // The split follows the atom, so each finished pass comes back to it. Entering at the
        // split allows no pass at all; entering at the atom, as '+' does below, demands one.
        emit(split);
        emit(e);
        return p;
      case '+':
        emit(split);
        emit(e);
        return e;
      default:  // '?'
        // A finished atom must jump over the split, or it would be offered another pass. For a?
        // with the atom at 6: a jump to 11 at 8, the split to 6 at 9, and the code goes on at 11.
        emit(-(p + 3));
        emit(split);
        emit(e);
        return p + 1;
    }
  }

  int32_t atom() {
    const char* at = in_.pos();
    int32_t c = in_.next();
    switch (c) {
      case '(':
        return group();
      case '.':
        return emit((prog_.flags & Regex::kDotAll) ? kReAny : kReAnyButLineEnd);
      case '[':
        return charClass();
      case '\\':
        return escape();
      default:
        break;
    }
    if (isMeta(c)) {
      in_.setPos(at);
      throw ExceptionFmt("unexpected metacharacter '%c'", static_cast<char>(c));
    }
    if (prog_.delimited && isLineBreak(c)) throw Exception("illegal line break in literal");
    return literal(c);
  }

  int32_t literal(int32_t c) {
    int32_t at = emit((prog_.flags & Regex::kIgnoreCase) ? kReCharNoCase : kReChar);
    emit(c);
    return at;
  }

  // Group k owns slot 2k for its start and 2k + 1 for its end; 0 and 1 belong to the whole match.
  // A capturing group takes its number before its body is read, so groups inside it get higher
  // ones.
  int32_t group() {
    bool capture = true;
    if (in_.peek() == '?') {
      const char* q = in_.pos() + 1;
      char k = q < in_.end() ? *q : '\0';
      // Only ?: is consumed here. After anything but the three forms tested, the '?' is left for
      // the body, where atom() refuses it.
      if (k == ':') {
        capture = false;
        in_.setPos(q + 1);
      } else if (k == '=' || k == '!') {
        throw ExceptionFmt("unsupported lookahead assertion '(?%c...'", k);
      }
    }
    if (prog_.depth >= kMaxDepth) throw Exception("unsupported depth of nested expressions");
    // Lowers the depth on every way out, exceptions included.
    struct DepthGuard {
      uint32_t& d;
      explicit DepthGuard(uint32_t& depth) : d(depth) { ++d; }
      ~DepthGuard() { --d; }
    } guard(prog_.depth);

    uint32_t before = prog_.groupCount;
    int32_t slot;
    int32_t start;
    if (capture) {
      slot = static_cast<int32_t>(2 * ++prog_.groupCount);
      start = emit(kReGroupStart);
    } else {
      slot = static_cast<int32_t>(2 * (before + 1));
      start = emit(kReGroupReset);
    }
    emit(slot);
    int32_t countAt = emit(0);
    int32_t jump = emit(0);
    int32_t body = alternation();
    if (in_.peek() != ')') throw Exception("expected closing ')'");
    in_.next();
    // Both forms forget what inner groups captured in an earlier pass of a loop. For (a(b)) the
    // outer slot is 2 and inner is 1, so the count 3 clears slots 3 to 5. For (?:(a)|b) the slot
    // is 2, that of the nested group, and the count 2 clears slots 2 and 3.
    int32_t inner = static_cast<int32_t>(prog_.groupCount - before) - (capture ? 1 : 0);
    if (capture) {
      emit(kReSave);
      emit(slot + 1);
      code_[static_cast<size_t>(countAt)] = 2 * inner + 1;
    } else {
      code_[static_cast<size_t>(countAt)] = 2 * inner;
    }
    patch(jump, body);
    return start;
  }

  void emitTable(Table t, int32_t& pairs) {
    for (int32_t i = 0; i < t.count; ++i) {
      emit(t.ranges[i].low);
      emit(t.ranges[i].high);
    }
    pairs += t.count;
  }

  int32_t escape() {
    if (in_.atEnd()) throw Exception("unterminated escape sequence");
    int32_t c = in_.next();
    if (c == 'b') return emit(kReWordBoundary);
    if (c == 'B') return emit(kReNotWordBoundary);
    if (c == '0') {
      if (isAsciiDigit(in_.peek())) throw Exception("illegal decimal escape sequence");
      return literal(0);
    }
    if (c >= '1' && c <= '9') throw Exception("unsupported UNSAFE backreference");
    Table t = classTable(c);
    if (t.count) {
      // The upper-case letter negates the instruction and keeps the lower-case table, so \S is
      // kReNotClass with the pairs of \s.
      bool lower = c >= 'a';
      int32_t at = emit(lower ? kReClass : kReNotClass);
      int32_t pairs = 0;
      int32_t countAt = emit(0);
      emitTable(lower ? t : classTable(c + ('a' - 'A')), pairs);
      code_[static_cast<size_t>(countAt)] = pairs;
      return at;
    }
    int32_t v = in_.charEscape(c);
    if (v >= 0) return literal(v);
    if (isAsciiLetter(c))
      throw ExceptionFmt("invalid escape sequence '\\%c'", static_cast<char>(c));
    return literal(c);
  }

  // One member of a class: a character, or (when *set is filled) a class escape.
  struct ClassAtom {
    int32_t c;
    Table set;
  };

  ClassAtom classAtom() {
    int32_t c = in_.next();
    if (c != '\\') return {c, {nullptr, 0}};
    if (in_.atEnd()) throw Exception("unterminated escape sequence");
    c = in_.next();
    Table t = classTable(c);
    if (t.count) return {-1, t};
    // Inside a class \b is the backspace character, not the word boundary that escape() makes of
    // it.
    if (c == 'b') return {8, {nullptr, 0}};
    if (c == '0') {
      if (isAsciiDigit(in_.peek())) throw Exception("illegal decimal escape sequence");
      return {0, {nullptr, 0}};
    }
    int32_t v = in_.charEscape(c);
    if (v >= 0) return {v, {nullptr, 0}};
    if (isAsciiLetter(c) || isAsciiDigit(c))
      throw ExceptionFmt("invalid class escape sequence '\\%c'", static_cast<char>(c));
    // An escaped character never acts as the range operator: mark it.
    return {c, {nullptr, -1}};
  }

  // Members are emitted as pairs in the order read, overlaps kept. A ']' closes even in first
  // place, so [] matches no character, which quote() relies on, and [^] matches any.
  int32_t charClass() {
    bool negated = in_.peek() == '^';
    if (negated) in_.next();
    int32_t at = emit(negated ? kReNotClass : kReClass);
    int32_t countAt = emit(0);
    int32_t pairs = 0;
    auto add = [&](int32_t low, int32_t high) {
      emit(low);
      emit(high);
      ++pairs;
    };
    for (;;) {
      int32_t c = in_.peek();
      if (c < 0) throw Exception("expected closing ']'");
      if (c == ']') {
        in_.next();
        break;
      }
      ClassAtom a = classAtom();
      if (a.set.count > 0) {
        emitTable(a.set, pairs);
        // A dash after a class escape stands for itself.
        if (in_.peek() == '-') {
          in_.next();
          add('-', '-');
        }
        continue;
      }
      const char* afterA = in_.pos();
      if (in_.peek() == '-') {
        in_.next();
        int32_t d = in_.peek();
        // A dash makes a range only when a member follows it. In [a-] the cursor goes back to just
        // after the a, and the next round reads the dash as a character of its own.
        if (d >= 0 && d != ']') {
          ClassAtom b = classAtom();
          // A class escape cannot end a range, so [a-\d] holds a, the dash and the digits.
          if (b.set.count > 0) {
            add(a.c, a.c);
            add('-', '-');
            emitTable(b.set, pairs);
          } else {
            add(a.c, b.c);
          }
          continue;
        }
        in_.setPos(afterA);
      }
      add(a.c, a.c);
    }
    code_[static_cast<size_t>(countAt)] = pairs;
    return at;
  }

  RegexProgram& prog_;
  // Another name for prog_.program. Positions are kept as indexes, since emit() may move the
  // storage.
  std::vector<int32_t>& code_;
  Reader in_;
};

// Reads flag letters after a closing '/'.
uint32_t readFlags(const char*& p) {
  uint32_t flags = 0;
  for (;;) {
    char c = *p;
    // Any letter, digit or underscore touching the slash is taken for a flag, so /a/x throws
    // instead of ending before the x.
    if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_')) break;
    uint32_t bit = 0;
    switch (c) {
      case 's':
        bit = Regex::kDotAll;
        break;
      case 'm':
        bit = Regex::kMultiline;
        break;
      case 'i':
        bit = Regex::kIgnoreCase;
        break;
      case 'g':
      case 'y':
        throw ExceptionFmt("unsupported flag '%c'", c);
      default:
        break;
    }
    if (!bit || (flags & bit)) throw ExceptionFmt("invalid flag '%c'", c);
    flags |= bit;
    ++p;
  }
  return flags;
}

// Steps over one character of a NUL-terminated text; bad UTF-8 throws.
const char* skipChar(const char* p) {
  uint8_t b = static_cast<uint8_t>(*p++);
  if (b < 0x80) return p;
  if (utf8Decode(b, p, std::strlen(p) + 1) < 0) badUtf8();
  return p;
}

// From just after the opening '/' to the closing one.
const char* bodyEnd(const char* p) {
  for (;;) {
    char c = *p;
    if (c == '\0') throw Exception("expected terminating '/'");
    if (c == '/') return p;
    if (c == '\\') {
      // Checked first, because skipChar would step over the NUL and run past the end of the text.
      if (p[1] == '\0') throw Exception("unterminated escape sequence");
      p = skipChar(p + 1);
    } else if (c == '[') {
      // A '/' inside brackets does not close the literal: the body of /[/]x/ is [/]x.
      ++p;
      for (;;) {
        if (*p == '\0') throw Exception("expected terminating ']'");
        if (*p == ']') break;
        if (*p == '\\') {
          if (p[1] == '\0') throw Exception("unterminated escape sequence");
          ++p;
        }
        p = skipChar(p);
      }
      ++p;
    } else {
      p = skipChar(p);
    }
  }
}

// Decodes a replacement text and its closing '/', leaving the cursor after it.
String replacementText(const char*& p) {
  rdr::MemOutStream out;
  Reader in(p, p + std::strlen(p));
  for (;;) {
    int32_t c = in.next();
    if (c < 0) throw Exception("expected terminating '/'");
    if (c == '/') break;
    if (c == '\\') {
      if (in.atEnd()) throw Exception("unterminated escape sequence");
      c = in.next();
      // Takes the same character escapes as a pattern. Other escaped characters stand for
      // themselves, which is how \/ puts a slash into the text, but unknown letters throw.
      int32_t v = in.charEscape(c);
      if (v >= 0)
        c = v;
      else if (isAsciiLetter(c))
        throw ExceptionFmt("invalid escape sequence '\\%c'", static_cast<char>(c));
    }
    char buf[4];
    char* q = buf;
    if (c < 0x80)
      *q++ = static_cast<char>(c);
    else
      utf8Encode(static_cast<uint32_t>(c), q);
    out.writeBytes(buf, static_cast<int32_t>(q - buf));
  }
  p = in.pos();
  String text;
  out.releaseString(text);
  return text;
}

// The lead byte of a code point's UTF-8 form.
int leadByte(int32_t cp) {
  // U+00E9 gives 0xC0 | 3 = 0xC3. The result never falls as the code point rises, which lets
  // findFirstBytes turn a range of characters into a range of bytes.
  if (cp < 0x80) return cp;
  if (cp < 0x800) return 0xC0 | (cp >> 6);
  if (cp < 0x10000) return 0xE0 | (cp >> 12);
  return 0xF0 | (cp >> 18);
}

// Finds the bytes that can begin a match, so that searches can skip the rest.
// Gives up when a match may be empty or may begin with almost anything.
void findFirstBytes(RegexProgram& prog) {
  const std::vector<int32_t>& code = prog.program;
  const int32_t length = static_cast<int32_t>(code.size());
  std::vector<bool> seen(static_cast<size_t>(length) + 1);
  std::vector<int32_t> todo{static_cast<int32_t>(prog.bodyEntry)};
  uint64_t bits[4] = {};
  auto addRange = [&](int32_t low, int32_t high) {
    if (high > 0x10FFFF) high = 0x10FFFF;
    if (low < 0) low = 0;
    // A reversed range such as [z-a] is compiled as written and holds no character, so it adds no
    // byte.
    if (low > high) return;
    int first = leadByte(low), last = leadByte(high);
    for (int b = first; b <= last; ++b) bits[b >> 6] |= uint64_t(1) << (b & 63);
  };
  while (!todo.empty()) {
    int32_t pc = todo.back();
    todo.pop_back();
    if (seen[static_cast<size_t>(pc)]) continue;
    seen[static_cast<size_t>(pc)] = true;
    if (pc >= length) return;  // an empty match
    int32_t w = code[static_cast<size_t>(pc)];
    const int32_t* ins = code.data() + pc;
    if (w <= 0) {
      todo.push_back(-w);
      continue;
    }
    switch (w) {
      case kReLineStart:
      case kReLineEnd:
      case kReWordBoundary:
      case kReNotWordBoundary:
        todo.push_back(pc + 1);
        break;
      case kReSplit:
      case kReSplitLazy:
        todo.push_back(pc + 2);
        todo.push_back(ins[1]);
        break;
      case kReSave:
        todo.push_back(pc + 2);
        break;
      case kReGroupStart:
      case kReGroupReset:
        todo.push_back(pc + 3);
        break;
      case kReChar:
      case kReCharNoCase:
        addRange(ins[1], ins[1]);
        break;
      case kReClass:
        for (int32_t i = 0; i < ins[1]; ++i) addRange(ins[2 + 2 * i], ins[3 + 2 * i]);
        break;
      default:
        return;  // any character, or all but a few
    }
  }
  // Both cases of a letter lie in bits[1], which covers bytes 64 to 127: 'A' is bit 1 and 'a' bit
  // 33. If either can begin a match, so can the other.
  if (prog.flags & Regex::kIgnoreCase) {
    for (int c = 'A'; c <= 'Z'; ++c) {
      int l = c + 0x20;
      bool either = ((bits[1] >> (c & 63)) | (bits[1] >> (l & 63))) & 1;
      if (either) bits[1] |= (uint64_t(1) << (c & 63)) | (uint64_t(1) << (l & 63));
    }
  }
  if ((bits[0] & bits[1] & bits[2] & bits[3]) == ~uint64_t(0)) return;
  // The set may be empty, as for [], and then a search can skip the whole text.
  prog.firstBytesKnown = true;
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    prog.firstBytes[i] = bits[i];
    count += __builtin_popcountll(bits[i]);
  }
  // The pattern abc leaves just 'a'. With kIgnoreCase it leaves two bytes, and onlyFirstByte stays
  // at -1.
  if (count == 1)
    for (int b = 0; b < 256; ++b)
      if (prog.canStartWith(static_cast<uint8_t>(b))) prog.onlyFirstByte = b;
}

// The rest of the text from where compilation stopped is reported in full.
void compileInto(RegexProgram& prog, const char* start, const char* end) {
  Compiler compiler(prog, start, end);
  const char* stop = compiler.compile();
  // Compilation stops short only at a ')' that no group opened.
  if (stop != end) throw ExceptionFmt("trailing characters: \"%s\"", stop);
  findFirstBytes(prog);
}

}  // namespace

Regex::Regex(const char* pattern, uint32_t flags) : prog_(std::make_unique<RegexProgram>()) {
  prog_->flags = flags;
  compileInto(*prog_, pattern, pattern + std::strlen(pattern));
}

Regex::Regex(const char*& cursor) : prog_(std::make_unique<RegexProgram>()) {
  const char* p = cursor;
  if (*p != '/') throw Exception("expected '/'-delimited regex");
  const char* body = p + 1;
  // The end is found before anything is compiled, because the flags behind it shape the body's
  // code. All of this moves the copy p; the cursor is set once nothing more can throw.
  const char* close = bodyEnd(body);
  p = close + 1;
  prog_->flags = readFlags(p);
  prog_->delimited = true;
  compileInto(*prog_, body, close);
  cursor = p;
}

Regex::Regex(const char*& cursor, String& replacement) : prog_(std::make_unique<RegexProgram>()) {
  const char* p = cursor;
  if (p[0] != 's' || p[1] != '/') throw Exception("expected 's/../../' substitution");
  const char* body = p + 2;
  const char* close = bodyEnd(body);
  p = close + 1;
  // Decoded into a local, so that a bad flag or body leaves the caller's replacement untouched.
  String text = replacementText(p);
  prog_->flags = readFlags(p);
  prog_->delimited = true;
  compileInto(*prog_, body, close);
  replacement = std::move(text);
  cursor = p;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

String Regex::quote(const char* text, bool delimited) {
  DString out;
  const char* p = text ? text : "";
  const char* end = p + std::strlen(p);
  bool first = true;
  while (p < end) {
    const char* at = p;
    uint8_t b = static_cast<uint8_t>(*p++);
    int32_t c = b;
    if (b >= 0x80) c = utf8Decode(b, p, static_cast<size_t>(end - at));
    if (first && isAsciiDigit(c)) {
      out.append("\\u003").appendChar(static_cast<char>(c));
    } else if (c < 0) {
      // Bytes that are not UTF-8 become a class that matches nothing, so the whole quoted pattern
      // matches no text.
      out.append("[]");
    } else if (delimited && c == '\n') {
      out.append("\\n");
    } else if (delimited && c == '\r') {
      out.append("\\r");
    } else if (delimited && c == '/') {
      out.append("\\/");
    } else if (delimited && c == 0x2028) {
      out.append("\\u2028");
    } else if (delimited && c == 0x2029) {
      out.append("\\u2029");
    } else {
      if (isMeta(c)) out.appendChar('\\');
      out.append(at, static_cast<int>(p - at));
    }
    first = false;
  }
  if (out.empty()) return String("");
  return out.take();
}

}  // namespace plat
