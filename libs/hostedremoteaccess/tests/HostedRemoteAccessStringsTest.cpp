#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "TestLocales.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "loc/Localize.h"

namespace {

// language -> id -> text
std::map<std::string, std::map<std::string, std::string>> texts() {
  std::map<std::string, std::map<std::string, std::string>> out;
  const loc::Catalogue& c = hostedremoteaccess::catalogue();
  for (size_t l = 0; l < c.count; l++)
    for (size_t i = 0; i < c.languages[l].count; i++)
      out[c.languages[l].language][c.languages[l].entries[i].id] = c.languages[l].entries[i].text;
  return out;
}

TEST(HostedRemoteAccessStrings, PairedIdsShareTheirTexts) {
  auto all = texts();
  ASSERT_EQ(all.size(), 5u);
  for (auto& [language, byId] : all) {
    EXPECT_EQ(byId.size(), 98u) << language;
    EXPECT_EQ(byId["hostedremoteaccess_clnt_proxy_permissions"],
              byId["hostedremoteaccess_proxy_desc2_permissions"])
        << language;
  }
  EXPECT_EQ(all["en"]["hostedremoteaccess_mandatory2fa_reauth_link"], "Sign in again");
  EXPECT_EQ(all["en"]["hostedremoteaccess_signinagain_link"], "Sign in again");
}

TEST(HostedRemoteAccessStrings, LookupsInTheUsersLanguage) {
  hostedremoteaccess::registerMessages();
  hostedremoteaccess::RegisterMessages again;
  struct Case {
    const char* locale;
    const char* id;
    const char* text;
  } cases[] = {
      {"en_US", "hostedremoteaccess_browser_team_name", "Name in team:"},
      {"de_DE", "hostedremoteaccess_browser_team_name", "Name im Team:"},
      {"fr_FR", "hostedremoteaccess_clnt_no_netwk", "Aucune connexion réseau"},
      {"es_ES", "hra_cmodulehosted_online_services", "Servicios de Tessaly"},
      {"pt_BR", "hostedremoteaccess_signin_incorrect_code", "O código está incorreto"},
      {"it_IT", "hostedremoteaccess_browser_deviceDetails", "Details:"},
  };
  for (const Case& c : cases) {
    loctest::LocaleParamScope locale(c.locale);
    EXPECT_STREQ(loc::findTranslation(c.id, false), c.text) << c.locale << " " << c.id;
  }
  // Identifiers are matched exactly.
  loctest::LocaleParamScope locale("en_US");
  EXPECT_EQ(loc::findTranslation("hostedremoteaccess_browser_devicedetails", false), nullptr);
}

}  // namespace
