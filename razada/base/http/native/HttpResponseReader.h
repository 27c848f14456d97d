#pragma once

#include <cstdint>

#include "http/HttpHeaderParser.h"
#include "plat/MBuf.h"
#include "rdr/MemOutStream.h"

namespace rdr {
class InStream;
}

namespace http {

// Reads one response from a connection's input: the head, then a body
// framed by Transfer-Encoding: chunked or Content-Length (nothing else).
// Every step sets an input checkpoint once done, so a read that ran out of
// input (rdr::BlockException) starts again where it stopped. Sizes from the
// peer are checked against the body limit before any room is made.
class HttpResponseReader {
 public:
  explicit HttpResponseReader(int32_t maxBodySize);

  // True once the final head is parsed: interim (1xx) answers before it are
  // passed over, and 101 (never asked for) is a plat::Exception. Versions
  // other than HTTP/1.1 get "Connection: close" so the connection is not
  // kept.
  bool readHead(rdr::InStream& in);
  // After an accepted head: chooses the framing; plat::Exception when the
  // response has none that is supported.
  void startBody(bool headRequest);
  // True once the body (and any trailer) is read.
  bool readBody(rdr::InStream& in);

  void setMaxBodySize(int32_t bytes);
  int32_t maxBodySize() const { return maxBodySize_; }

  HttpResponseHeaderParser& parser() { return parser_; }
  bool headDone() const { return headDone_; }
  // Body bytes received so far.
  int32_t received() const { return body_.length(); }
  // The Content-Length, -1 when none.
  int32_t total() const { return total_; }
  // Hands the body over; the reader's buffer is empty afterwards.
  void takeBody(plat::MBuf& out);

  // Longest chunk-size line.
  static constexpr int32_t kMaxChunkLine = 124;
  // Room made ahead of the data at most, whatever length was announced.
  static constexpr int32_t kMaxReserve = 16 << 20;

 private:
  enum Step { kNone, kFixed, kChunkSize, kChunkData, kChunkEnd, kTrailer };

  void reserve();
  // Copies what the input holds of the remaining bytes; true when none is left.
  bool copyRemaining(rdr::InStream& in);

  HttpResponseHeaderParser parser_;
  rdr::MemOutStream body_;
  int32_t maxBodySize_;
  int64_t remaining_ = -1;
  int32_t total_ = -1;
  Step step_ = kNone;
  bool headDone_ = false;
  plat::DString line_;
};

}  // namespace http
