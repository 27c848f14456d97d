#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/Regex.h"

namespace plat {

// Answers yes-or-no questions (is there a match, does the whole text match)
// for one run, caching each set of live instructions as a state with its
// transitions on ASCII characters, so that long texts cost a table lookup per
// byte. It gives the answers of the candidate-list matcher, which keeps
// the capture values these questions do not need.
class RegexDfa {
 public:
  // search: any match from the text start; otherwise the whole text from the body.
  RegexDfa(const RegexProgram& prog, bool search);
  ~RegexDfa();
  RegexDfa(const RegexDfa&) = delete;
  RegexDfa& operator=(const RegexDfa&) = delete;

  bool run(const char* text, const char* end);

 private:
  static constexpr int32_t kUnknown = -1;
  static constexpr int32_t kMatch = -2;
  static constexpr int32_t kMaxStates = 2048;

  struct State {
    std::vector<int32_t> pending;  // instructions to expand here, in order
    uint8_t context;               // what the previous character was
    bool idle;                     // only the search loop is alive
    int32_t ascii[128];            // next state per ASCII character
  };

  int32_t intern(std::vector<int32_t>&& pending, uint8_t context);
  // The next byte from p on that may begin a match, or end.
  const char* skipToCandidate(const char* p, const char* end) const;
  // The state after the character c (-1: the text end), or kMatch.
  int32_t compute(int32_t state, int32_t c);
  void expand(int32_t pc, uint8_t context, int32_t next);

  const RegexProgram& prog_;
  const int32_t* code_;
  int32_t length_;
  bool search_;
  bool skip_;
  bool matched_ = false;
  std::vector<std::unique_ptr<State>> states_;
  std::unordered_map<std::string, int32_t> index_;
  std::vector<int32_t> visited_;
  int32_t generation_ = 0;
  std::vector<int32_t> stack_;
  std::vector<int32_t> consuming_;
};

// Texts at least this long go to the cached form (tests move the bound).
int32_t regexDfaMinLength();
void setRegexDfaMinLength(int32_t bytes);

}  // namespace plat
