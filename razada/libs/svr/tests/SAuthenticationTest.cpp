/*
 * Checks how an authentication setting such as "SystemAuth+Radius,TolmarAuth" is read: commas
 * separate alternatives, and a plus joins the steps of one alternative. The same text is turned
 * into flows, into a numbered scheme with its display texts, and into a list of security types.
 * Reading flows depends on a table of registered methods shared by the whole process, so tests
 * that need it fill it through Methods, which empties it again. The fixture fixes the language,
 * because messages and names are compared word for word.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ServerConfig.h"
#include "TestLocales.h"
#include "plat/Exception.h"
#include "rfb/SecTypeList.h"
#include "svr/SAuthentication.h"
#include "svr/SEncryption.h"

namespace {

using svr::SAuthentication;

// The method names the desktop application registers once the server reports
// its features.
const std::vector<std::pair<const char*, uint32_t>> kDesktopMethods = {
    {"SystemAuth", 1}, {"TolmarAuth", 1}, {"InteractiveSystemAuth", 2}, {"Duo", 2},
    {"Radius", 2},     {"SecurID", 2},    {"SingleSignOn", 4},
};

// Registers the methods while it lives and removes every one of them after.
class Methods {
 public:
  // Takes name and number pairs. The names are kept as bare pointers until the destructor runs, so
  // they must be literals or live at least as long.
  explicit Methods(std::vector<std::pair<const char*, uint32_t>> methods)
      : methods_(std::move(methods)) {
    for (const auto& [name, number] : methods_) SAuthentication::registerMethod(name, number, true);
  }
  ~Methods() {
    // The desktop's names are removed even when this object did not add them, because some tests
    // register "Radius" or change "TolmarAuth" by hand. Removing a name that is not there does no
    // harm.
    for (const auto& m : kDesktopMethods) SAuthentication::registerMethod(m.first, 0, false);
    for (const auto& m : methods_) SAuthentication::registerMethod(m.first, 0, false);
  }

 private:
  std::vector<std::pair<const char*, uint32_t>> methods_;
};

// "-" for an empty flow, steps as name/number joined by "+", flows by "|".
std::string describe(const qvauth::SAuthFlows& flows) {
  // No flows at all gives an empty text, while one flow without steps gives "-", so "nothing
  // allowed" and "no authentication needed" stay apart in the tables.
  std::string out;
  for (const auto& flow : flows) {
    // Testing the text instead of an index works because each flow adds at least one character,
    // the "-" if nothing else.
    if (!out.empty()) out += "|";
    if (flow.empty()) out += "-";
    for (size_t i = 0; i < flow.size(); i++) {
      if (i) out += "+";
      out += std::string(flow[i].name.c_str()) + "/" + std::to_string(flow[i].method);
    }
  }
  return out;
}

// The strict result, or "throws: " and the message.
std::string strictResult(const char* value) {
  // Turning the exception into text lets one table column hold both good results and errors.
  try {
    return describe(SAuthentication::parseFlows(value, true));
  } catch (plat::Exception& e) {
    return std::string("throws: ") + e.msg();
  }
}

class SAuthenticationTest : public ::testing::Test {
 protected:
  // Set up before the locale parameter and taken down after it, as members are built in order and
  // destroyed in reverse.
  loctest::FakeSystemLocales system_{{}, ""};
  loctest::LocaleParamScope locale_{"en_US"};
};

TEST_F(SAuthenticationTest, FlowsReadStrictlyAndLeniently) {
  // The rows fix these rules: "None" is accepted in any case but only as a whole alternative,
  // while method names must match exactly, spaces included. Empty alternatives between commas are
  // skipped, but an empty step beside a plus is an error. A strict read throws at the first
  // unknown step; a lenient one drops that alternative and keeps the rest, so
  // "+SystemAuth,TolmarAuth" leaves TolmarAuth/1.
  struct Case {
    const char* value;
    const char* strict;
    const char* lenient;
    const char* written;  // lenient result written back
  } cases[] = {
      {"SingleSignOn,SystemAuth", "SingleSignOn/4|SystemAuth/1", "SingleSignOn/4|SystemAuth/1",
       "SingleSignOn,SystemAuth"},
      {"none", "-", "-", "None"},
      {"NONE,SystemAuth+SecurID", "-|SystemAuth/1+SecurID/2", "-|SystemAuth/1+SecurID/2",
       "None,SystemAuth+SecurID"},
      {"None+SystemAuth", "throws: Unknown auth method \"None\"", "", ""},
      {"SystemAuth++Radius", "throws: Unknown auth method \"\"", "", ""},
      {"SystemAuth+", "throws: Unknown auth method \"\"", "", ""},
      {"+SystemAuth,TolmarAuth", "throws: Unknown auth method \"\"", "TolmarAuth/1", "TolmarAuth"},
      {",,SystemAuth,", "SystemAuth/1", "SystemAuth/1", "SystemAuth"},
      {"systemauth", "throws: Unknown auth method \"systemauth\"", "", ""},
      {" SystemAuth", "throws: Unknown auth method \" SystemAuth\"", "", ""},
      {"Certificate,SystemAuth", "throws: Unknown auth method \"Certificate\"", "SystemAuth/1",
       "SystemAuth"},
      {"SystemAuth+Duo,SystemAuth+Duo,None,None", "SystemAuth/1+Duo/2|SystemAuth/1+Duo/2|-|-",
       "SystemAuth/1+Duo/2|SystemAuth/1+Duo/2|-|-", "SystemAuth+Duo,SystemAuth+Duo,None,None"},
      {"InteractiveSystemAuth+Radius+SecurID", "InteractiveSystemAuth/2+Radius/2+SecurID/2",
       "InteractiveSystemAuth/2+Radius/2+SecurID/2", "InteractiveSystemAuth+Radius+SecurID"},
      {"", "", "", ""},
      {",", "", "", ""},
      {nullptr, "", "", ""},
  };
  // Must stand before the loop: without the registrations every method name in the table would be
  // unknown.
  Methods methods(kDesktopMethods);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    EXPECT_EQ(strictResult(c.value), c.strict);
    qvauth::SAuthFlows lenient = SAuthentication::parseFlows(c.value, false);
    EXPECT_EQ(describe(lenient), c.lenient);
    // Written from the parsed flows and not from the input, so dropped alternatives and spare
    // commas are gone and "none" comes back as "None".
    EXPECT_STREQ(SAuthentication::formatFlows(lenient).get(), c.written);
  }
}

TEST_F(SAuthenticationTest, AnUnregisteredMethodDropsOnlyItsAlternative) {
  // Radius is left out on purpose. One unknown step spoils the whole of "SystemAuth+Radius",
  // though SystemAuth itself is known.
  Methods methods({{"SystemAuth", 1}, {"TolmarAuth", 1}});
  EXPECT_EQ(describe(SAuthentication::parseFlows("SystemAuth+Radius,TolmarAuth", false)),
            "TolmarAuth/1");
  EXPECT_EQ(strictResult("SystemAuth+Radius,TolmarAuth"), "throws: Unknown auth method \"Radius\"");
  // The same value reads whole once the method is registered.
  SAuthentication::registerMethod("Radius", 2, true);
  // Read strictly this time, so a step that was still unknown would throw.
  EXPECT_EQ(describe(SAuthentication::parseFlows("SystemAuth+Radius,TolmarAuth", true)),
            "SystemAuth/1+Radius/2|TolmarAuth/1");
}

TEST_F(SAuthenticationTest, RegisteringCallsEveryListenerInOrderEvenWhenNothingChanged) {
  // Static because the listeners below capture nothing, and because they are not removed here:
  // registrations made after this test still call them and append to it.
  static std::vector<std::string> calls;
  calls.clear();
  SAuthentication::addMethodListener([] { calls.push_back("first"); });
  // Looks the number up during the call, which shows that the table is already changed when
  // listeners run.
  SAuthentication::addMethodListener(
      [] { calls.push_back("second:" + std::to_string(SAuthentication::methodNumber("Radius"))); });

  // Registers nothing, so it adds no calls to the record; it is here for the clean-up at the end.
  Methods methods({});
  SAuthentication::registerMethod("Radius", 2, true);
  EXPECT_EQ(SAuthentication::methodNumber("Radius"), 2u);
  // Registering a known name again replaces its number.
  SAuthentication::registerMethod("Radius", 4, true);
  EXPECT_EQ(SAuthentication::methodNumber("Radius"), 4u);
  // Zero is the answer for any name not in the table, and "radius" is not "Radius".
  EXPECT_EQ(SAuthentication::methodNumber("radius"), 0u);
  SAuthentication::registerMethod("Radius", 0, false);
  EXPECT_EQ(SAuthentication::methodNumber("Radius"), 0u);
  SAuthentication::registerMethod("NeverThere", 0, false);
  // Four registrations with two listeners give eight entries. The last pair comes from removing a
  // name that was never there, which is announced all the same.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second:2", "first", "second:4", "first",
                                             "second:0", "first", "second:0"}));
  EXPECT_EQ(SAuthentication::methodNumber(nullptr), 0u);
}

TEST_F(SAuthenticationTest, SchemesHaveTheirValuesNamesAndDescriptions) {
  // Schemes 0 to 8 have a fixed value. Scheme 9 has a name but no value of its own, so the
  // caller's text comes back. Numbers outside the range, 10 and -1, also return that text, with an
  // empty name and description.
  struct Case {
    int scheme;
    const char* value;
    const char* name;
    const char* description;
  } cases[] = {
      {0, "None", "None", "Tolmar Server is not password-protected. This is NOT recommended."},
      {1, "TolmarAuth", "Tolmar password",
       "When prompted, connecting users should enter the Tolmar password."},
      {2, "SystemAuth", "Linux password",
       "When prompted, connecting users should enter their Linux user name and password."},
      {3, "SingleSignOn,SystemAuth", "Single sign-on",
       "Connecting users should be automatically authenticated by secure network services."},
      {4, "InteractiveSystemAuth", "Interactive Linux authentication",
       "When prompted, connecting users should enter their Linux user name followed by any "
       "additional requested system credentials."},
      {5, "Certificate", "Smartcard/certificate store",
       "Connecting users should be transparently authenticated by a certificate they own, either "
       "on a smartcard or in a store on the connecting device."},
      {6, "SystemAuth+Radius", "Linux password + RADIUS authentication",
       "When prompted, connecting users should enter their Linux user name and password, then "
       "authenticate to a RADIUS server."},
      {7, "SystemAuth+Duo", "Linux password + Duo authentication",
       "When prompted, connecting users should enter their Linux user name and password, then "
       "authenticate using their Duo device."},
      {8, "SystemAuth+SecurID", "Linux password + RSA SecurID® authentication",
       "When prompted, connecting users should enter their Linux user name and password, then "
       "authenticate using their RSA SecurID® token."},
      {9, "custom value", "Custom", ""},
      {10, "custom value", "", ""},
      {-1, "custom value", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    // The second argument is a fallback: for schemes 0 to 8 it must not show up in the result.
    EXPECT_STREQ(SAuthentication::schemeValue(c.scheme, "custom value").get(), c.value);
    EXPECT_STREQ(SAuthentication::schemeDisplayName(c.scheme).get(), c.name);
    EXPECT_STREQ(SAuthentication::schemeDescription(c.scheme).get(), c.description);
  }
}

TEST_F(SAuthenticationTest, SchemeNamesInAnotherLanguageNameLinux) {
  // Overrides the fixture's en_US until the end of this test.
  loctest::LocaleParamScope locale("de_DE");
  EXPECT_STREQ(SAuthentication::schemeDisplayName(2).get(), "Linux-Kennwort");
  EXPECT_STREQ(SAuthentication::schemeDisplayName(6).get(),
               "Linux-Kennwort + RADIUS-Authentifizierung");
}

TEST_F(SAuthenticationTest, AValueIsANamedSchemeOnlyWhenItEqualsOneWhole) {
  // The whole text is compared without regard to case, but order, spaces and a trailing comma
  // count: "SystemAuth,SingleSignOn" is 9, not 3. No methods are registered in this test, so
  // recognising a scheme does not depend on the table. Null and unmatched texts give 9.
  struct Case {
    const char* value;
    int scheme;
  } cases[] = {
      {"None", 0},
      {"none", 0},
      {"TolmarAuth", 1},
      {"SYSTEMAUTH", 2},
      {"singlesignon,systemauth", 3},
      {"SystemAuth,SingleSignOn", 9},
      {"SingleSignOn, SystemAuth", 9},
      {"InteractiveSystemAuth", 4},
      {"Certificate", 5},
      {"SystemAuth+Radius", 6},
      {"SystemAuth+Duo", 7},
      {"SystemAuth+SecurID", 8},
      {"Radius+SystemAuth", 9},
      {"SystemAuth,", 9},
      {"", 9},
      {nullptr, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    EXPECT_EQ(SAuthentication::parseScheme(c.value), c.scheme);
  }
  // With derived types the authentication text alone decides, again in any case.
  svrtest::ServerConfig derived("<auto>", "AlwaysOn", "systemauth+radius");
  EXPECT_EQ(SAuthentication::getScheme(derived.config()), 6);
  // The same authentication text, but an explicit list of security types makes the configuration a
  // custom one.
  svrtest::ServerConfig listed("RA2:256+", "AlwaysOn", "SystemAuth+Radius");
  EXPECT_EQ(SAuthentication::getScheme(listed.config()), 9);
}

TEST_F(SAuthenticationTest, QuestionsAboutAValueReadItLeniently) {
  Methods methods(kDesktopMethods);
  EXPECT_TRUE(SAuthentication::allowsNone("SystemAuth,none"));
  // "None+Radius" cannot be read, so that alternative is dropped and does not count as None.
  EXPECT_FALSE(SAuthentication::allowsNone("SystemAuth,None+Radius"));
  EXPECT_FALSE(SAuthentication::allowsNone(nullptr));

  EXPECT_TRUE(SAuthentication::offersMethod("Radius", "SystemAuth+Radius", nullptr));
  EXPECT_FALSE(SAuthentication::offersMethod("radius", "SystemAuth+Radius", nullptr));
  // An alternative that cannot be read offers nothing; then the fallback counts.
  EXPECT_FALSE(SAuthentication::offersMethod("Radius", "SystemAuth+Radius+Nope", nullptr));
  // The first value is readable but has no Duo, so the answer comes from the second.
  EXPECT_TRUE(SAuthentication::offersMethod("Duo", "TolmarAuth", "SystemAuth+Duo"));
  EXPECT_FALSE(SAuthentication::offersMethod("Duo", "TolmarAuth", "SystemAuth"));

  // In both true rows a step registered under number 1 is left after a lenient read.
  // "TolmarAuth+Nope" has one too, but the unknown step drops the whole alternative.
  struct Case {
    const char* auth;
    bool userPasswd;
  } cases[] = {
      {"SystemAuth", true},
      {"InteractiveSystemAuth+TolmarAuth", true},
      {"InteractiveSystemAuth", false},
      {"None,SingleSignOn", false},
      {"TolmarAuth+Nope", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auth);
    svrtest::ServerConfig server("<auto>", "AlwaysOn", c.auth);
    EXPECT_EQ(SAuthentication::usesUserPasswd(server.config()), c.userPasswd);
  }

  // What comes back are the pieces of the input as they were written, so "none" keeps its small
  // letter. Of the readable alternatives, the one with two steps and InteractiveSystemAuth,
  // registered under number 2, are left out; the empty and unreadable ones go as well.
  std::vector<plat::String> direct = SAuthentication::directFlows(
      "none,SystemAuth,SingleSignOn,InteractiveSystemAuth,SystemAuth+Radius,,Nope,TolmarAuth,"
      "None+SystemAuth");
  std::vector<std::string> texts;
  for (const plat::String& s : direct) texts.emplace_back(s.c_str());
  EXPECT_EQ(texts, (std::vector<std::string>{"none", "SystemAuth", "SingleSignOn", "TolmarAuth"}));
  EXPECT_TRUE(SAuthentication::directFlows(nullptr).empty());
}

// Derived security types for every level against each scheme, in the types
// rfb::parseSecTypeList gives for the families of each key strength.
TEST_F(SAuthenticationTest, DerivedSecurityTypesForEveryLevelAndScheme) {
  // strength is indexed by the numbers in Level::strengths. The last row shows that case matters
  // for one name and not for another: "tolmarauth" adds no types, while "SINGLESIGNON" still gives
  // the SSO families.
  struct Scheme {
    const char* auth;
    const char* strength[3];  // the list texts of no encryption, 128+ and 256+
  } schemes[] = {
      {"None", {"RA2ne,None", "RA2:128+", "RA2:256+"}},
      {"TolmarAuth", {"RA2ne,TolmarAuth", "RA2:128+", "RA2:256+"}},
      {"SystemAuth", {"RA2ne", "RA2:128+", "RA2:256+"}},
      {"SingleSignOn,SystemAuth", {"SSOne,RA2ne", "SSO:128+,RA2:128+", "SSO:256+,RA2:256+"}},
      {"InteractiveSystemAuth", {"", "", ""}},
      {"Certificate", {"", "", ""}},
      {"SystemAuth+Radius", {"", "", ""}},
      {"SystemAuth+Duo", {"", "", ""}},
      {"SystemAuth+SecurID", {"", "", ""}},
      {"none,tolmarauth,Nope,,SINGLESIGNON",
       {"RA2ne,None,SSOne", "RA2:128+,SSO:128+", "RA2:256+,SSO:256+"}},
  };
  // The order of the strengths is the order of preference: PreferOn lists the 128+ types before
  // the unencrypted ones and PreferOff turns that round. "Strong" is not a level and gives no
  // types.
  struct Level {
    const char* value;
    std::vector<int> strengths;
  } levels[] = {
      {"AlwaysMaximum", {2}}, {"AlwaysOn", {1}},  {"PreferOn", {1, 0}},
      {"PreferOff", {0, 1}},  {"AlwaysOff", {0}}, {"Strong", {}},
  };
  Methods methods(kDesktopMethods);
  for (const Level& level : levels) {
    for (const Scheme& scheme : schemes) {
      SCOPED_TRACE(std::string(level.value) + " / " + scheme.auth);
      std::vector<uint32_t> expected;
      // Appends, so the outer order is by strength and the inner one by alternative. For PreferOn
      // with "None" that is "RA2:128+" followed by "RA2ne,None".
      for (int s : level.strengths) rfb::parseSecTypeList(scheme.strength[s], expected);

      std::vector<uint32_t> derived;
      // The same result is asked for in three ways, by level text, by level number and from a
      // whole configuration, and all three must agree in content and order.
      SAuthentication::deriveSecTypes("<auto>", level.value, scheme.auth, derived);
      EXPECT_EQ(derived, expected);

      std::vector<uint32_t> byNumber;
      SAuthentication::deriveSecTypesForLevel(svr::SEncryption::parseLevel(level.value),
                                              scheme.auth, byNumber);
      EXPECT_EQ(byNumber, expected);

      // Written "<Auto>" here and "<auto>" above: the marker is recognised in any case.
      svrtest::ServerConfig server("<Auto>", level.value, scheme.auth);
      std::vector<uint32_t> fromConfig;
      SAuthentication::getSecTypes(server.config(), fromConfig);
      EXPECT_EQ(fromConfig, expected);
    }
  }
}

TEST_F(SAuthenticationTest, DerivedSecurityTypesByNumber) {
  Methods methods(kDesktopMethods);
  // Types are not merged across alternatives. In the PreferOff row SystemAuth gives 6, 130 and
  // TolmarAuth 6, 130, 2; then each adds 13, 133, 5, 129 for the encrypted strength. A null
  // encryption level gives nothing.
  struct Case {
    const char* secTypes;
    const char* encryption;
    const char* auth;
    std::vector<uint32_t> types;
  } cases[] = {
      {"<auto>", "AlwaysOn", "SystemAuth", {13, 133, 5, 129}},
      {"<auto>", "AlwaysMaximum", "SystemAuth", {133, 129}},
      {"<auto>", "AlwaysOff", "SystemAuth", {6, 130}},
      {"<auto>", "AlwaysOff", "None", {6, 130, 1}},
      {"<AUTO>",
       "PreferOff",
       "SystemAuth,TolmarAuth",
       {6, 130, 6, 130, 2, 13, 133, 5, 129, 13, 133, 5, 129}},
      {"<auto>", "AlwaysOn", "InteractiveSystemAuth", {}},
      {"<auto>", nullptr, "SystemAuth", {}},
      // An explicit list stands as it is, whatever the other two say.
      {"RA2:256+,None", "AlwaysOff", "InteractiveSystemAuth", {133, 129, 1}},
      {"", "AlwaysOn", "SystemAuth", {}},
  };
  for (const Case& c : cases) {
    // The null level needs its own text here, as a std::string cannot be built from a null
    // pointer.
    SCOPED_TRACE(std::string(c.secTypes) + " / " + (c.encryption ? c.encryption : "(null)") +
                 " / " + c.auth);
    std::vector<uint32_t> list = {99};  // appended to, never emptied
    SAuthentication::deriveSecTypes(c.secTypes, c.encryption, c.auth, list);
    std::vector<uint32_t> expected = {99};
    expected.insert(expected.end(), c.types.begin(), c.types.end());
    EXPECT_EQ(list, expected);
  }
  std::vector<uint32_t> none;
  // Levels 7 and -1, strength 3 and a null authentication text are all out of range or absent;
  // each call must leave the list as it was and not throw.
  SAuthentication::deriveSecTypesForLevel(7, "SystemAuth", none);
  SAuthentication::deriveSecTypesForLevel(-1, "SystemAuth", none);
  SAuthentication::addSecTypesForStrength(3, "SystemAuth", none);
  SAuthentication::addSecTypesForStrength(0, nullptr, none);
  EXPECT_TRUE(none.empty());
  // A method registered under another number gives no type of its own.
  SAuthentication::registerMethod("TolmarAuth", 2, true);
  // Under number 1 this call would add 6, 130 and 2, as in the PreferOff row above. The changed
  // number does not outlast the test, because methods removes the name when it is destroyed.
  SAuthentication::addSecTypesForStrength(0, "TolmarAuth", none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
