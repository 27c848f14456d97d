// The next-page link of a "Link" header from arbitrary text: the first line
// is the key asked for, the rest the header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hostedremoteaccess/CapsRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a header value holds no NUL
  size_t eol = text.find('\n');
  std::string key = eol == std::string::npos ? "from" : text.substr(0, eol);
  std::string link = eol == std::string::npos ? text : text.substr(eol + 1);
  std::string value;
  hostedremoteaccess::CapsRequest::nextPageKey(link.c_str(), key.c_str(), value);
  return 0;
}
