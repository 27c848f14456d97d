#include "HttpTestSupport.h"

#include "IoTestLoop.h"
#include "plat/Exception.h"

namespace httptest {

bool Recorder::headersReceived(http::HttpRequest*, int32_t status) {
  heads++;
  headStatus = status;
  return status != refuse;
}

void Recorder::requestComplete(http::HttpRequest* request) {
  done = ok = true;
  reports++;
  plat::SharedPtr<plat::MBuf> b = request->getResponseBody();
  body.assign(reinterpret_cast<const char*>(b->data()), static_cast<size_t>(b->size()));
  if (onDone) onDone(request);
}

void Recorder::requestFailed(http::HttpRequest* request, const plat::Exception& e) {
  done = true;
  reports++;
  error = e.msg();
  errorType = e.type();
  if (onDone) onDone(request);
}

bool runRequest(io::FdSelectManager& loop, http::HttpRequest* request, Recorder& recorder) {
  request->start(&recorder);
  return io::test::runUntil(loop, [&] { return recorder.done; });
}

}  // namespace httptest
