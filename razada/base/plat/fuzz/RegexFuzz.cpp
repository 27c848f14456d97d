/*
 * Builds a regular expression from fuzzer bytes and runs the matching, replacing and splitting
 * operations on one text, aborting when two results disagree or a position is out of place. The
 * yes-or-no answers come first, because the later match is checked against them.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plat/Regex.h"
#include "plat/RegexDfa.h"
#include "plat/Utf8.h"

// Input: one selector byte, the pattern, a NUL, then the text. Compiling either
// succeeds or throws from the platform's family; matching never fails, keeps
// every position inside the text and never cuts a valid text's characters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t nul = input.find('\0');
  // With no NUL in the input, substr takes all of it as the pattern and the text becomes "abc".
  std::string pattern = input.substr(0, nul);
  std::string text = nul == std::string::npos ? std::string("abc") : input.substr(nul + 1);
  text = text.c_str();  // the operations read up to the NUL
  uint8_t sel = data[0];

  std::unique_ptr<plat::Regex> re;
  plat::String replacement;
  try {
    const char* cursor = pattern.c_str();
    // The selector byte serves several choices: for 132, 132 % 3 is 0, (132 >> 2) & 7 is 1, and
    // bit 7 is set for replaceAll.
    switch (sel % 3) {
      case 0:
        re = std::make_unique<plat::Regex>(cursor, (sel >> 2) & 7);
        break;
      case 1:
        re = std::make_unique<plat::Regex>(cursor);
        break;
      default:
        re = std::make_unique<plat::Regex>(cursor, replacement);
        break;
    }
    if (cursor < pattern.c_str() || cursor > pattern.c_str() + pattern.size()) std::abort();
  } catch (const plat::Exception&) {
    return 0;
  }

  const char* t = text.c_str();
  const char* tEnd = t + text.size();
  bool valid = plat::isValidUtf8(t, tEnd);
  auto onBoundary = [&](const char* p) {
    if (p < t || p > tEnd) std::abort();
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a position there would cut one
    // in two.
    if (valid && p < tEnd && (static_cast<uint8_t>(*p) & 0xC0) == 0x80) std::abort();
  };

  // Both ways of answering yes or no agree.
  plat::setRegexDfaMinLength(INT32_MAX);
  bool full = re->fullMatch(t);
  bool found = re->search(t);
  // The setting is not tied to re and stays 0 for the calls below; the next input sets INT32_MAX
  // again before its first match.
  plat::setRegexDfaMinLength(0);
  if (re->fullMatch(t) != full || re->search(t) != found) std::abort();
  if (full && !found) std::abort();

  int n = re->groupCount() < 8 ? re->groupCount() : 8;
  const char* starts[8];
  const char* ends[8];
  const char* end = nullptr;
  const char* s = re->match(t, &end, starts, ends, n);
  if ((s != nullptr) != found) std::abort();
  if (s) {
    onBoundary(s);
    onBoundary(end);
    if (end < s) std::abort();
    for (int i = 0; i < n; ++i) {
      // A group without a match has both pointers null; a single null is an error.
      if ((starts[i] == nullptr) != (ends[i] == nullptr)) std::abort();
      if (starts[i]) {
        onBoundary(starts[i]);
        onBoundary(ends[i]);
      }
    }
  }
  re->firstGroup(t);

  const char* tmpl = replacement ? replacement.get() : "<$&|$1|$`|$'|$$|$12>";
  plat::DString first, all;
  re->replaceFirst(t, tmpl, first, true);
  re->replaceAll(t, tmpl, all, sel & 0x80);
  std::vector<plat::String> parts;
  re->split(t, parts);
  // Valid output is required just when text and template are both valid, since broken bytes may be
  // carried through.
  if (valid && plat::isValidUtf8(tmpl)) {
    if (!plat::isValidUtf8(first.c_str()) || !plat::isValidUtf8(all.c_str())) std::abort();
    for (const plat::String& part : parts)
      if (part && !plat::isValidUtf8(part.get())) std::abort();
  }
  return 0;
}
