#include <gtest/gtest.h>

#include <string>

#include "http/native/HttpResponseReader.h"
#include "rdr/Exceptions.h"
#include "rdr/MemIoStream.h"

using http::HttpResponseReader;

namespace {

// Feeds the bytes up to split, then the rest; the body once read.
std::string readSplit(rdr::MemIoStream& pipe, const std::string& bytes, size_t split) {
  HttpResponseReader reader(1 << 20);
  rdr::InStream& in = pipe.in();
  pipe.out().writeBytes(bytes.data(), static_cast<int32_t>(split));
  pipe.out().flush();
  auto step = [&]() -> bool {
    try {
      if (!reader.headDone()) {
        reader.readHead(in);
        in.setCheckpoint();
        reader.startBody(false);
      }
      reader.readBody(in);
      in.setCheckpoint();
      return true;
    } catch (const rdr::BlockException&) {
      return false;
    }
  };
  bool done = step();
  pipe.out().writeBytes(bytes.data() + split, static_cast<int32_t>(bytes.size() - split));
  pipe.out().flush();
  if (!done) EXPECT_TRUE(step());
  plat::MBuf body;
  reader.takeBody(body);
  return std::string(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(body.size()));
}

}  // namespace

// Responses arrive in pieces split at every byte; the next response on the
// same stream must read whole afterwards.
TEST(HttpResponseReaderTest, EverySplitOfChunkedAndCountedBodies) {
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n "
      "\r\n5\r\nworld\r\n0\r\nT: 1\r\n\r\n";
  const std::string counted = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";
  // Interim answers before the final one are passed over.
  const std::string interim =
      "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + counted;
  for (const std::string* first : {&chunked, &counted, &interim}) {
    for (size_t split = 0; split <= first->size(); split++) {
      rdr::MemIoStream pipe;
      std::string body = readSplit(pipe, *first + counted, split);
      EXPECT_EQ(body, first == &chunked ? "hello world" : "next") << split;
      EXPECT_EQ(readSplit(pipe, "", 0), "next") << split;
    }
  }
}
