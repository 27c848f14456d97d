// The address book's sign-in banner for every sign-in state, and a session
// whose cloud configuration does not load.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/AbHosted.h"
#include "hostedremoteaccess/CloudConfig.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/DirBrowserTeams.h"
#include "os/AppInfo.h"
#include "os/Folders.h"
#include "os/PersistentStore.h"
#include "plat/Resources.h"

namespace {

using namespace hostedremoteaccess;

// Checks the banner as a plain function of status, reason, held failure and teams, without any
// session, and then checks that a session whose configuration cannot be loaded fails in its
// constructor. The banner cases are rows of a table; each row is turned into the real inputs, and
// the result is flattened to one string here, with "-" for a null text or detail. The construction
// test changes process-wide folders and resources, so it saves them first and puts them back at
// the end.
std::string describe(const AbHosted::Banner& b) {
  std::string out = std::to_string(b.severity);
  out += std::string(" ") + (b.text ? b.text : "-");
  out += std::string(" ") + (b.detail ? b.detail : "-");
  for (const auto& l : b.links) out += std::string(" [") + l.first + " " + l.second + "]";
  return out;
}

struct BannerCase {
  uint32_t status;
  uint32_t reason;
  // Null: no failure held; else its proxy code ("" for none).
  const char* proxyCode;
  // Restrictions of the teams in order, "," between teams, "+" within one.
  std::vector<std::string> teams;
  std::string expected;
};

TEST(AbHostedBanner, ByStatusFailureAndTeams) {
  const std::string proxy = "[hostedremoteaccess_clnt_proxy_reconfigure_link app://proxyOptions]";
  const std::string diff = "hostedremoteaccess_clnt_proxy_reconfigure_diff";
  // The rows also fix the precedence. Without an account, neither a failure nor a restriction
  // shows. While signed in, a failure outranks the teams' restrictions; when signing in again is
  // needed, the reason decides and both others are ignored. A disabled user outranks a failure
  // too.
  const std::vector<BannerCase> cases = {
      {SignInUi::NOT_SIGNED_IN, 0, nullptr, {}, "0 - -"},
      {SignInUi::NOT_SIGNED_IN, 0, "ConnectDenied", {"2FARequired"}, "0 - -"},
      {SignInUi::SIGNED_IN, 0, nullptr, {}, "0 - -"},
      {SignInUi::SIGNED_IN, 0, nullptr, {"", ""}, "0 - -"},
      {SignInUi::SIGNED_IN, 0, nullptr, {"", "2FARequired"},
       "1 hostedremoteaccess_mandatory2fa - "
       "[hostedremoteaccess_mandatory2fa_link app://open2FAHelp] "
       "[hostedremoteaccess_mandatory2fa_reauth_link app://manualReauth]"},
      {SignInUi::SIGNED_IN, 0, nullptr, {"Unknown+2FARequired"},
       "1 hostedremoteaccess_mandatory2fa - "
       "[hostedremoteaccess_mandatory2fa_link app://open2FAHelp] "
       "[hostedremoteaccess_mandatory2fa_reauth_link app://manualReauth]"},
      // Only the first restricted team counts.
      {SignInUi::SIGNED_IN, 0, nullptr, {"Unknown", "2FARequired"},
       "1 hostedremoteaccess_restriction_unknown -"},
      {SignInUi::SIGNED_IN, 0, "AuthenticationUnsupported", {"2FARequired"},
       ("2 hostedremoteaccess_clnt_proxy_general " + diff + " " + proxy)},
      {SignInUi::SIGNED_IN, 0, "BadProtocol", {},
       ("2 hostedremoteaccess_clnt_proxy_general " + diff + " " + proxy)},
      {SignInUi::SIGNED_IN, 0, "ConnectDenied", {},
       ("2 hostedremoteaccess_clnt_proxy_permissions " + diff + " " + proxy)},
      {SignInUi::SIGNED_IN, 0, "AuthenticationFailed", {},
       ("2 hostedremoteaccess_clnt_proxy_auth_incorrect - " + proxy)},
      {SignInUi::SIGNED_IN, 0, "AuthenticationRequired", {},
       ("2 hostedremoteaccess_clnt_proxy_auth_reqd - " + proxy)},
      {SignInUi::SIGNED_IN, 0, "", {}, "1 hostedremoteaccess_clnt_no_netwk -"},
      {SignInUi::SIGNED_IN, 0, "HostUnreachable", {}, "1 hostedremoteaccess_clnt_no_netwk -"},
      {SignInUi::SIGNED_IN_REAUTHENTICATE, 0, nullptr, {},
       "2 hostedremoteaccess_signinagain_general - "
       "[hostedremoteaccess_signinagain_link app://reauthenticate]"},
      {SignInUi::SIGNED_IN_REAUTHENTICATE, 1, nullptr, {},
       "2 hostedremoteaccess_signinagain_passwd - "
       "[hostedremoteaccess_signinagain_link app://reauthenticate]"},
      {SignInUi::SIGNED_IN_REAUTHENTICATE, 2, "ConnectDenied", {},
       "2 hostedremoteaccess_signinagain_email - "
       "[hostedremoteaccess_signinagain_link app://reauthenticate]"},
      {SignInUi::SIGNED_IN_REAUTHENTICATE, 3, nullptr, {"2FARequired"},
       "2 hostedremoteaccess_signinagain_2fa - "
       "[hostedremoteaccess_signinagain_link app://reauthenticate]"},
      {SignInUi::SIGNED_IN_REAUTHENTICATE, 4, nullptr, {},
       "2 hostedremoteaccess_signinagain_general - "
       "[hostedremoteaccess_signinagain_link app://reauthenticate]"},
      {SignInUi::OBSOLETE, 0, nullptr, {},
       "2 hostedremoteaccess_viewer_obsolete - "
       "[hostedremoteaccess_viewer_obsolete_link app://obsolete]"},
      {SignInUi::USER_DISABLED, 0, "ConnectDenied", {}, "2 hostedremoteaccess_signin_disabled -"},
  };
  for (const BannerCase& c : cases) {
    std::unique_ptr<hosted::HostedException> failure;
    if (c.proxyCode) {
      failure = std::make_unique<hosted::HostedException>(hosted::HostedException::Application,
                                                          "Network");
      // An empty code in the table means a failure without any proxy code, which gives the
      // no-network text, while null means that there is no failure at all.
      if (*c.proxyCode) failure->setProxyCode(c.proxyCode);
    }
    DirBrowserTeams teams;
    int n = 0;
    for (const std::string& restrictions : c.teams) {
      TeamInfo info;
      // The ids run t0, t1 and so on within a case, so the teams stay distinct and keep the
      // table's order.
      info.id = plat::String(("t" + std::to_string(n++)).c_str());
      info.name = info.id;
      size_t start = 0;
      // Splits at "+": for "Unknown+2FARequired" the first piece ends at 7 and the next starts at
      // 8; that one ends at the size, 19, and start becomes 20, which ends the loop. An empty
      // string skips the loop and leaves the team unrestricted.
      while (start < restrictions.size()) {
        size_t end = restrictions.find('+', start);
        if (end == std::string::npos) end = restrictions.size();
        info.restrictions.insert(restrictions.substr(start, end - start));
        start = end + 1;
      }
      teams.append(info);
    }
    AbHosted::Banner banner;
    // The banner starts with a severity and a link that no case expects, so a value left over from
    // an earlier computation would show up in the comparison.
    banner.severity = 9;
    banner.links.emplace_back("stale", "app://stale");
    AbHosted::computeBanner(c.status, c.reason, failure.get(), &teams, banner);
    EXPECT_EQ(describe(banner), c.expected)
        << "status " << c.status << " reason " << c.reason << " proxy "
        << (c.proxyCode ? c.proxyCode : "(no failure)");
  }
}

// Without a client of its own the session loads the configuration, and a
// failure there ends the construction with that very exception (the address
// book then falls back to its favourites).
TEST(AbHostedConstruction, AConfigurationThatDoesNotLoadThrowsItsException) {
  // One folder stands for the installed data, where a package file may lie, and the other for the
  // program's own store.
  plattest::ScratchDir data, storeDir;
  os::PersistentStoreFile store(storeDir.path().c_str());
  CloudTokenVault noVault(false);
  // Copied into strings because the settings are replaced just below. An unset folder is kept as
  // "" and becomes null again at the end.
  const std::string previous = os::getSysConfigDir() ? os::getSysConfigDir() : "";
  const std::string previousUser = os::getUserConfigDDir() ? os::getUserConfigDDir() : "";
  os::setSysConfigDir(data.path().c_str());
  // The configuration's own caches live in the program's store folder.
  os::setUserConfigDDir(storeDir.path().c_str());
  const char* app = os::getAppName(true);
  if (!app || !*app) os::setAppName("abhostedtest");
  // The built-in package is kept so that it can be registered again after a case has hidden it.
  const plat::Resources::Entry builtIn = plat::Resources::get(kCloudConfigName);
  struct Case {
    const char* file;  // null: none in the data folders
    bool builtIn;
    const char* type;
    const char* message;
  } cases[] = {
      {"not a package", true, "Hosted", "Hosted Configuration error: Invalid Section Name"},
      {nullptr, false, "", "CloudConfig.pkg not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.file) plattest::writeFile(data / kCloudConfigName, c.file);
    // Registering the name with size 0 and no data hides the built-in package for this case.
    if (!c.builtIn) plat::Resources::add(kCloudConfigName, 0, nullptr);
    // Built anew for each case, since the constructor takes the options by move. No client is set,
    // which is what makes the session load the configuration.
    AbHosted::Options o;
    o.store = &store;
    o.vault = &noVault;
    try {
      AbHosted session(nullptr, nullptr, nullptr, nullptr, std::move(o));
      // Records the failure without returning, so the resources and folders below are still
      // restored.
      ADD_FAILURE() << "constructed";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.type(), c.type);
      EXPECT_STREQ(e.msg(), c.message);
    }
    // Undone after each case and not just at the end, so that one case's file or hidden package
    // does not reach the next.
    plat::Resources::add(kCloudConfigName, builtIn.size, builtIn.data);
    std::remove((data / kCloudConfigName).c_str());
  }
  os::setSysConfigDir(previous.empty() ? nullptr : previous.c_str());
  os::setUserConfigDDir(previousUser.empty() ? nullptr : previousUser.c_str());
}

}  // namespace
