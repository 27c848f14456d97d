#include "hostedremoteaccess/CloudResponse.h"

#include <climits>
#include <cstring>

#include "hosted/HostedException.h"
#include "http/HttpUtil.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace hostedremoteaccess {

namespace {

// The member of each element of "errors" as a set; elements without it are
// skipped, any other fault empties the set.
plat::StringSet errorMembers(const plat::MBuf& body, const char* contentType, const char* name) {
  plat::StringSet out;
  try {
    plat::SharedPtr<plat::JsonObject> top = parseJsonBody(body, contentType);
    for (const auto& e : top->get("errors")->asArray().elements()) {
      plat::JsonObject& error = e->asObject();
      plat::SharedPtr<plat::JsonValue> value = error.find(name);
      if (value) out.insert(plat::String(value->asString().get()));
    }
  } catch (const plat::Exception&) {
    out.clear();
  }
  return out;
}

bool codeIs(const hosted::HostedException& error, const char* code) {
  return std::strcmp(error.getErrorCode(), code) == 0;
}

// A whole non-negative decimal number of at most 31 bits.
bool delaySeconds(const char* text, int64_t& seconds) {
  if (!*text) return false;
  int64_t n = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) return false;
  }
  seconds = n;
  return true;
}

}  // namespace

plat::SharedPtr<plat::JsonObject> parseJsonBody(const plat::MBuf& body, const char* contentType) {
  if (body.size() > kMaxJsonBodySize)
    throw plat::JsonException(1, "JSON body of %d bytes is too large", body.size());
  plat::JsonReader reader(body.data(), body.size());
  plat::SharedPtr<plat::JsonValue> value = plat::JsonValue::parse(reader, contentType);
  return plat::JsonValue::objectPtr(value);
}

plat::StringSet parseErrorCodes(const plat::MBuf& body, const char* contentType) {
  return errorMembers(body, contentType, "code");
}

plat::StringSet getConflictErrorCodes(const hosted::HostedException& error, const plat::MBuf& body,
                                      const char* contentType) {
  if (!codeIs(error, "HTTPConflict")) return plat::StringSet();
  return parseErrorCodes(body, contentType);
}

plat::StringSet getBadRequestFields(const hosted::HostedException& error, const plat::MBuf& body,
                                    const char* contentType) {
  if (!codeIs(error, "HTTPBadRequest")) return plat::StringSet();
  return errorMembers(body, contentType, "field");
}

int64_t clockOffsetFromDate(const char* date, const plat::Clock* clock) {
  int64_t server = 0;
  if (!date || !http::parseHttpDate(date, server)) return 0;
  int64_t now = plat::Clock::wall(clock);
  return now - now % plat::kTicksPerSecond - server;
}

int32_t retryAfterMs(const char* header, int64_t clockOffset, const plat::Clock* clock) {
  if (!header) return -1;
  int64_t seconds = 0;
  if (delaySeconds(header, seconds)) return seconds < 2147484 ? int32_t(seconds * 1000) : INT32_MAX;
  int64_t when = 0;
  if (!http::parseHttpDate(header, when)) return -1;
  int64_t wait = when + clockOffset - plat::Clock::wall(clock);
  if (wait <= 0) return 0;
  int64_t ms = (wait + plat::kTicksPerMs - 1) / plat::kTicksPerMs;
  return ms > INT32_MAX ? INT32_MAX : int32_t(ms);
}

}  // namespace hostedremoteaccess
