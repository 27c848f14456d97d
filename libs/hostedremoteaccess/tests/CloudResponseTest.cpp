/*
 * Checks how cloud replies are read: JSON bodies, the error codes and fields inside them, and the
 * Date and Retry-After headers. The functions report bad input differently: parseJsonBody throws,
 * the code and field readers return empty sets, clockOffsetFromDate returns 0 and retryAfterMs
 * returns -1. A fake clock fixes the present, so offsets in ticks and waits in milliseconds can be
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "FakeClock.h"
#include "JsonHelpers.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using namespace hostedremoteaccess;
using hratest::bytes;

plat::StringSet texts(std::initializer_list<const char*> list) {
  plat::StringSet out;
  for (const char* t : list) out.insert(plat::String(t));
  return out;
}

TEST(CloudResponseTest, JsonBodiesAreObjectsOfJsonContent) {
  auto top = parseJsonBody(bytes(R"({"a":1})"), "application/json; charset=UTF-8");
  EXPECT_EQ(top->size(), 1);
  // A missing content type is accepted, whereas a wrong type or charset in the table below is
  // refused.
  EXPECT_EQ(parseJsonBody(bytes("{}"), nullptr)->size(), 0);
  struct Bad {
    const char* body;
    const char* type;
  } bad[] = {
      {"{}", "text/html"},
      {"{}", "application/json; charset=latin1"},
      {"{", "application/json"},
      {"[1]", "application/json"},
      {"\"text\"", "application/json"},
      {"", "application/json"},
  };
  for (const Bad& b : bad)
    EXPECT_THROW(parseJsonBody(bytes(b.body), b.type), plat::JsonException) << b.body << b.type;
}

TEST(CloudResponseTest, OversizedBodyIsRefusedUnread) {
  plat::MBuf big;
  big.resize(kMaxJsonBodySize + 1);
  try {
    parseJsonBody(big, "application/json");
    ADD_FAILURE();
  } catch (const plat::JsonException& e) {
    // The message is checked because a body that merely fails to parse throws the same exception
    // type.
    EXPECT_NE(std::string(e.msg()).find("too large"), std::string::npos) << e.msg();
  }
}

TEST(CloudResponseTest, ErrorCodesAndFields) {
  // One malformed entry empties the whole set: a code "A" followed by the code 5 gives nothing,
  // not {"A"}. An entry that merely lacks the key is skipped, as the first case shows, where the
  // repeated "A" also counts once.
  struct Case {
    const char* body;
    const char* type;
    plat::StringSet codes;
    plat::StringSet fields;
  } cases[] = {
      {R"({"errors":[{"code":"A","field":"email"},{"field":"password"},{"code":"B"},{"code":"A"}]})",
       "application/json", texts({"A", "B"}), texts({"email", "password"})},
      {R"({"errors":[]})", "application/json", {}, {}},
      {R"({"errors":{"code":"A"}})", "application/json", {}, {}},
      {R"({"errors":[{"code":"A"},"B"]})", "application/json", {}, {}},
      {R"({"errors":[{"code":"A"},{"code":5}]})", "application/json", {}, texts({})},
      {R"({"errors":[{"field":"A"},{"field":null}]})", "application/json", {}, {}},
      {R"({"other":[]})", "application/json", {}, {}},
      {R"({"errors":[{"code":"A"}]})", "text/plain", {}, {}},
      {R"({"errors":[{"code":"A"})", "application/json", {}, {}},
      {"[]", "application/json", {}, {}},
  };
  // The two exceptions differ only in their code, which decides whether the body is read:
  // conflicts give error codes, bad requests give fields.
  hosted::HostedException conflict(hosted::HostedException::Application, "HTTPConflict");
  hosted::HostedException badRequest(hosted::HostedException::Application, "HTTPBadRequest");
  for (const Case& c : cases) {
    EXPECT_EQ(parseErrorCodes(bytes(c.body), c.type), c.codes) << c.body;
    EXPECT_EQ(getConflictErrorCodes(conflict, bytes(c.body), c.type), c.codes) << c.body;
    EXPECT_EQ(getBadRequestFields(badRequest, bytes(c.body), c.type), c.fields) << c.body;
    // The other code never reads the body.
    EXPECT_TRUE(getConflictErrorCodes(badRequest, bytes(c.body), c.type).empty()) << c.body;
    EXPECT_TRUE(getBadRequestFields(conflict, bytes(c.body), c.type).empty()) << c.body;
  }
}

TEST(CloudResponseTest, ClockOffsetFromTheThreeDateForms) {
  plattest::FakeClock clock;
  // Half a second past the whole second: the offset counts whole seconds.
  clock.setWall(plat::makeTime(1994, 11, 6, 8, 49, 47) + plat::kTicksPerSecond / 2);
  for (const char* date : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994"})
    EXPECT_EQ(clockOffsetFromDate(date, &clock), 10 * plat::kTicksPerSecond) << date;
  // The clock stands at 47.5 seconds and the date at 57, a difference of -9.5. Expecting -10 shows
  // that the clock is cut to its whole second before subtracting; cutting the difference towards
  // zero would give -9.
  EXPECT_EQ(clockOffsetFromDate("Sun, 06 Nov 1994 08:49:57 GMT", &clock),
            -10 * plat::kTicksPerSecond);
  for (const char* notDate :
       {(const char*)nullptr, "", "yesterday", "Sun, 06 Nov 1994 08:49:37", "784111777"})
    EXPECT_EQ(clockOffsetFromDate(notDate, &clock), 0) << (notDate ? notDate : "<none>");
}

TEST(CloudResponseTest, RetryAfter) {
  plattest::FakeClock clock;
  const int64_t now = plat::makeTime(2025, 1, 1, 0, 0, 0);
  // Half a millisecond past the second, a date ten seconds on is 9999.5 ms away; the 10000
  // expected below shows that waits are rounded up.
  clock.setWall(now + plat::kTicksPerMs / 2);
  const int64_t second = plat::kTicksPerSecond;
  // Here -1 means no usable header, while a date already past gives 0. Waits too long for the
  // result are capped: 2147483 seconds make 2147483000 ms, which fits, but 2147484 seconds would
  // pass INT32_MAX. A count of seconds above 2147483647 is treated as unreadable, not capped.
  struct Case {
    const char* header;
    int64_t offset;
    int32_t ms;
  } cases[] = {
      {nullptr, 0, -1},
      {"120", 0, 120000},
      {"0", 0, 0},
      {"2147483", 0, 2147483000},
      {"2147484", 0, INT32_MAX},
      {"3000000", 0, INT32_MAX},
      {"2147483647", 0, INT32_MAX},
      {"2147483648", 0, -1},
      {"99999999999999999999", 0, -1},
      {"-5", 0, -1},
      {"+5", 0, -1},
      {" 5", 0, -1},
      {"5s", 0, -1},
      {"", 0, -1},
      {"soon", 0, -1},
      // Dates are on the server's clock: the offset moves them onto ours.
      {"Wed, 01 Jan 2025 00:00:10 GMT", 0, 10000},
      {"Wed, 01 Jan 2025 00:00:10 GMT", 5 * second, 15000},
      {"Wed, 01 Jan 2025 00:00:10 GMT", -10 * second, 0},
      {"Wed, 01 Jan 2025 00:00:10 GMT", -20 * second, 0},
      {"Tue, 31 Dec 2024 23:59:00 GMT", 0, 0},
      {"Wed Jan  1 00:00:10 2025", 0, 10000},
      {"Sat, 01 Jan 2050 00:00:00 GMT", 0, INT32_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(retryAfterMs(c.header, c.offset, &clock), c.ms)
        << (c.header ? c.header : "<none>") << " offset " << c.offset;
  // A wait that ends within the next millisecond still waits that millisecond.
  clock.setWall(now + 10 * second - 1);
  EXPECT_EQ(retryAfterMs("Wed, 01 Jan 2025 00:00:10 GMT", 0, &clock), 1);
}

}  // namespace
