#pragma once

#include <cstddef>
#include <cstdint>

// The shared base of the XML unit: result codes, byte encodings, the
// process-wide options and the small text helpers.
namespace xml {

// Result codes; 1, 2, 17 and 19 are warnings, the others above 0 errors.
enum Code : int32_t {
  kOk = 0,
  kWarnUnmatchedEndTag = 1,
  kWarnNoXmlTag = 2,
  kErrNoXmlData = 3,
  kErrMissingStartTagName = 4,
  kErrMissingEndTagName = 5,
  kErrUnmatchedEndTag = 6,
  kErrUnmatchedClearTagEnd = 7,
  kErrUnexpectedToken = 8,
  kErrNoElements = 9,
  kErrFileNotFound = 10,
  kErrFirstTagNotFound = 11,
  kErrUnknownEntity = 12,
  kErrCharCodeAbove255 = 13,
  kErrCharConversion = 14,
  kErrCannotOpenForWriting = 15,
  kErrCannotWrite = 16,
  kWarnBase64Length = 17,
  kErrBase64IllegalChar = 18,
  kWarnBase64Truncated = 19,
  kErrBase64BufferTooSmall = 20,
  kErrNestingTooDeep = 21,
};

struct ParseResult {
  int32_t code = 0;
  int32_t line = 0;
  int32_t column = 0;
};

enum CharEncoding : int32_t {
  kEncodingUnknown = 0,
  kEncodingUtf8 = 1,
  kEncodingSingleByte = 2,
  kEncodingShiftJis = 3,
  kEncodingGb2312 = 4,
  kEncodingBig5 = 5,
  kEncodingGbk = 6,
};

struct Options {
  CharEncoding encoding = kEncodingUtf8;
  bool utf8MarkOnly = true;
  bool dropWhitespace = true;
  bool mergeAroundComments = true;
};

// Elements nest at most this deep in a parsed document.
constexpr int kMaxDepth = 1000;

// Sets the three flags always and the encoding when it is 1 to 6; answers 0,
// or 1 when the encoding was refused (and kept).
int setGlobalOptions(int encoding, bool utf8MarkOnly, bool dropWhitespace,
                     bool mergeAroundComments);
const Options& globalOptions();

// The table of character lengths by lead byte for an encoding (NUL has 0).
const uint8_t* charLengths(CharEncoding encoding);
inline const uint8_t* currentCharLengths() { return charLengths(globalOptions().encoding); }

// The byte after the character at p, never past a NUL inside it.
inline const char* nextChar(const uint8_t* lengths, const char* p) {
  unsigned n = lengths[static_cast<uint8_t>(*p)];
  if (n <= 1) return p + (n ? 1 : 0);
  for (unsigned k = 1; k < n; ++k)
    if (!p[k]) return p + k;
  return p + n;
}

inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* errorText(int code);
const char* version();

// New texts from the heap allocator; null stays null. A length of -1 copies
// the whole text, otherwise at most that many bytes.
char* copyText(const char* text, int length = -1);
void freeText(char* text);
// Heap memory for the unit; a failed allocation ends the process.
void* allocBytes(size_t n);

// ASCII letters compared without case.
bool equalsNoCase(const char* a, const char* b);

// Attribute-value conversions: the default for null or empty text, else the
// leading number (0 when there is none).
int8_t convertInt8(const char* text, int8_t def);
int32_t convertInt(const char* text, int32_t def);
int64_t convertLong(const char* text, int64_t def);
double convertDouble(const char* text, double def);
const char* convertText(const char* text, const char* def);
char convertChar(const char* text, char def);

}  // namespace xml
