// The response head parser, header tokens, dates and the body framing
// (counted and chunked) on arbitrary bytes, delivered in two pieces.
#include <cstddef>
#include <cstdint>

#include "http/HttpUtil.h"
#include "http/native/HttpResponseReader.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemIoStream.h"

namespace {

// One pass over what the pipe holds: false when more input is needed.
bool step(http::HttpResponseReader& reader, rdr::InStream& in) {
  try {
    if (!reader.headDone()) {
      reader.readHead(in);
      in.setCheckpoint();
      const char* cursor = reader.parser().getHeader("Connection");
      if (cursor)
        while (http::nextHeaderToken(cursor)) {
        }
      int64_t t = 0;
      http::parseHttpDate(reader.parser().getHeader("Date"), t);
      reader.startBody(false);
    }
    reader.readBody(in);
    in.setCheckpoint();
    return true;
  } catch (const rdr::BlockException&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t split = 1 + data[0] % size;
  rdr::MemIoStream pipe;
  http::HttpResponseReader reader(64 * 1024);
  try {
    pipe.out().writeBytes(data + 1, static_cast<int32_t>(split - 1));
    pipe.out().flush();
    if (step(reader, pipe.in())) return 0;
    pipe.out().writeBytes(data + split, static_cast<int32_t>(size - split));
    pipe.out().flush();
    step(reader, pipe.in());
  } catch (const plat::Exception&) {
  }
  return 0;
}
