#include <gtest/gtest.h>

#include <string>

#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"

namespace {

using hostedremoteaccess::CapsClient;
using hostedremoteaccess::CapsParams;
using hostedremoteaccess::CapsRequest;

TEST(CapsClientTest, ServiceKeysAndIndexesIgnoringCase) {
  EXPECT_EQ(CapsClient::serviceIndex("ENTERPRISE/AUTH-URIS"), 0u);
  EXPECT_EQ(CapsClient::serviceIndex("enterprise/presence-uris"), 3u);
  for (uint32_t i = 0; i < CapsClient::kServices; i++)
    EXPECT_EQ(CapsClient::serviceIndex(CapsClient::serviceKey(i)), i);
}

TEST(CapsClientTest, GetParamIntReadsWholeSigned32BitDecimals) {
  const CapsParams p = {{"a", "42"},         {"b", " -7"},        {"c", "12x"},        {"d", ""},
                        {"e", "2147483648"}, {"f", "2147483647"}, {"g", "-2147483648"}};
  struct Case {
    const char* name;
    bool ok;
    int32_t value;
  } cases[] = {{"a", true, 42},        {"b", true, -7},      {"c", false, 5},
               {"d", false, 5},        {"e", false, 5},      {"f", true, 2147483647},
               {"g", true, INT32_MIN}, {"missing", false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t v = 5;
    EXPECT_EQ(CapsClient::getParamInt(p, c.name, v), c.ok);
    EXPECT_EQ(v, c.value);
  }
}

TEST(CapsRequestTest, NextPageKeyFromTheLinkHeader) {
  struct Case {
    const char* link;
    const char* key;
    const char* value;  // null: none
  } cases[] = {
      {R"(<https://d.example/teams?from=abc&page=2>; rel="next")", "from", "abc"},
      {R"(<https://d.example/teams?from=abc&page=2>; rel=next)", "page", "2"},
      {R"(<https://d.example/teams?from=a%20b>; rel="next")", "from", "a b"},
      {R"(<https://d.example/teams?from=abc>; rel="next")", "page", nullptr},
      {R"(<https://d.example/teams?from=abc>; rel="prev")", "from", nullptr},
      {R"(<https://d.example/teams?from=1>; rel="prev", <https://d.example/teams?from=2>; rel="next")",
       "from", "1"},  // only the first link is read; its rest names next
      {R"(<https://d.example/teams?from=2>; rel="next", <https://d.example/t?from=1>; rel="prev")",
       "from", "2"},
      {R"(<https://d.example/teams>; rel="next")", "from", nullptr},
      {"https://d.example/teams?from=1; rel=next", "from", nullptr},
      {"<https://d.example/teams?from=1; rel=next", "from", nullptr},
      {nullptr, "from", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link ? c.link : "(none)");
    std::string v = "unchanged";
    EXPECT_EQ(CapsRequest::nextPageKey(c.link, c.key, v), c.value != nullptr);
    if (c.value) EXPECT_EQ(v, c.value);
  }
}

}  // namespace
