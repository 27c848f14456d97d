#pragma once

#include <cstdint>
#include <string>

#include "plat/String.h"

struct UStringSearch;  // ICU's

// Comparison, search, case, numbers and paths by the rules of the user's
// language: the first name of the store's locale list, for every thread.
// Texts are UTF-8 (invalid bytes count as U+FFFD); results are new strings.
namespace loc {

// Numeric ("file2" before "file10") and width-insensitive; strings that
// differ never compare equal. Null sorts first. The result is -1, 0 or 1.
int compare(const char* a, const char* b);
// A key whose byte order (std::string's) is the order of compare: keys of
// many texts are made once and sorted fast. The key of null is empty.
std::string sortKey(const char* text);
// Width-insensitive equality (canonically equivalent texts are equal);
// two nulls are equal, one null is not.
bool equals(const char* a, const char* b);
bool equalsNoCase(const char* a, const char* b);
// A null or empty prefix is always found; a null text has no other.
bool startsWith(const char* text, const char* prefix);
bool startsWithNoCase(const char* text, const char* prefix);
// A null part is always found; a null text holds only the empty part.
bool contains(const char* text, const char* part);
bool containsNoCase(const char* text, const char* part);

// containsNoCase of one part in many texts: the part is folded and its
// search made once, where a search box goes over thousands of names.
class NoCaseFinder {
 public:
  explicit NoCaseFinder(const char* part);
  ~NoCaseFinder();
  NoCaseFinder(const NoCaseFinder&) = delete;
  NoCaseFinder& operator=(const NoCaseFinder&) = delete;

  bool foundIn(const char* text);

 private:
  bool anyText_;
  std::u16string part_;
  // The search and the locale generation of its collator: a new locale
  // closes that collator, and the search is made again.
  ::UStringSearch* search_ = nullptr;
  uint64_t generation_ = 0;
  // Where the locale's search of printable ASCII is plain: the part in its
  // characters' classes (empty when it is not all printable ASCII), and the
  // locale generation it was made for (0: none yet).
  std::string asciiPart_;
  std::string asciiText_;
  uint64_t asciiGeneration_ = 0;
  // The classes of that generation, and the locale list's version they
  // were last found good for (none: the most).
  char classes_[128] = {};
  uint64_t asciiVersion_ = UINT64_MAX;
  int foundInAscii(const char* text);
};

// Null gives null.
plat::String toUpper(const char* text);
plat::String toLower(const char* text);

// The number in the user's decimal format with grouping; fraction digits of
// 0 or more are exactly that many (rounded half to even), negative ones
// leave the formatter's own choice. Null when nothing could be formatted.
plat::String formatDecimal(int32_t fractionDigits, double value);
plat::String formatInteger(int32_t value);

// The path's folders as a person reads them, joined with " \u25b8 ": "/" first,
// then each name. With relativeToHome, a path inside the home folder starts
// below it. Names of folders that do not exist are shown as written.
plat::String displayPath(const char* path, bool relativeToHome);

// The locale these operations use ("en_US" when the list is empty).
plat::String userLocale();

}  // namespace loc
