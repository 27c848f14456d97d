// The message catalogues of the local server's modules: the common form in
// five languages, registration at load time, and the quoted English texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "TestLocales.h"
#include "loc/Localize.h"
#include "loc/TransMap.h"
#include "score/ScoreStrings.h"
#include "smisc/SmiscStrings.h"
#include "svr/SvrStrings.h"
#include "sysauth/SysauthStrings.h"

namespace {

using loc::Localize;

// Puts one table of modules through two checks: the shared checker walks each catalogue and must
// count the identifiers given here, then each text is compared with what the process-wide store
// returns for the same language and identifier. A separate list pins some English wordings
// exactly, so a slip in both catalogue and store still shows. A module that gains or loses an
// identifier needs its count in the table changed too.
struct Module {
  const char* name;
  const loc::Catalogue& (*catalogue)();
  void (*registration)();
  const char* prefix;
  size_t identifiers;
};

// The list is a static inside the function, so it is built on the first call, not during load-time
// initialisation, where its order against other files' statics would be open.
const std::vector<Module>& modules() {
  static const std::vector<Module> all = {
      {"score", score::catalogue, score::registerStrings, "score_", 11},
      {"smisc", smisc::catalogue, smisc::registerCatalogue, "smisc_", 24},
      {"svr", svr::catalogue, svr::registerCatalogue, "svr_", 46},
      {"sysauth", sysauth::catalogue, sysauth::registerCatalogue, "sysauth_", 6},
  };
  return all;
}

class ServerCataloguesTest : public ::testing::Test {
 protected:
  loctest::FakeSystemLocales system_{{}, ""};
};

TEST_F(ServerCataloguesTest, EveryCatalogueHasTheCommonForm) {
  for (const Module& m : modules()) {
    SCOPED_TRACE(m.name);
    // checkCatalogue returns a count as well as checking the form, so an identifier dropped from
    // every language at once still fails here.
    EXPECT_EQ(loctest::checkCatalogue(m.catalogue(), m.prefix), m.identifiers);
  }
}

TEST_F(ServerCataloguesTest, EveryTextIsInTheStoreFromLoadTime) {
  for (const Module& m : modules()) {
    m.registration();  // a second registration changes nothing
    const loc::Catalogue& c = m.catalogue();
    for (size_t l = 0; l < c.count; l++)
      for (size_t i = 0; i < c.languages[l].count; i++)
        EXPECT_EQ(
            Localize::instance().tableText(c.languages[l].language, c.languages[l].entries[i].id),
            c.languages[l].entries[i].text)
            << m.name << " " << c.languages[l].language << " " << c.languages[l].entries[i].id;
  }
}

TEST_F(ServerCataloguesTest, QuotedEnglishTexts) {
  const auto en = [](const char* id) {
    const char* text = Localize::instance().tableText("en", id);
    return std::string(text ? text : "<none>");
  };
  // Texts are compared unformatted, so placeholders such as %1$D and %S are part of what is
  // pinned. The registered sign is written as its UTF-8 bytes C2 AE.
  const std::vector<std::pair<const char*, const char*>> quoted = {
      {"score_mode_user", "User Mode"},
      {"score_connectioninfo_guestuser", "Tolmar guest user"},
      {"smisc_suimodulesystemauth_server_owner", "Tolmar Server owner [%S]"},
      {"smisc_queryconnect_consequence",
       "If you do nothing within the next %1$D seconds then the request will be %2$S."},
      {"smisc_queryconnect_prompt_name_marked_up_fmt",
       "User \"%S\" is requesting remote access to your computer."},
      {"svr_server_app_name_r", "Tessaly\xC2\xAE Server"},
      {"svr_sauthentication_system_password", "%1$S password"},
      {"svr_sencryption_always_on_display", "Always on (at least 128-bit AES)"},
      {"svr_param_ssecurityfactory_sectypes",
       "The security scheme(s) to offer for incoming connections, or \"<auto>\" to determine "
       "using the Encryption and Authentication parameters."},
      {"sysauth_securityprincipal_all_users", "All users"},
      {"sysauth_auth_account_error_general", "Account not valid for logon"},
  };
  for (const auto& [id, text] : quoted) EXPECT_EQ(en(id), text) << id;
}

}  // namespace
