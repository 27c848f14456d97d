/*
 * Reads one HTTP response from a stream that may run dry at any point. The calls go readHead,
 * startBody, then readBody, which collects the body in memory. When input is lacking, the stream's
 * exception leaves the call, and the same call is made again later; the step, the count of bytes
 * left and the stream's checkpoint let it resume where it stopped. A response that should have a
 * body but gives neither chunked coding nor a usable length is refused.
 */
#include "http/native/HttpResponseReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "http/HttpUtil.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"

namespace http {

namespace {

// A whole signed decimal number; false when not one. Values past the
// 64-bit range saturate: they exceed any body limit anyway.
bool parseLength(const char* text, int64_t& out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char* e = p + std::strlen(p);
  while (e > p && (e[-1] == ' ' || e[-1] == '\t')) e--;
  bool negative = false;
  if (p < e && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p == e) return false;
  int64_t v = 0;
  for (; p < e; p++) {
    if (*p < '0' || *p > '9') return false;
    // Once the value reaches the bound, further digits are still checked but no longer added, so
    // the sum can't overflow.
    if (v < INT64_MAX / 10) v = v * 10 + (*p - '0');
  }
  out = negative ? -v : v;
  return true;
}

bool parseHexSize(const char* text, int64_t& out) {
  if (!*text) return false;
  int64_t v = 0;
  for (const char* p = text; *p; p++) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      return false;
    // Below 2^58 another digit keeps the value under 2^62. Later digits are dropped, yet the
    // result stays far above any 32-bit body limit and is refused by reserve.
    if (v < (INT64_C(1) << 58)) v = v * 16 + d;
  }
  out = v;
  return true;
}

}  // namespace

// The buffer gets a maximum of at least 1, while the limit itself is kept as given, so with 0 only
// an empty body passes.
HttpResponseReader::HttpResponseReader(int32_t maxBodySize)
    : body_(256, maxBodySize > 0 ? maxBodySize : 1), maxBodySize_(maxBodySize) {}

void HttpResponseReader::setMaxBodySize(int32_t bytes) {
  maxBodySize_ = bytes;
  // The buffer's maximum never goes below what it already holds. The new limit itself is tested at
  // the next announced length or chunk size.
  body_.setMaxSize(std::max(std::max(bytes, body_.length()), 1));
}

bool HttpResponseReader::readHead(rdr::InStream& in) {
  parser_.setInput(&in);
  for (;;) {
    parser_.parse();
    const int status = parser_.status();
    if (status == 101) throw plat::Exception("Switching protocols was not asked for");
    if (status < 100 || status > 199) break;
    // An interim answer (100 Continue, 103 Early Hints): the final one
    // follows on the same connection. Its head is passed over whole.
    in.setCheckpoint();
    // With the checkpoint set and the parser cleared, a call that runs dry after this resumes at
    // the next head, not at the interim one.
    parser_.reset();
  }
  if (plat::strCompareNoCase(parser_.version(), "HTTP/1.1") != 0)
    parser_.setHeader("Connection", "close");
  headDone_ = true;
  return true;
}

void HttpResponseReader::startBody(bool headRequest) {
  const int status = parser_.status();
  // These answers end with their head even if it names a length, as an answer to HEAD may; waiting
  // for a body would take bytes of the next response or stall.
  if ((status >= 100 && status <= 199) || status == 204 || status == 304 || headRequest) {
    step_ = kNone;
    return;
  }
  // Tested before Content-Length, so chunked coding wins when both are present.
  if (const char* te = parser_.getHeader("Transfer-Encoding")) {
    plat::String value(te);
    // Trimming and lower-casing change this copy, so the message below can quote the header as it
    // came.
    char* v = value.buf();
    plat::strTrimStart(v);
    plat::strTrimEnd(v);
    plat::strToLowerAscii(v);
    if (std::strcmp(v, "chunked") != 0)
      throw plat::Exception(0, "Unsupported Transfer-Encoding: %s", te);
    step_ = kChunkSize;
    return;
  }
  int64_t length = -1;
  const char* cl = parser_.getHeader("Content-Length");
  if (!cl || !parseLength(cl, length) || length < 0)
    throw plat::Exception("Unsupported response: no length");
  remaining_ = length;
  reserve();
  // The cast can't lose anything, because reserve has just refused lengths above the 32-bit limit.
  total_ = static_cast<int32_t>(length);
  step_ = kFixed;
}

void HttpResponseReader::reserve() {
  // Counts what is already held, so chunks are limited by their sum: with a limit of 1000 and 900
  // bytes held, a chunk of 200 is refused before its data is read.
  if (body_.length() + remaining_ > maxBodySize_)
    throw plat::Exception(0, "Maximum body size of %d bytes exceeded", maxBodySize_);
  // Room for what was announced, but never far ahead of what arrived.
  if (remaining_ > 0)
    body_.makeRoom(static_cast<int32_t>(std::min<int64_t>(remaining_, kMaxReserve)));
}

bool HttpResponseReader::copyRemaining(rdr::InStream& in) {
  while (remaining_ > 0) {
    if (in.nUnread() == 0) in.check(true, 1);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(in.nUnread(), remaining_));
    body_.writeBytes(in.getPtr(), n);
    in.consume(n);
    // Bytes taken are never read twice when the input runs dry.
    in.setCheckpoint();
    remaining_ -= n;
  }
  return true;
}

bool HttpResponseReader::readBody(rdr::InStream& in) {
  for (;;) {
    // For "5", "hello", "0" and an empty line, the steps run size, data, end, size, trailer, and
    // leave 5 bytes in the body.
    switch (step_) {
      case kNone:
        return true;
      case kFixed:
        copyRemaining(in);
        step_ = kNone;
        return true;
      case kChunkSize: {
        readHttpLine(in, line_, kMaxChunkLine, "Chunk size too long",
                     "Chunk size has embedded nul");
        int64_t size = 0;
        if (!parseHexSize(line_.c_str(), size)) throw plat::Exception("Unsupported chunk size");
        remaining_ = size;
        reserve();
        in.setCheckpoint();
        step_ = size ? kChunkData : kTrailer;
        break;
      }
      case kChunkData:
        copyRemaining(in);
        step_ = kChunkEnd;
        break;
      case kChunkEnd: {
        uint8_t crlf[2];
        in.copyBytes(crlf, 2);
        if (crlf[0] != '\r' || crlf[1] != '\n') throw plat::Exception("Invalid chunked encoding");
        // Set only after both bytes were read and checked, so a call that finds just one of them
        // starts again at the first.
        in.setCheckpoint();
        step_ = kChunkSize;
        break;
      }
      case kTrailer:
        parser_.setInput(&in);
        parser_.parse();
        in.setCheckpoint();
        // From here on a further call returns true at once and leaves the stream alone, where the
        // next response may begin.
        step_ = kNone;
        return true;
    }
  }
}

void HttpResponseReader::takeBody(plat::MBuf& out) { body_.releaseInto(out); }

}  // namespace http
