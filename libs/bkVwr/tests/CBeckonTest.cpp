#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "bkVwr/BkVwrStrings.h"
#include "bkVwr/CBeckon.h"

namespace {

TEST(BeckonTeamId, OnlyTheBracketedFormWithATeamIsAnEndpoint) {
  struct Case {
    const char* host;
    const char* team;  // null: not a Beckon endpoint
  } cases[] = {
      {"[beckon:team-1]", "team-1"},
      {"[beckon:a/b%c]", "a/b%c"},
      {"[beckon:]", nullptr},
      {"beckon:team-1", nullptr},
      {"[beckon:team-1", nullptr},
      {"[Beckon:team-1]", nullptr},
      {"[hosted:a/b/c]", nullptr},
      {"srv-0", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "<null>");
    std::optional<std::string> team = bkVwr::beckonTeamId(c.host);
    ASSERT_EQ(team.has_value(), c.team != nullptr);
    if (c.team) EXPECT_EQ(*team, c.team);
  }
}

TEST(BkVwrStrings, CatalogueHasTheSameTextsInEveryLanguage) {
  EXPECT_EQ(loctest::checkCatalogue(bkVwr::catalogue(), ""), 18u);
}

}  // namespace
