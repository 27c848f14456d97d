#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/DString.h"
#include "plat/String.h"

namespace plat {

// Instruction codes of a compiled pattern. A word at an instruction position
// that is zero or negative is a jump to the index that is its negation.
enum RegexOp : int32_t {
  kReAnyButLineEnd = 1,
  kReAny = 2,
  kReChar = 3,        // code point
  kReCharNoCase = 4,  // code point
  kReClass = 5,       // count n, then n pairs (low, high)
  kReNotClass = 6,    // count n, then n pairs (low, high)
  kReLineStart = 11,
  kReLineEnd = 12,
  kReWordBoundary = 13,
  kReNotWordBoundary = 14,
  kReSplit = 21,       // target: tried first, then the next instruction
  kReSplitLazy = 22,   // target: tried after the next instruction
  kReSave = 23,        // slot
  kReGroupStart = 24,  // slot, count: stores the offset, clears slot+1 .. slot+count
  kReGroupReset = 25,  // slot, count: clears slot .. slot+count-1
};

// The compiled form: one flat array of words. Index 0 steps the search loop
// over one character, index 1 is the search entry, reaching the end of the
// array is a match.
struct RegexProgram {
  std::vector<int32_t> program;
  uint32_t bodyEntry = 0;
  uint32_t searchEntry = 1;
  uint32_t groupCount = 0;
  uint32_t flags = 0;
  uint32_t depth = 0;
  bool delimited = false;
  // Bytes that can begin a match (bit per byte value); searches skip text
  // that cannot. Off when a match may be empty or begin with any character.
  bool firstBytesKnown = false;
  uint64_t firstBytes[4] = {};
  int onlyFirstByte = -1;  // when exactly one byte can begin a match
  bool canStartWith(uint8_t b) const { return (firstBytes[b >> 6] >> (b & 63)) & 1; }
};

// Regular expressions over UTF-8 text: the safe subset of the ECMAScript
// pattern language (no backreferences, counted quantifiers or lookaround),
// matched in one pass over the text with all candidate matches advancing
// together, so the time is bounded by text length times pattern size.
class Regex {
 public:
  enum Flag : uint32_t { kDotAll = 1, kMultiline = 2, kIgnoreCase = 4 };

  // A bare pattern up to its NUL, with the flag bits given.
  Regex(const char* pattern, uint32_t flags);
  // "/body/flags" from the cursor on; the cursor ends after the flags.
  explicit Regex(const char*& cursor);
  // "s/body/replacement/flags": the decoded replacement goes to the slot.
  Regex(const char*& cursor, String& replacement);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  int groupCount() const { return static_cast<int>(prog_->groupCount); }
  uint32_t flags() const { return prog_->flags; }
  const RegexProgram& program() const { return *prog_; }

  // A pattern matching the text literally; delimited escapes what would end
  // or break a "/body/" literal.
  static String quote(const char* text, bool delimited);

  // An end of null means: up to the text's NUL.
  bool fullMatch(const char* text, const char* end = nullptr) const;
  bool search(const char* text, const char* end = nullptr) const;
  // The preferred match: its start (null for none); *end (when given, and
  // non-null on entry it bounds the text) receives the match end. Entry i of
  // the arrays holds group i+1, null when it took no part; n groups at most.
  const char* match(const char* text, const char** end, const char** groupStarts,
                    const char** groupEnds, int n) const;
  // Group 1 of the first match, or null.
  String firstGroup(const char* text) const;

  // Templates: $$ $& $` $' and $n for group n. Without keepUnmatched only the
  // expansions are written.
  void replaceFirst(const char* text, const char* tmpl, DString& out, bool keepUnmatched) const;
  void replaceAll(const char* text, const char* tmpl, DString& out, bool keepUnmatched) const;
  // The parts between matches, each match's groups (null when a group took no
  // part) between them.
  void split(const char* text, std::vector<String>& out) const;

 private:
  void replace(const char* text, const char* tmpl, DString& out, bool keepUnmatched,
               int32_t count) const;

  std::unique_ptr<RegexProgram> prog_;
};

}  // namespace plat
