// The checks of a proxy's answer to CONNECT on arbitrary bytes: the head,
// the status's reason word, the Proxy-Authenticate offer and Content-Length.
#include <cstddef>
#include <cstdint>

#include "http/HttpConnectConnector.h"
#include "http/HttpHeaderParser.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  http::HttpResponseHeaderParser parser(&in);
  try {
    parser.parse();
  } catch (const plat::Exception&) {
    return 0;
  }
  http::connectreply::statusReason(parser.status());
  http::connectreply::offersBasic(parser.getHeader("Proxy-Authenticate"));
  try {
    const int32_t n = http::connectreply::contentLength(parser.getHeader("Content-Length"));
    if (n < 0 || n > http::HttpConnectConnector::kMaxSkip) __builtin_trap();
  } catch (const plat::Exception&) {
  }
  return 0;
}
