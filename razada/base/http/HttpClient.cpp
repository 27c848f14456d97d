#include "http/HttpClient.h"

namespace http {

HttpCallback::~HttpCallback() = default;
HttpRequest::~HttpRequest() = default;
HttpClient::~HttpClient() = default;

const char* HttpRequest::getResponseHeader(HttpRequest* request, const char* name) {
  const HeaderMap& headers = request->getResponseHeaders();
  auto it = headers.find(plat::String(name));
  return it == headers.end() ? nullptr : it->second.get();
}

}  // namespace http
