// Which record addresses name a cloud server by its id.
#include <gtest/gtest.h>

#include "hostedremoteaccess/ServerIdConnector.h"

namespace {

TEST(ParseServerId, TakesThreeGroupsOfTheIdAlphabet) {
  struct Case {
    const char* address;
    const char* id;  // null: not a server id
  } cases[] = {
      {"AbCdEf-GhJkL-MnPqRs", "AbCdEf-GhJkL-MnPqRs"},
      {"[AbCdEf-GhJkL-MnPqRs]", "AbCdEf-GhJkL-MnPqRs"},
      {"123456-789ab-cdefgh", "123456-789ab-cdefgh"},
      {"AbCdEf-GhJkL-MnPqR", nullptr},     // 18 bytes
      {"AbCdEf-GhJkL-MnPqRsT", nullptr},   // 20 bytes
      {"AbCdEfG-hJkL-MnPqRs", nullptr},    // dash out of place
      {"AbCdE0-GhJkL-MnPqRs", nullptr},    // 0 is not in the alphabet
      {"AbCdEI-GhJkL-MnPqRs", nullptr},    // nor I, O or l
      {"AbCdEf-GhJkl-MnPqRs", nullptr},
      {"AbCdEf-GhJkL-MnPqRs:5900", nullptr},
      {"AbCdEf-GhJkL-MnPqRs::5900", nullptr},
      {"[hosted:a/b/c]", nullptr},
      {"[AbCdEf-GhJkL-MnPqRs", nullptr},
      {"example.com", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address ? c.address : "<null>");
    plat::String id = hostedremoteaccess::parseServerId(c.address);
    if (!c.id) {
      EXPECT_TRUE(id.isNull());
    } else {
      ASSERT_FALSE(id.isNull());
      EXPECT_STREQ(id.get(), c.id);
    }
  }
}

}  // namespace
