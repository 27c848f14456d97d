// The users and permissions of the local server's settings against the
// qtmserver double's configuration helper: what the interface is sent, and
// what the server stores after each change (read back from the documents the
// double kept). Run by CTest with libnss_wrapper preloaded over the accounts
// of libs/smisc/tests/data: root (0), daemon (1, no real name), jane (501,
// "Jane Doe"), an account named 42 (600, "Answer Account"); groups root,
// daemon, staff (20) and 7 (700). tests/data/users-config.xml lists jane,
// staff and daemon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "SuiTestSupport.h"
#include "TestLocales.h"
#include "os/Accounts.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/MBuf.h"
#include "plat/XmlConfig/XmlConfig.h"
#include "svr/SAuthentication.h"
#include "svr/TolmarAuthUtil.h"
#include "zitherSui/ZitherServerConfig.h"
#include "zitherWrapper/ChannelArgs.h"

namespace {

using suitest::V;
using ::testing::ElementsAre;
using Reply = ztw::test::DecodedReply;

V list(std::initializer_list<V> items) { return V(V::List(items)); }

V map(std::initializer_list<std::pair<const char*, V>> items) {
  V::Map m;
  for (const auto& [k, v] : items) m[V(k)] = v;
  return V(std::move(m));
}

// The fields of a map, for short comparisons.
std::string field(const V& m, const char* key) { return ztw::test::show(ztw::member(m, key)); }

struct Server {
  const char* auth;
  bool extended;  // "ExtendedTolmarAuth"
};
constexpr Server kSystem{"SystemAuth", false};
constexpr Server kTolmar{"TolmarAuth", false};
constexpr Server kExtended{"TolmarAuth", true};

class Users : public suitest::SettingsTest {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::strstr(preload, "nss_wrapper"))
        << "run through CTest, which preloads libnss_wrapper with the fixture accounts";
    suitest::SettingsTest::SetUp();
  }

  // The fixture with `Authentication` set, values replaced (each must be
  // there) and parameters taken out, as the double's document; the settings
  // are (re)opened over it, the server offering the scheme's features.
  void openWith(const Server& s, const std::vector<std::pair<std::string, std::string>>& edits = {},
                const std::vector<std::string>& without = {}) {
    std::ifstream in(suitest::serverConfigFixture("users-config.xml"));
    std::stringstream text;
    text << in.rdbuf();
    std::string doc = text.str();
    auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = doc.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      doc.replace(at, from.size(), to);
    };
    replace("<value data=\"SystemAuth\" priority=\"0\"/>",
            std::string("<value data=\"") + s.auth + "\" priority=\"0\"/>");
    for (const auto& [from, to] : edits) replace(from, to);
    for (const std::string& name : without)
      doc = std::regex_replace(doc, std::regex("<\\w+ +name=\"" + name + "\"[^]*?</\\w+>\n"), "");
    const std::string path = server().dir() + "/users-" + std::to_string(++made_) + ".xml";
    std::ofstream(path) << doc;
    server().set("configHelper.fixture", path);

    if (bridge_->impl()->hasConfig()) call("resetSettings");
    std::initializer_list<std::tuple<const char*, int, int>> offered = {
        {"SystemAuth", 1, 1}, {"SecurityTolmarAuth", 1, 1}, {"ExtendedTolmarAuth", 1, s.extended}};
    const int before = count("passjoinFeatureEnabled");
    send("updateFeatures", features(offered));
    waitFor([&] { return count("passjoinFeatureEnabled") > before; }, "the features");
    open();
    w_.clearSent();
  }

  // The last document the server stored, read back.
  std::unique_ptr<plat::Configuration> stored() {
    const auto saves = helperRecords("setXML");
    if (saves.empty()) return nullptr;
    auto config = std::make_unique<plat::Configuration>("stored");
    config->setLogChanges(false);
    plat::XmlConfig::fromXml(*config, server().savedFile(saves.back().at(1)).c_str(), nullptr);
    return config;
  }
  std::string storedText(const char* name) {
    auto config = stored();
    return config ? std::string(config->get(name)->getValueStr().c_str()) : "<nothing saved>";
  }
  plat::MBuf storedBytes(const char* name) {
    plat::MBuf bytes;
    if (auto config = stored()) config->getBinaryParam(name)->getValue(bytes);
    return bytes;
  }
  size_t saves() { return helperRecords("setXML").size(); }

  // "requestUsersAndPermissions": the names of the calls it brought.
  std::vector<std::string> request() {
    w_.clearSent();
    call("requestUsersAndPermissions");
    return names();
  }
  V principals() {
    const V tolmar = last("updateTolmarAuthPrincipals");
    return tolmar.isNull() ? last("updateSystemAuthPrincipals") : tolmar;
  }
  // Each listed entry's "name" and "index" ("-" without one).
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    const V listed = principals();
    for (const V& m : listed.getList())
      out.push_back(field(m, "name") + " " +
                    (ztw::member(m, "index").isNull() ? "-" : field(m, "index")));
    return out;
  }

  loctest::FakeSystemLocales system_{{}, ""};
  loctest::LocaleParamScope locale_{"en_US"};
  int made_ = 0;
};

// Each letter's state in a permission list, "s+ k+ p- c? ...".
std::string states(const V& permissionList) {
  std::string out;
  for (const V& m : permissionList.getList()) {
    if (!out.empty()) out += ' ';
    out += char(ztw::member(m, "code").getInt32());
    out += ztw::member(m, "allowed").getBool()  ? '+'
           : ztw::member(m, "denied").getBool() ? '-'
                                                : '?';
    if (ztw::member(m, "isPolicyLocked").getBool()) out += '!';
  }
  return out;
}

// ---- the request ----

TEST_F(Users, TheRequestSendsThePolicyFlagsThenTheSchemesPrincipals) {
  struct Case {
    Server server;
    const char* principalsCall;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {kSystem,
       "updateSystemAuthPrincipals",
       {"null -", "\"daemon (daemon)\" 0", "\"Jane Doe (jane)\" 1", "\"staff\" 2", "\"Guest\" -"}},
      {kTolmar,
       "updateTolmarAuthPrincipals",
       {"null -", "\"Standard user (user)\" 0", "\"Guest\" -"}},
      {kExtended,
       "updateTolmarAuthPrincipals",
       {"null -", "\"Standard user (user)\" 0", "\"Guest\" -"}},
      // No user-name-and-password method: no guest.
      {{"SingleSignOn", false},
       "updateSystemAuthPrincipals",
       {"null -", "\"daemon (daemon)\" 0", "\"Jane Doe (jane)\" 1", "\"staff\" 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server.auth) + (c.server.extended ? " extended" : ""));
    openWith(c.server);
    std::vector<std::string> expected{"permissionIsPolicyLocked", "guestPermissionIsPolicyLocked"};
    if (std::string(c.principalsCall) == "updateTolmarAuthPrincipals")
      expected.push_back("setAvailableTolmarUsers");
    expected.push_back(c.principalsCall);
    EXPECT_EQ(request(), expected);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(ztw::test::show(last("permissionIsPolicyLocked")), "false");
    // AcceptKeyEvents set by policy, AcceptPointerEvents off, of the two
    // copy-and-paste switches one on.
    const V::List entries = principals().getList();
    EXPECT_EQ(states(ztw::member(entries[0], "permission")), "s+ k+! p- c? q+");
    // Without passwords, the view-only and administrator users can be added.
    if (std::string(c.principalsCall) == "updateTolmarAuthPrincipals")
      EXPECT_EQ(ztw::test::show(last("setAvailableTolmarUsers")),
                c.server.extended ? "[true, true]" : "[false, false]");
  }
  // The entries of the last system list and of a password user.
  openWith(kSystem);
  request();
  const V::List entries = principals().getList();
  EXPECT_EQ(field(entries[2], "permissionGroup"), "\"d\"");
  EXPECT_EQ(field(entries[2], "enabled"), "true");
  // Audio is not offered, so its letter is not listed; group v holds it.
  EXPECT_EQ(states(ztw::member(entries[3], "permission")), "s+ k?! p? c? q?");
  EXPECT_EQ(field(entries[3], "permissionGroup"), "\"v\"");
  EXPECT_EQ(field(entries[1], "permissionGroup"), "\"\"") << "s alone is no group";
  EXPECT_EQ(field(entries[4], "isGuest"), "true");
  EXPECT_EQ(field(entries[4], "enabled"), "false");
  EXPECT_EQ(field(entries[4], "permissionGroup"), "null");

  openWith(kExtended);
  request();
  const V user = principals().getList()[1];
  EXPECT_EQ(field(user, "isActive"), "true") << "the standard user, also without a password";
  EXPECT_EQ(field(user, "canBeDeleted"), "false");
  EXPECT_EQ(field(user, "permissionGroup"), "\"d\"");
  EXPECT_EQ(field(user, "isGuest"), "false");
}

TEST_F(Users, AConfigurationWithoutPermissionsOrGuestParametersReadsAsEmpty) {
  openWith(kSystem, {}, {"Permissions", "GuestPermissions", "GuestUserName"});
  EXPECT_THAT(request(), ElementsAre("permissionIsPolicyLocked", "guestPermissionIsPolicyLocked",
                                     "updateSystemAuthPrincipals"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"null -", "\"\" -"}));
  EXPECT_EQ(ztw::test::show(last("guestPermissionIsPolicyLocked")), "false");
  // Nothing to store them in: refused, not stored elsewhere.
  EXPECT_EQ(callWith("addSystemAuthPrincipal", list({V("jane"), V(false)})).kind, Reply::kError);
  EXPECT_EQ(callWith("setPermission", map({{"index", V(0)},
                                           {"isGuest", V(true)},
                                           {"code", V(int32_t('s'))},
                                           {"allow", V(true)}}))
                .kind,
            Reply::kError);
  EXPECT_EQ(saves(), 0u);
}

TEST_F(Users, FeatureChangesResendTheListOnlyOnceItWasRequested) {
  openWith(kSystem);
  send("updateFeatures", features({{"SystemAuth", 1, 1}, {"PermissionsControl", 1, 1}}));
  waitFor([&] { return count("allowCustomPermissions") > 0; }, "\"allowCustomPermissions\"");
  idle(50);
  EXPECT_THAT(names(),
              ElementsAre("passjoinFeatureEnabled", "updateAuthMethods", "allowCustomPermissions"));
  EXPECT_EQ(ztw::test::show(last("allowCustomPermissions")), "true");
  request();
  w_.clearSent();
  send("updateFeatures", features({{"SystemAuth", 1, 1}}));
  waitFor([&] { return count("updateSystemAuthPrincipals") > 0; }, "the list again");
  EXPECT_THAT(names(), ElementsAre("passjoinFeatureEnabled", "updateAuthMethods",
                                   "allowCustomPermissions", "permissionIsPolicyLocked",
                                   "guestPermissionIsPolicyLocked", "updateSystemAuthPrincipals"));
  EXPECT_EQ(ztw::test::show(last("allowCustomPermissions")), "false");
}

// ---- changes ----

TEST_F(Users, ChangesReachTheServersConfigurationAtOnce) {
  const std::string adminHash = svr::TolmarAuthUtil::makeStoredPasswordHex("admin-pw", false).get();
  const std::pair<std::string, std::string> adminSet{
      "<value data=\"\" priority=\"0\"/>\n</binary>\n<bool   name=\"AcceptKeyEvents\"",
      "<value data=\"\" priority=\"0\"/>\n    <value data=\"" + adminHash +
          "\" priority=\"10\"/>\n</binary>\n<bool   name=\"AcceptKeyEvents\""};
  auto perm = [](int index, bool guest, char code, bool allow) {
    return map({{"index", V(int32_t(index))},
                {"isGuest", V(guest)},
                {"code", V(int32_t(code))},
                {"allow", V(allow)}});
  };
  auto group = [](int index, bool guest, const char* code) {
    if (!code) return map({{"index", V(int32_t(index))}, {"isGuest", V(guest)}});
    return map({{"index", V(int32_t(index))}, {"isGuest", V(guest)}, {"code", V(code)}});
  };
  const std::vector<std::string> updated{"permissionsUpdated"};
  const std::vector<std::string> none;
  struct Case {
    const char* what;
    Server server;
    const char* method;
    V args;
    const char* param;  // null: nothing saved
    const char* value;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"grant a letter", kSystem, "setPermission", perm(1, false, 'q', true), "Permissions",
       "daemon:s,jane:chklpqrstw,%staff:ls", updated},
      {"deny a letter", kSystem, "setPermission", perm(0, false, 'k', false), "Permissions",
       "daemon:s!k,jane:chklprstw,%staff:ls", updated},
      {"no group", kSystem, "setPermissionGroup", group(2, false, nullptr), "Permissions",
       "daemon:s,jane:chklprstw,%staff:", updated},
      {"group f", kSystem, "setPermissionGroup", group(0, false, "f"), "Permissions",
       "daemon:chklpqrstw,jane:chklprstw,%staff:ls", updated},
      {"remove the first", kSystem, "remove", V(int32_t(0)), "Permissions",
       "jane:chklprstw,%staff:ls", updated},
      {"add a user by number", kSystem, "addSystemAuthPrincipal", list({V("600"), V(false)}),
       "Permissions", "42:chklprstw,daemon:s,jane:chklprstw,%staff:ls", updated},
      {"add a group", kSystem, "addSystemAuthPrincipal", list({V("daemon"), V(true)}),
       "Permissions", "daemon:s,jane:chklprstw,%daemon:chklprstw,%staff:ls", updated},
      {"add an unknown account", kSystem, "addSystemAuthPrincipal",
       list({V("nobody-here"), V(false)}), "Permissions",
       "daemon:s,jane:chklprstw,nobody-here:chklprstw,%staff:ls", updated},
      {"guest letter", kSystem, "setPermission", perm(0, true, 'q', false), "GuestPermissions",
       "!q", updated},
      {"guest group", kSystem, "setPermissionGroup", group(0, true, "d"), "GuestPermissions",
       "chklprstw", updated},
      {"guest under TolmarAuth", kTolmar, "setPermission", perm(7, true, 's', true),
       "GuestPermissions", "s", updated},
      {"guest no access", kTolmar, "setPermissionGroup", group(0, true, nullptr),
       "GuestPermissions", "", updated},
      {"admin password",
       kExtended,
       "setTolmarAuthPassword",
       list({V(int32_t(2)), V("s3cret-pw"), V("s3cret-pw")}),
       "AdminPassword",
       nullptr,
       {"tolmarPasswdSet", "permissionsUpdated"}},
      {"password user letters are fixed", kExtended, "setPermission", perm(0, false, 'q', true),
       nullptr, nullptr, none},
      {"the standard user stays", kExtended, "remove", V(int32_t(0)), nullptr, nullptr, none},
      {"remove the admin password", kExtended, "remove", V(int32_t(2)), "AdminPassword", "",
       updated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "remove the admin password")
      openWith(c.server, {adminSet});
    else
      openWith(c.server);
    // The guest's letters are read from what the server has.
    if (std::string(c.what) == "guest no access")
      config().get("GuestPermissions")->setParam("skp", 10);
    const size_t before = saves();
    const Reply reply = callWith(c.method, c.args);
    ASSERT_EQ(reply.kind, Reply::kSuccess) << reply.message;
    EXPECT_TRUE(reply.result.isNull());
    EXPECT_EQ(names(), c.sent);
    if (!c.param) {
      EXPECT_EQ(saves(), before) << "nothing saved";
      continue;
    }
    ASSERT_EQ(saves(), before + 1) << "saved at once";
    if (c.value) {
      EXPECT_EQ(storedText(c.param), c.value);
    } else {
      const plat::MBuf hash = storedBytes(c.param);
      EXPECT_EQ(hash.size(), 87);
      EXPECT_TRUE(svr::TolmarAuthUtil::checkPassword("s3cret-pw", hash.size(), hash.data(), "t"));
    }
  }
}

TEST_F(Users, AnAdministratorWithoutAViewOnlyPasswordKeepsItsIndex) {
  openWith(kExtended);
  ASSERT_EQ(
      callWith("setTolmarAuthPassword", list({V(int32_t(2)), V("admin-pw"), V("admin-pw")})).kind,
      Reply::kSuccess);
  request();
  EXPECT_EQ(ztw::test::show(last("setAvailableTolmarUsers")), "[true, false]");
  // The second row is the administrator, index 2.
  EXPECT_EQ(rows(), (std::vector<std::string>{"null -", "\"Standard user (user)\" 0",
                                              "\"Administrator user (admin)\" 2", "\"Guest\" -"}));
  const V admin = principals().getList()[2];
  EXPECT_EQ(field(admin, "permissionGroup"), "\"f\"");
  EXPECT_EQ(field(admin, "canBeDeleted"), "true");
  EXPECT_EQ(callWith("hasPassword", V(int32_t(2))).result, V(true));
  EXPECT_EQ(callWith("hasPassword", V(int32_t(1))).result, V(false));

  // Removing the row's index takes the administrator's password.
  ASSERT_EQ(callWith("remove", ztw::member(admin, "index")).kind, Reply::kSuccess);
  EXPECT_EQ(storedBytes("AdminPassword").size(), 0);
  request();
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"null -", "\"Standard user (user)\" 0", "\"Guest\" -"}));
}

TEST_F(Users, AnAddThatTheServerRefusesIsTakenBackAndReported) {
  server().set("configHelper.setXML", "drop");
  openWith(kSystem);
  const std::string before = config().get("Permissions")->getValueStrAt(10).c_str();
  const Reply reply = callWith("addSystemAuthPrincipal", list({V("600"), V(false)}));
  EXPECT_EQ(reply.kind, Reply::kError);
  EXPECT_TRUE(names().empty()) << "no \"permissionsUpdated\"";
  EXPECT_EQ(config().get("Permissions")->getValueStrAt(10).c_str(), before);
  request();
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"null -", "\"daemon (daemon)\" 0", "\"Jane Doe (jane)\" 1",
                                      "\"staff\" 2", "\"Guest\" -"}));
}

TEST_F(Users, AnEditMadeMeanwhileThroughTheSettingsBridgeIsKept) {
  openWith(kSystem);
  request();
  // The advanced page's edit: daemon gone, jane full access.
  ASSERT_EQ(
      callWith("setParamValue", list({V("Permissions"), V("jane:f,%staff:v"), V(false)})).kind,
      Reply::kSuccess);
  ASSERT_EQ(callWith("setPermission", map({{"index", V(0)},
                                           {"isGuest", V(false)},
                                           {"code", V(int32_t('q'))},
                                           {"allow", V(false)}}))
                .kind,
            Reply::kSuccess);
  EXPECT_EQ(storedText("Permissions"), "jane:chklprstw!q,%staff:ls");
}

// One entry that does not read (the advanced page takes any text) must not
// cost the others: listing the rest and saving that list dropped them.
TEST_F(Users, WhilePermissionsDoesNotReadTheListAndEveryChangeAreRefused) {
  const std::string stored = "jane:d,%staff:v,daemon:s";
  const char* unreadable[] = {"jane:d,bob:-k,%staff:v,daemon:s", "jane:d,%staff:v,daemon:s1"};
  auto perm =
      map({{"index", V(0)}, {"isGuest", V(false)}, {"code", V(int32_t('q'))}, {"allow", V(true)}});
  struct Call {
    const char* method;
    V args;
  };
  const Call calls[] = {
      {"requestUsersAndPermissions", V()},
      {"addSystemAuthPrincipal", list({V("600"), V(false)})},
      {"setPermission", perm},
      {"setPermissionGroup", map({{"index", V(0)}, {"isGuest", V(false)}, {"code", V("f")}})},
      {"remove", V(int32_t(0))},
  };
  for (const char* text : unreadable) {
    SCOPED_TRACE(text);
    openWith(kSystem, {{stored, text}});
    for (const Call& c : calls) {
      SCOPED_TRACE(c.method);
      w_.clearSent();
      const Reply reply = callWith(c.method, c.args);
      EXPECT_EQ(reply.kind, Reply::kError);
      EXPECT_THAT(reply.message, ::testing::HasSubstr("Permissions cannot be read"));
      EXPECT_EQ(count("updateSystemAuthPrincipals"), 0) << "no list without the unread entries";
      EXPECT_EQ(count("permissionsUpdated"), 0);
      EXPECT_EQ(config().get("Permissions")->getValueStr().c_str(), std::string(text));
    }
    EXPECT_EQ(saves(), 0u);
  }

  // Mended on the advanced page, the list is whole again and takes changes.
  ASSERT_EQ(callWith("setParamValue",
                     list({V("Permissions"), V("jane:d,bob:k,%staff:v,daemon:s"), V(false)}))
                .kind,
            Reply::kSuccess);
  request();
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"null -", "\"daemon (daemon)\" 0", "\"Jane Doe (jane)\" 1",
                                      "\"Unknown user (bob)\" 2", "\"staff\" 3", "\"Guest\" -"}));
  ASSERT_EQ(callWith("addSystemAuthPrincipal", list({V("600"), V(false)})).kind, Reply::kSuccess);
  EXPECT_EQ(storedText("Permissions"), "42:chklprstw,daemon:s,jane:chklprstw,bob:k,%staff:ls");
}

TEST_F(Users, RefusedArgumentsGetAnErrorAndChangeNothing) {
  auto perm = [](V index, V guest, V code, V allow) {
    V::Map m;
    for (auto& [k, v] : {std::pair<const char*, V>{"index", index},
                         {"isGuest", guest},
                         {"code", code},
                         {"allow", allow}})
      if (!v.isNull()) m[V(k)] = v;
    return V(std::move(m));
  };
  const V no;
  struct Case {
    Server server;
    const char* method;
    V args;
  };
  const std::vector<Case> cases = {
      {kSystem, "setPermission", perm(V(3), V(false), V(int32_t('s')), V(true))},
      {kSystem, "setPermission", perm(V(-1), V(false), V(int32_t('s')), V(true))},
      {kSystem, "setPermission", perm(V(0), V(false), V(int32_t('a') - 1), V(true))},
      {kSystem, "setPermission", perm(V(0), V(false), V(int32_t('z') + 1), V(true))},
      {kSystem, "setPermission", perm(V(0), V(false), V(int32_t('Q')), V(true))},
      {kSystem, "setPermission", perm(V(0), V(false), V(int32_t('s') + 256), V(true))},
      {kSystem, "setPermission", perm(V(0), no, V(int32_t('s')), V(true))},
      {kSystem, "setPermission", perm(V(0), V(false), V(int32_t('s')), no)},
      {kSystem, "setPermission", perm(V(0), V(true), V(int32_t(0)), V(true))},
      {kSystem, "setPermission", perm(V(0), V(true), V("s"), V(true))},
      {kSystem, "setPermissionGroup", map({{"index", V(9)}, {"isGuest", V(false)}})},
      {kSystem, "setPermissionGroup",
       map({{"index", V(0)}, {"isGuest", V(false)}, {"code", V("s1")}})},
      {kSystem, "setPermissionGroup",
       map({{"index", V(0)}, {"isGuest", V(true)}, {"code", V("D")}})},
      {kSystem, "remove", V(int32_t(3))},
      {kSystem, "remove", V("0")},
      {kSystem, "addSystemAuthPrincipal", list({V("jane"), V(false)})},
      {kSystem, "addSystemAuthPrincipal", list({V("501"), V(false)})},
      {kSystem, "addSystemAuthPrincipal", list({V("20"), V(true)})},
      {kSystem, "addSystemAuthPrincipal", list({V("jane")})},
      {kTolmar, "hasPassword", V(int32_t(1))},
      {kTolmar, "hasPassword", V(int32_t(-1))},
      {kTolmar, "setTolmarAuthPassword", list({V(int32_t(1)), V("abcdefg"), V("abcdefg")})},
      {kTolmar, "setTolmarAuthPassword", list({V("0"), V("abcdefg"), V("abcdefg")})},
      {kTolmar, "remove", V(int32_t(1))},
      {kExtended, "remove", V(int32_t(3))},
  };
  const Server* open = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + ztw::test::show(c.args));
    if (open != &c.server) {
      openWith(c.server);
      open = &c.server;
    }
    const std::string permissions = config().get("Permissions")->getValueStr().c_str();
    const std::string guest = config().get("GuestPermissions")->getValueStr().c_str();
    w_.clearSent();
    EXPECT_EQ(callWith(c.method, c.args).kind, Reply::kError);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(config().get("Permissions")->getValueStr().c_str(), permissions);
    EXPECT_EQ(config().get("GuestPermissions")->getValueStr().c_str(), guest);
  }
  EXPECT_EQ(saves(), 0u);
}

TEST_F(Users, PasswordsAreCheckedStoredAsAHashAndNeverShownOrLogged) {
  openWith(kExtended);
  struct Case {
    const char* password;
    const char* confirmation;
    const char* refused;
  };
  const Case cases[] = {
      {"abcde", "abcde", "The password must have a minimum of 6 characters."},
      {"abcdef", "abcdeg", "Please specify the same password."},
      {"abcdef", "abcdefg", "Please specify the same password."},
      {"abcdef", "", "Please specify a password."},
      {"", "abcdef", "Please specify a password."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + "/" + c.confirmation);
    w_.clearSent();
    const Reply reply =
        callWith("setTolmarAuthPassword", list({V(int32_t(1)), V(c.password), V(c.confirmation)}));
    ASSERT_EQ(reply.kind, Reply::kSuccess) << reply.message;
    EXPECT_THAT(names(), ElementsAre("setTolmarPasswdError"));
    EXPECT_EQ(std::string(last("setTolmarPasswdError").getString().get()), c.refused);
  }
  EXPECT_EQ(saves(), 0u);

  const std::string typed = "Typed-Pw-8191";
  plat::test::LogCapture logs("*", 1000);
  w_.clearSent();
  ASSERT_EQ(
      callWith("setTolmarAuthPassword", list({V(int32_t(1)), V(typed.c_str()), V(typed.c_str())}))
          .kind,
      Reply::kSuccess);
  const plat::MBuf hash = storedBytes("ViewOnlyPassword");
  ASSERT_EQ(hash.size(), 87);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hash.data()), 3), "P2a");
  EXPECT_TRUE(svr::TolmarAuthUtil::checkPassword(typed.c_str(), hash.size(), hash.data(), "t"));
  const std::string hashHex = ztw::test::toHex({hash.data(), hash.data() + hash.size()});
  const std::string typedHex = ztw::test::toHex({typed.begin(), typed.end()});
  const std::string doc = server().savedFile(helperRecords("setXML").back().at(1));
  EXPECT_EQ(doc.find(typed), std::string::npos);
  EXPECT_EQ(doc.find(typedHex), std::string::npos);
  for (const std::string& line : logs.lines()) {
    EXPECT_EQ(line.find(typed), std::string::npos) << line;
    EXPECT_EQ(line.find(hashHex.substr(0, 40)), std::string::npos) << line;
  }
  for (const auto& sent : w_.main.sent())
    EXPECT_EQ(ztw::test::toHex(sent.bytes).find(typedHex), std::string::npos);

  // Removing every password is not saved; the answer changes at once.
  EXPECT_EQ(callWith("hasPasswords", V()).result, V(true));
  ASSERT_EQ(callWith("removePasswords", V()).kind, Reply::kSuccess);
  EXPECT_EQ(callWith("hasPasswords", V()).result, V(false));
  EXPECT_EQ(saves(), 1u);
}

// The interface's exchanges on the users-and-permissions page, for its model
// to replay. QTM_UPDATE_TRANSCRIPTS=1 writes the file anew after a deliberate
// change.
TEST_F(Users, GoldenTranscriptsOfTheInterfacesExchanges) {
  const V request;
  auto opening = [this](Server s, bool tolmarOffered) {
    return [this, s, tolmarOffered] {
      openWith(s);
      // A server that does not offer TolmarAuth by itself: no guest.
      if (!tolmarOffered) svr::SAuthentication::registerMethod("TolmarAuth", 1, false);
    };
  };
  const std::vector<suitest::Transcript> transcripts = {
      {"users: TolmarAuth with the guest, an administrator password set",
       {{"requestUsersAndPermissions", V(), {}},
        {"setTolmarAuthPassword", list({V(int32_t(2)), V("admin-pw"), V("admin-pw")}), {}},
        {"requestUsersAndPermissions", V(), {}},
        {"remove", V(int32_t(2)), {}}},
       opening(kExtended, true)},
      {"users: TolmarAuth without the guest, a refused password",
       {{"requestUsersAndPermissions", V(), {}},
        {"setTolmarAuthPassword", list({V(int32_t(0)), V("short"), V("short")}), {}},
        {"hasPasswords", V(), {}}},
       opening(kTolmar, false)},
      {"users: SystemAuth with the guest, a principal and the guest changed",
       {{"requestUsersAndPermissions", V(), {}},
        {"setPermission",
         map({{"index", V(1)},
              {"isGuest", V(false)},
              {"code", V(int32_t('q'))},
              {"allow", V(true)}}),
         {}},
        {"setPermissionGroup", map({{"index", V(0)}, {"isGuest", V(true)}, {"code", V("v")}}), {}},
        {"addSystemAuthPrincipal", list({V("600"), V(false)}), {}},
        {"requestUsersAndPermissions", V(), {}},
        {"remove", V(int32_t(0)), {}}},
       opening(kSystem, true)},
      {"users: SingleSignOn without the guest, a bad index",
       {{"requestUsersAndPermissions", V(), {}},
        {"setPermissionGroup", map({{"index", V(5)}, {"isGuest", V(false)}}), {}}},
       opening({"SingleSignOn", false}, true)},
  };
  std::string fromNative;
  const std::string json = suitest::recordTranscripts(
      *this,
      "Exchanges of the interface with the local server's users and permissions on the serverUi "
      "pair (the server offering SystemAuth and SecurityTolmarAuth, with ExtendedTolmarAuth "
      "where the name says so; its configuration libs/zitherSui/tests/data/users-config.xml with "
      "the scheme named; accounts from libs/smisc/tests/data), written by "
      "ZitherServerUsersAndPermissionsIntegrationTest.cpp (QTM_UPDATE_TRANSCRIPTS=1). Each "
      "exchange: the call message the interface sends, the reply, the calls the interface "
      "receives meanwhile (in hex of the channel value encoding) and the names of the messages "
      "the server receives.",
      transcripts, fromNative);
  svr::SAuthentication::registerMethod("TolmarAuth", 1, true);
  const std::string typed = "admin-pw";
  EXPECT_EQ(fromNative.find(ztw::test::toHex({typed.begin(), typed.end()})), std::string::npos);
  ztw::test::expectTranscriptFile(QTM_SOURCE_DIR "/testdata/server_users_transcripts.json", json);
}

}  // namespace
