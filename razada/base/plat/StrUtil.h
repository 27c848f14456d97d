#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/Compiler.h"
#include "plat/String.h"

namespace plat {

// Copying and measuring. "none" is a null pointer, accepted everywhere.
String strDup(const char* text, int n = -1);
// A copy from the plain allocator, for interfaces that free() it themselves.
char* strDupMalloc(const char* text);
size_t strLen(const char* text);
size_t strLenMax(const char* text, int n);
// Copies at most size-1 bytes, always terminates; returns the full length.
size_t strCopy(char* buf, const char* text, size_t size);
int strCompare(const char* a, const char* b);
// As strCompare with ASCII letters compared without regard to case.
int strCompareNoCase(const char* a, const char* b);

// Orders texts by strCompareNoCase, for maps keyed by names.
struct StrNoCaseLess {
  bool operator()(const String& a, const String& b) const {
    return strCompareNoCase(a.get(), b.get()) < 0;
  }
};

// Bounded appends into a buffer of `size` bytes holding a terminated text; a
// character left incomplete by the cut is removed.
void strAppend(char* buf, size_t size, const char* text, int n = -1);
void strAppendv(char* buf, size_t size, const char* fmt, va_list ap) PLAT_VPRINTF(3);
void strAppendf(char* buf, size_t size, const char* fmt, ...) PLAT_PRINTF(3, 4);
void strAppendRepeat(char* buf, size_t size, uint32_t codePoint, int count);

// Destructive tokenizers over a cursor (NUL written over delimiters).
char* strToken(char*& cursor, char delim, bool skipRepeated);
char* strTokenAny(char*& cursor, const char* delims, char* found, bool skipRepeated);
char* strTokenStr(char*& cursor, const char* sep, bool skipRepeated);
char* strSplitLast(char*& cursor, char c);
StringSet strSplitToSet(const char* text, char c);
void addUniqueString(std::vector<String>& v, const char* text);

bool strStartsWith(const char* text, const char* prefix);
bool strStartsWithNoCase(const char* text, const char* prefix);
bool strEndsWith(const char* text, const char* suffix);
bool strEndsWithNoCase(const char* text, const char* suffix);
const char* strCaseFind(const char* text, const char* needle);
bool strContainsChar(const char* start, const char* end, char c);
bool strHasNonBlank(const char* text);
uint64_t strHash(const char* text);

void strTrimStart(char* text);
void strTrimEnd(char* text);
void strRemoveChars(char* text, const char* set);
void strInsertEvery(String& text, char c, int n);
void strToLowerAscii(char* text);
void strToUpper(char* text);
void strToLower(char* text);

// Secure memory.
void secureZero(void* p, size_t n);
bool secureEqual(const void* a, const void* b, size_t n);
void secureReplace(String& s, String&& replacement) noexcept;
void secureAssign(String& s, const char* text, int n = -1);

// A URL as logs may show it: the password of "scheme://user:password@host"
// (or "user:password@host") replaced by a mask; other texts as they are.
String maskUrlPassword(const char* url);

}  // namespace plat
