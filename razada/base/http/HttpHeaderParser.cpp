/*
 * Reads the head of an HTTP message from a buffered input stream and splits it into a start line
 * and header fields. parse() drives the work: readLine() fills line_, the subclass's
 * parseFirstLine() judges the first line, and parseHeaderLine() puts the later ones into headers_.
 * lineCount_ tells a resumed call whether the start line is already done. Unless noCheckpoint_ is
 * set, a checkpoint follows each stored line, so a rewind lands on the first line not yet handled.
 * One parser reads several heads only with reset() between them.
 */
#include "http/HttpHeaderParser.h"

#include <cstring>

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace http {

HttpParseException::HttpParseException(const char* text) : plat::Exception(text) {
  setType("HttpParse");
}
HttpParseException::~HttpParseException() = default;

namespace {

// Copies at most size - 1 bytes, never ending inside a UTF-8 character.
void copyCut(char* dst, size_t size, const char* src, size_t n) {
  // When the text is cut, src[n] is the first byte left out. A continuation byte there means the
  // cut splits a character, so n moves back to its lead byte: with size 10 and a two-byte
  // character at offsets 8 and 9, eight bytes are kept.
  if (n > size - 1) {
    n = size - 1;
    while (n > 0 && (static_cast<uint8_t>(src[n]) & 0xC0) == 0x80) n--;
  }
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

bool wholeDecimal(const char* text, size_t n, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == n) return false;
  int64_t v = 0;
  for (; i < n; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Tested before the multiplication, so v stays below 1000000010 and a long run of digits
    // cannot overflow.
    if (v > 100000000) return false;  // far outside any status code
    v = v * 10 + (text[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

void readHttpLine(rdr::InStream& in, plat::DString& line, int32_t maxLength, const char* tooLong,
                  const char* hasNul) {
  // A call repeated after a BlockException reads the line from its start again, so a part stored
  // earlier has to go.
  line.clear();
  int32_t length = 0;
  for (;;) {
    if (in.nUnread() == 0) in.check(true, 1);
    const uint8_t* p = in.getPtr();
    const uint8_t* end = in.getEnd();
    const uint8_t* lf =
        static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const uint8_t* stop = lf ? lf : end;
    // Only what the limit allows is stored; the limit is tested before growth.
    int64_t run = stop - p;
    int64_t kept = run;
    // CRs do not count towards the limit: with maxLength 8192, a line of 8192 bytes plus its CR LF
    // still passes.
    for (const uint8_t* q = p; q < stop; q++)
      if (*q == '\r') kept--;
    if (length + kept > maxLength) throw HttpParseException(tooLong);
    line.reserve(static_cast<int32_t>(length + kept + 1));
    char* out = line.buf() + length;
    for (const uint8_t* q = p; q < stop; q++) {
      if (*q == '\r') continue;
      if (*q == 0) throw HttpParseException(hasNul);
      *out++ = static_cast<char>(*q);
    }
    length += static_cast<int32_t>(kept);
    line.setLength(length);
    if (lf) {
      in.setPtr(lf + 1);
      return;
    }
    in.setPtr(end);
  }
}

HttpHeaderParser::HttpHeaderParser(rdr::InStream* input) : input_(input) { line_.reserve(1024); }

HttpHeaderParser::~HttpHeaderParser() = default;

void HttpHeaderParser::readLine() {
  readHttpLine(*input_, line_, kMaxHeaderLine, "Line exceeds maximum length",
               "Line has embedded nul");
}

void HttpHeaderParser::parse() {
  if (lineCount_ == 0) {
    readLine();
    if (!parseFirstLine(line_.c_str())) throw HttpParseException("Bad first line");
    if (!noCheckpoint_) input_->setCheckpoint();
    lineCount_++;
  }
  if (lineCount_ > kMaxHeaderLines) throw HttpParseException("Too many headers");
  for (;;) {
    readLine();
    if (line_.empty()) return;
    parseHeaderLine(line_.c_str());
    // Set only once the field is stored. A rewind to before it would read the line again and join
    // the value to itself as a repeated field.
    if (!noCheckpoint_) input_->setCheckpoint();
    // The start line made the count 1, so 499 fields pass and the 500th throws. The count is then
    // 501, which makes a further parse() fail at the test above the loop.
    if (lineCount_++ >= kMaxHeaderLines) throw HttpParseException("Too many headers");
  }
}

void HttpHeaderParser::parseHeaderLine(const char* line) {
  if (line[0] == ' ' || line[0] == '\t') throw HttpParseException("Unsupported 'obs-fold' header");
  const char* colon = std::strchr(line, ':');
  if (!colon) throw HttpParseException("No colon in header");
  plat::String name(line, static_cast<int>(colon - line));
  const char* value = colon + 1;
  while (*value == ' ' || *value == '\t') value++;
  auto it = headers_.find(name);
  if (it != headers_.end()) {
    // Repeated fields combine in arrival order; the total stays bounded by
    // the line and line-count limits.
    it->second = plat::strFormat("%s,%s", it->second.c_str(), value);
    return;
  }
  headers_.emplace(std::move(name), plat::String(value));
}

const char* HttpHeaderParser::getHeader(const char* name) const {
  auto it = headers_.find(plat::String(name));
  return it == headers_.end() ? nullptr : it->second.get();
}

// Replaces an existing value, whereas parseHeaderLine() appends to it.
void HttpHeaderParser::setHeader(const char* name, const char* value) {
  plat::String key(name);
  auto it = headers_.find(key);
  if (it != headers_.end())
    it->second = plat::String(value);
  else
    headers_.emplace(std::move(key), plat::String(value));
}

void HttpHeaderParser::reset() {
  line_.clear();
  lineCount_ = 0;
  headers_.clear();
}

void HttpResponseHeaderParser::reset() {
  HttpHeaderParser::reset();
  version_[0] = 0;
  status_ = -1;
}

bool HttpResponseHeaderParser::parseFirstLine(const char* line) {
  const char* sp1 = std::strchr(line, ' ');
  if (!sp1 || sp1 == line) return false;
  const char* code = sp1 + 1;
  const char* sp2 = std::strchr(code, ' ');
  // The space after the code is required even when no reason follows: "HTTP/1.1 200 " passes and
  // "HTTP/1.1 200" does not.
  if (!sp2) return false;
  int64_t value = 0;
  if (!wholeDecimal(code, static_cast<size_t>(sp2 - code), value)) return false;
  if (value < 100 || value > 999) return false;
  copyCut(version_, sizeof version_, line, static_cast<size_t>(sp1 - line));
  status_ = static_cast<int32_t>(value);
  return true;
}

bool HttpRequestHeaderParser::parseFirstLine(const char* line) {
  const char* sp1 = std::strchr(line, ' ');
  if (!sp1) return false;
  const char* target = sp1 + 1;
  const char* sp2 = std::strchr(target, ' ');
  if (!sp2) return false;
  copyCut(method_, sizeof method_, line, static_cast<size_t>(sp1 - line));
  copyCut(target_, sizeof target_, target, static_cast<size_t>(sp2 - target));
  copyCut(version_, sizeof version_, sp2 + 1, std::strlen(sp2 + 1));
  return true;
}

}  // namespace http
