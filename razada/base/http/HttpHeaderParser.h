#pragma once

#include <cstdint>
#include <map>

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "plat/String.h"

namespace rdr {
class InStream;
}

namespace http {

// Header fields by name, letter case ignored; a name keeps the case it was
// first stored with.
using HeaderMap = std::map<plat::String, plat::String, plat::StrNoCaseLess>;

// Malformed header text from a peer.
class HttpParseException : public plat::Exception {
 public:
  explicit HttpParseException(const char* text);
  ~HttpParseException() override;
};

// Longest header line, and most lines in one head (start line included).
constexpr int32_t kMaxHeaderLine = 8192;
constexpr int32_t kMaxHeaderLines = 500;

// One line up to LF (not stored), every CR dropped. A line longer than
// maxLength raises HttpParseException(tooLong) before more is stored, a NUL
// byte raises HttpParseException(hasNul). The end of the stream inside a
// line is an EndOfStream: a cut-off line is never taken for a whole one.
// Without a complete line the input rewinds to its checkpoint and
// rdr::BlockException escapes.
void readHttpLine(rdr::InStream& in, plat::DString& line, int32_t maxLength, const char* tooLong,
                  const char* hasNul);

// The head of an HTTP/1.1 message: start line, then header fields up to the
// empty line. Resumable: a checkpoint follows every complete line, so a
// parse that ran out of input starts again at the first unread line.
class HttpHeaderParser {
 public:
  explicit HttpHeaderParser(rdr::InStream* input = nullptr);
  virtual ~HttpHeaderParser();
  HttpHeaderParser(const HttpHeaderParser&) = delete;
  HttpHeaderParser& operator=(const HttpHeaderParser&) = delete;

  // Returns once the empty line has been read; rdr::BlockException when the
  // input holds no complete line yet; HttpParseException when malformed.
  void parse();
  // The value of a field, or null.
  const char* getHeader(const char* name) const;
  void setHeader(const char* name, const char* value);

  void setInput(rdr::InStream* input) { input_ = input; }
  // Forgets the head read so far, for the next one on the same input.
  virtual void reset();
  void setNoCheckpoint(bool noCheckpoint) { noCheckpoint_ = noCheckpoint; }
  int32_t lineCount() const { return lineCount_; }
  const HeaderMap& headers() const { return headers_; }

  // True when the start line is acceptable.
  virtual bool parseFirstLine(const char* line) = 0;

 private:
  void readLine();
  void parseHeaderLine(const char* line);

  rdr::InStream* input_;
  plat::DString line_;
  int32_t lineCount_ = 0;
  bool noCheckpoint_ = false;
  HeaderMap headers_;
};

// A status line: version, code 100 to 999, a space, a reason phrase (not kept).
class HttpResponseHeaderParser : public HttpHeaderParser {
 public:
  using HttpHeaderParser::HttpHeaderParser;
  bool parseFirstLine(const char* line) override;
  void reset() override;

  const char* version() const { return version_; }
  // -1 until a status line has been parsed.
  int32_t status() const { return status_; }

 private:
  char version_[10] = {};
  int32_t status_ = -1;
};

// A request line: method, target and version.
class HttpRequestHeaderParser : public HttpHeaderParser {
 public:
  using HttpHeaderParser::HttpHeaderParser;
  bool parseFirstLine(const char* line) override;

  const char* method() const { return method_; }
  const char* target() const { return target_; }
  const char* version() const { return version_; }

 private:
  char method_[16] = {};
  char target_[512] = {};
  char version_[10] = {};
};

}  // namespace http
