#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xml/Base64.h"
#include "xml/Common.h"
#include "xml/Parser.h"
#include "xml/Writer.h"

namespace {

// A plain second decoder: whitespace anywhere, the alphabet's values up to
// the first "=", six bits each; any other byte makes the text illegal.
bool referenceDecode(const char* text, std::string& out) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t bits = 0;
  int held = 0;
  bool padded = false;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') continue;
    if (*p == '=') {
      padded = true;
      continue;
    }
    const char* at = std::strchr(kAlphabet, *p);
    if (!at) return false;
    if (padded) continue;
    bits = (bits << 6) | static_cast<uint32_t>(at - kAlphabet);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xff));
    }
  }
  return true;
}

void checkBase64(const char* text) {
  xml::Base64 codec;
  int length = -1;
  int err = -1;
  const uint8_t* got = codec.decodeToBuffer(text, &length, &err);
  std::string want;
  if (!referenceDecode(text, want)) {
    if (got || length != 0 || err != xml::kErrBase64IllegalChar) std::abort();
    return;
  }
  if (want.empty()) {
    if (got && length != 0) std::abort();
    return;
  }
  if (!got || length != static_cast<int>(want.size())) std::abort();
  if (std::memcmp(got, want.data(), want.size()) != 0) std::abort();
}

}  // namespace

// The first byte picks the encoding and the options; the rest is the document.
// Parsing never reads outside the text, a tree always writes, and a copy of it
// writes the same text; Base64 decoding agrees with a second decoder.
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

  checkBase64(text.c_str());
  xml::EscapeBuffer escape;
  escape.escape(text.c_str());
  return 0;
}
