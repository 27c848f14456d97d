#include "http/QueryString.h"

namespace http {

namespace {

void appendEncoded(plat::DString& out, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.appendChar(static_cast<char>(c));
    } else {
      out.appendChar('%');
      out.appendChar(kHex[c >> 4]);
      out.appendChar(kHex[c & 15]);
    }
  }
}

}  // namespace

void appendQueryParam(QueryString& query, const char* name, const char* value) {
  if (!value) return;
  if (query.hasParams)
    query.text.appendChar('&');
  else if (query.questionMark)
    query.text.appendChar('?');
  appendEncoded(query.text, name);
  query.text.appendChar('=');
  appendEncoded(query.text, value);
  query.hasParams = true;
}

}  // namespace http
