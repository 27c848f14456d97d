#pragma once

#include "plat/DString.h"

namespace http {

// A URL (path in `text`, questionMark set) or a form body
// ("application/x-www-form-urlencoded", questionMark clear) being built.
struct QueryString {
  plat::DString text;
  bool hasParams = false;
  bool questionMark = false;
};

// Appends "name=value", both percent-encoded (all but A-Z, a-z, 0-9, "*",
// "-", "." and "_"), after "&", "?" or nothing; a null value appends nothing.
void appendQueryParam(QueryString& query, const char* name, const char* value);

}  // namespace http
