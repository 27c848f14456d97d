#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace hosted {
class HostedException;
}
namespace plat {
class Clock;
class JsonObject;
}  // namespace plat

// The readers every cloud REST answer shares: bodies, error lists and the
// Date and Retry-After headers.
namespace hostedremoteaccess {

// A JSON body larger than this is refused before it is parsed.
constexpr int32_t kMaxJsonBodySize = 64 * 1024 * 1024;

// The top object of a JSON body. A content type other than JSON in UTF-8,
// malformed text, a top value that is not an object or an oversized body
// throw plat::JsonException.
plat::SharedPtr<plat::JsonObject> parseJsonBody(const plat::MBuf& body, const char* contentType);

// The texts of "code" of each element of the body's "errors"; elements
// without one are skipped. Never throws: any fault gives an empty set.
plat::StringSet parseErrorCodes(const plat::MBuf& body, const char* contentType);
// parseErrorCodes when the error is "HTTPConflict", else an empty set.
plat::StringSet getConflictErrorCodes(const hosted::HostedException& error, const plat::MBuf& body,
                                      const char* contentType);
// The texts of "field" of each element of "errors" when the error is
// "HTTPBadRequest", else an empty set. Never throws.
plat::StringSet getBadRequestFields(const hosted::HostedException& error, const plat::MBuf& body,
                                    const char* contentType);

// Local minus server time in ticks from a "Date" header (null when there is
// none); 0 when it is absent or not an HTTP date.
int64_t clockOffsetFromDate(const char* date, const plat::Clock* clock = nullptr);
// Milliseconds to wait from a "Retry-After" header (delay seconds or an HTTP
// date on the server's clock), or -1 when there is no usable header.
int32_t retryAfterMs(const char* header, int64_t clockOffset, const plat::Clock* clock = nullptr);

}  // namespace hostedremoteaccess
