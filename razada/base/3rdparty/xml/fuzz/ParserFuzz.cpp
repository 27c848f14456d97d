#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xml/Base64.h"
#include "xml/Parser.h"
#include "xml/Writer.h"

// The first byte picks the encoding and the options; the rest is the document.
// Parsing never reads outside the text, a tree always writes, and a copy of it
// writes the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  xml::setGlobalOptions(1 + flags % 6, flags & 8, flags & 16, flags & 32);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  xml::guessEncoding(text.data(), text.size(), flags & 64);
  xml::ParseResult r;
  xml::Node top = xml::parseText(text.c_str(), (flags & 128) ? "a" : nullptr, &r);
  if (r.code < 0 || r.code > xml::kErrNestingTooDeep) std::abort();
  if ((r.code > 2) != top.isEmpty()) std::abort();
  if (!top.isEmpty()) {
    if (r.code != 0 && (r.line < 1 || r.column < 1)) std::abort();
    int n1 = 0;
    int n2 = 0;
    char* a = top.toText(flags & 1, &n1);
    char* b = top.deepCopy().toText(flags & 1, &n2);
    if (n1 != n2 || std::memcmp(a, b, static_cast<size_t>(n1)) != 0) std::abort();
    if (static_cast<int>(std::strlen(a)) != n1) std::abort();
    xml::ParseResult again;
    xml::parseText(a, nullptr, &again);
    xml::freeText(a);
    xml::freeText(b);
  }

  xml::Base64 codec;
  int length = 0;
  int err = 0;
  codec.decodeToBuffer(text.c_str(), &length, &err);
  if (length < 0) std::abort();
  xml::EscapeBuffer escape;
  escape.escape(text.c_str());
  return 0;
}
