#pragma once

#include <cstdint>

#include "plat/Regex.h"
#include "plat/SmallVector.h"

namespace plat {

// The state of one matching run over a text: every candidate match advances
// together, one character at a time, in the order a backtracking matcher
// would prefer them. Each instruction is expanded at most once per position.
class RegexMatcher {
 public:
  static constexpr int32_t kBadChar = 0x7FFFFFFF;

  // slotCount capture values are kept per candidate (0: only yes or no).
  RegexMatcher(const RegexProgram& prog, uint32_t entry, uint32_t slotCount, const char* text,
               const char* end);

  // Runs from the search start to the text end; true when a match was found,
  // its capture values then in result(). With stopAtStart off, a match found
  // at the start lets lower-priority candidates go on.
  bool runToEnd(bool stopAtStart);
  // Stops at the first match of any kind.
  bool anyMatch();
  // Whether the whole text matches (entry: the body).
  bool fullMatch();
  // The next match from the search start; clears more when no later search
  // can find anything new.
  bool findNext(bool& more);

  const int32_t* result() const { return result_.data(); }
  const char* textStart() const { return textStart_; }
  const char* textEnd() const { return textEnd_; }

 private:
  void start(bool stop);
  void step(bool stop);
  void expand(int32_t pc, bool stop);
  // Starts candidates afresh at p, as if the search loop had stepped there.
  void restartAt(const char* p);
  // Skips text that cannot begin a match while no candidate is alive.
  bool skipAhead();
  void nextGeneration();
  int32_t charBefore(const char* p) const;
  int32_t charAt(const char* p) const;
  bool passes(int32_t pc, int32_t c) const;

  const int32_t* code_;
  const RegexProgram& prog_;
  uint32_t entry_;
  uint32_t length_;
  uint32_t slotCount_;
  uint32_t flags_;
  const char* textStart_;
  const char* textEnd_;
  const char* searchStart_;
  const char* pos_;
  int32_t generation_ = 0;
  int32_t prevChar_ = -1;
  bool matched_ = false;
  bool skip_ = false;

  SmallVector<int32_t, 336> lists_[2];
  SmallVector<int32_t, 336>* cur_ = &lists_[0];
  SmallVector<int32_t, 336>* next_ = &lists_[1];
  SmallVector<int32_t, 336> stack_;
  SmallVector<int32_t, 128> visited_;
  SmallVector<int32_t, 20> result_;
  SmallVector<int32_t, 20> work_;
};

}  // namespace plat
