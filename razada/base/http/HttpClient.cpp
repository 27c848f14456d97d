#include "http/HttpClient.h"

#include <algorithm>

namespace http {

std::string HttpRequest::hideLastSegment(const char* url) {
  std::string text = url ? url : "";
  const size_t end = std::min(text.find_first_of("?#"), text.size());
  const size_t slash = text.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string::npos) return "..." + text.substr(end);
  return text.substr(0, slash + 1) + "..." + text.substr(end);
}

HttpCallback::~HttpCallback() = default;
HttpRequest::~HttpRequest() = default;
HttpClient::~HttpClient() = default;

const char* HttpRequest::getResponseHeader(HttpRequest* request, const char* name) {
  const HeaderMap& headers = request->getResponseHeaders();
  auto it = headers.find(plat::String(name));
  return it == headers.end() ? nullptr : it->second.get();
}

}  // namespace http
