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
      {"ABCDEF-GHJKm-npqrst", "ABCDEF-GHJKm-npqrst"},
      {"abcdef-ghijk-mnopqr", "abcdef-ghijk-mnopqr"},
      {"[ABCDEF-GHJKm-npqrst]", "ABCDEF-GHJKm-npqrst"},
      {"ABCDE0-GHJKL-MNPQRS", nullptr},    // digit 0
      {"ABCDEF-GHIJK-MNPQRS", nullptr},    // capital I
      {"ABCDEO-GHJKL-MNPQRS", nullptr},    // capital O
      {"abcdel-ghijk-mnopqr", nullptr},    // small l
      {"ABCDEF-GHJKLM-NPQRS", nullptr},    // dashes at 6 and 13
      {"ABCDEF-GHJKm-npqrst:1", nullptr},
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
