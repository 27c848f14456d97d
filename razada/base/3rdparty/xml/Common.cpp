#include "xml/Common.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "plat/Assert.h"

namespace xml {

namespace {

Options gOptions;

using Table = std::array<uint8_t, 256>;

// Ranges are inclusive lead-byte bounds with the length they give; bytes not
// named give 1, NUL gives 0.
struct Range {
  int lo, hi;
  uint8_t len;
};

template <size_t N>
constexpr Table makeTable(const Range (&ranges)[N]) {
  Table t{};
  for (int b = 1; b < 256; ++b) t[b] = 1;
  for (const Range& r : ranges)
    for (int b = r.lo; b <= r.hi; ++b) t[b] = r.len;
  return t;
}

constexpr Range kUtf8[] = {{0xC2, 0xDF, 2}, {0xE0, 0xEF, 3}, {0xF0, 0xF4, 4}};
constexpr Range kSingle[] = {{1, 1, 1}};
constexpr Range kShiftJis[] = {{0x81, 0x9F, 2}, {0xE0, 0xEF, 2}};
constexpr Range kGb2312[] = {{0xA1, 0xF7, 2}};
constexpr Range kBig5Gbk[] = {{0x81, 0xFE, 2}};

constexpr Table kUtf8Table = makeTable(kUtf8);
constexpr Table kSingleTable = makeTable(kSingle);
constexpr Table kShiftJisTable = makeTable(kShiftJis);
constexpr Table kGb2312Table = makeTable(kGb2312);
constexpr Table kBig5GbkTable = makeTable(kBig5Gbk);

const char* const kErrorTexts[] = {
    "No error",
    "Warning: Unmatched end tag",
    "Warning: No XML tag found",
    "Error: No XML data",
    "Error: Missing start tag name",
    "Error: Missing end tag name",
    "Error: Unmatched end tag",
    "Error: Unmatched clear tag end",
    "Error: Unexpected token found",
    "Error: No elements found",
    "Error: File not found",
    "Error: First Tag not found",
    "Error: Unknown character entity",
    "Error: Character code above 255 is forbidden in MultiByte char mode.",
    "Error: unable to convert between WideChar and MultiByte chars",
    "Error: unable to open file for writing",
    "Error: cannot write into file",
    "Warning: Base64-string length is not a multiple of 4",
    "Error: Base64-string contains an illegal character",
    "Warning: Base64-string is truncated",
    "Error: Base64 decode output buffer is too small",
    "Error: Elements nested too deeply",
};

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Leading whitespace, an optional sign and digits; saturates at the 64-bit range.
int64_t leadingInteger(const char* p) {
  while (isWhitespace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (v > (limit - d) / 10) {
      v = limit;
      break;
    }
    v = v * 10 + d;
  }
  if (negative) return v == limit ? INT64_MIN : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

}  // namespace

int setGlobalOptions(int encoding, bool utf8MarkOnly, bool dropWhitespace,
                     bool mergeAroundComments) {
  gOptions.utf8MarkOnly = utf8MarkOnly;
  gOptions.dropWhitespace = dropWhitespace;
  gOptions.mergeAroundComments = mergeAroundComments;
  if (encoding < kEncodingUtf8 || encoding > kEncodingGbk) return 1;
  gOptions.encoding = static_cast<CharEncoding>(encoding);
  return 0;
}

const Options& globalOptions() { return gOptions; }

const uint8_t* charLengths(CharEncoding encoding) {
  switch (encoding) {
    case kEncodingSingleByte:
      return kSingleTable.data();
    case kEncodingShiftJis:
      return kShiftJisTable.data();
    case kEncodingGb2312:
      return kGb2312Table.data();
    case kEncodingBig5:
    case kEncodingGbk:
      return kBig5GbkTable.data();
    default:
      return kUtf8Table.data();
  }
}

const char* errorText(int code) {
  if (code < 0 || code >= static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]))
    return "Unknown";
  return kErrorTexts[code];
}

const char* version() { return "v2.43"; }

void* allocBytes(size_t n) {
  void* p = std::malloc(n ? n : 1);
  PLAT_ASSERT(p);
  return p;
}

char* copyText(const char* text, int length) {
  if (!text) return nullptr;
  size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
  char* copy = static_cast<char*>(allocBytes(n + 1));
  std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

void freeText(char* text) { std::free(text); }

bool equalsNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && lowerAscii(*a) == lowerAscii(*b); ++a, ++b) {
  }
  return lowerAscii(*a) == lowerAscii(*b);
}

int8_t convertInt8(const char* text, int8_t def) {
  if (!text || !*text) return def;
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint64_t>(leadingInteger(text))));
}

int32_t convertInt(const char* text, int32_t def) {
  if (!text || !*text) return def;
  int64_t v = leadingInteger(text);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

int64_t convertLong(const char* text, int64_t def) {
  if (!text || !*text) return def;
  return leadingInteger(text);
}

double convertDouble(const char* text, double def) {
  if (!text || !*text) return def;
  const char* p = text;
  while (isWhitespace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // from_chars ignores the process locale, so "1.5" reads the same everywhere.
  double v = 0;
  std::from_chars(p, p + std::strlen(p), v);
  return negative ? -v : v;
}

const char* convertText(const char* text, const char* def) { return text && *text ? text : def; }

char convertChar(const char* text, char def) { return text && *text ? *text : def; }

}  // namespace xml
