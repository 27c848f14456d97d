#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "TestLocales.h"
#include "plat/Exception.h"
#include "sysauth/SecurityPrincipal.h"

namespace {

using qvauth::Permissions;
using sysauth::SecurityPrincipal;
using sysauth::SecurityPrincipalList;

// Names from a table; "boom" throws; every question is counted.
class TableResolver : public SecurityPrincipal::NameResolver {
 public:
  std::map<std::string, std::string> names;
  int asked = 0;

  plat::String displayName(const char* name, bool group) override {
    asked++;
    if (std::string(name) == "boom") throw plat::Exception("resolver failed");
    auto it = names.find(std::string(group ? "%" : "") + name);
    return it == names.end() ? plat::String() : plat::String(it->second.c_str());
  }
  plat::String canonicalName(const char* name, bool group) override { return plat::String(name); }
};

class SecurityPrincipalTest : public ::testing::Test {
 protected:
  void TearDown() override { SecurityPrincipal::setResolver(nullptr); }

  loctest::FakeSystemLocales system_{{}, ""};
  loctest::LocaleParamScope locale_{"en_US"};
};

std::string written(const SecurityPrincipal& p) {
  plat::DString out;
  p.write(out);
  return out.get() ? out.get() : "";
}

TEST_F(SecurityPrincipalTest, OneEntryReadAndWrittenBack) {
  const std::string d = Permissions("d").toString();
  struct Case {
    const char* text;
    const char* name;
    bool group;
    const char* permissions;
    std::string written;
    const char* shown;
  } cases[] = {
      {"%staff:d", "staff", true, "d", "%staff:" + d, "staff"},
      {"alice", "alice", false, "", "alice:", "alice"},
      {"alice:", "alice", false, "", "alice:", "alice"},
      {"*:f", "*", false, "f", "*:" + std::string(Permissions("f").toString()), "All users"},
      {"%*:v", "*", true, "v", "%*:s", "*"},
      {"501:sk!p", "501", false, "sk!p", "501:ks!p", "501"},
      {":v", "", false, "v", ":s", ""},
      {"%", "", true, "", "%:", ""},
      {"", "", false, "", ":", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SecurityPrincipal p;
    EXPECT_TRUE(p.parse(c.text));
    EXPECT_STREQ(p.name(), c.name);
    EXPECT_EQ(p.isGroup(), c.group);
    EXPECT_TRUE(p.permissions() == Permissions(c.permissions));
    EXPECT_EQ(written(p), c.written);
    EXPECT_STREQ(p.getDisplayName().get(), c.shown);
  }
}

TEST_F(SecurityPrincipalTest, AnInvalidPermissionTextThrowsTheClassError) {
  for (const char* text : {"bob:S", "bob:s k", "%staff:1", "a:b:c"}) {
    SecurityPrincipal p;
    try {
      p.parse(text);
      ADD_FAILURE() << text;
    } catch (const Permissions::ParseException& e) {
      EXPECT_EQ(std::string(e.msg()).rfind("Invalid permissions string: ", 0), 0u) << e.msg();
    }
  }
}

TEST_F(SecurityPrincipalTest, TheAllUsersNameTakesItsOwnDisplayName) {
  SecurityPrincipal all("*", Permissions("f"), false, "whatever");
  EXPECT_STREQ(all.getDisplayName().get(), "All users");
  SecurityPrincipal group("*", Permissions("f"), true, nullptr);
  EXPECT_STREQ(group.getDisplayName().get(), "*");
  SecurityPrincipal named("jane", Permissions("d"), false, "Jane Doe (jane)");
  EXPECT_STREQ(named.getDisplayName().get(), "Jane Doe (jane)");
}

TEST_F(SecurityPrincipalTest, ListsSortUsersFirstByDisplayNameWithCaseFolded) {
  struct Case {
    const char* value;
    const char* sorted;
  } cases[] = {
      {"%admin:f,alice:d,Bob:v", "alice:ckps,Bob:s,%admin:ckpqs"},
      {"zed:v,*:f,bob:v", "*:ckpqs,bob:s,zed:s"},
      {"%Zeta:v,%alpha:v,carol:v,%Beta:v,Alice:v", "Alice:s,carol:s,%alpha:s,%Beta:s,%Zeta:s"},
      {",,alice:v,,", "alice:s"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SecurityPrincipalList list;
    list.parse(c.value);
    EXPECT_STREQ(list.toString().get(), c.sorted);
    // Reading the written value gives it back.
    SecurityPrincipalList again;
    again.parse(list.toString().get());
    EXPECT_STREQ(again.toString().get(), c.sorted);
  }
}

TEST_F(SecurityPrincipalTest, InsertReturnsThePlaceAndEqualNamesGoAfter) {
  SecurityPrincipalList list;
  list.parse("bob:v,%staff:d");
  EXPECT_EQ(
      list.insert(std::make_unique<SecurityPrincipal>("BOB", Permissions("f"), false, nullptr)), 1);
  EXPECT_EQ(
      list.insert(std::make_unique<SecurityPrincipal>("adm", Permissions("f"), true, nullptr)), 2);
  EXPECT_EQ(
      list.insert(std::make_unique<SecurityPrincipal>("zoe", Permissions("v"), false, nullptr)), 2);
  EXPECT_EQ(list.insert(std::make_unique<SecurityPrincipal>("zz", Permissions("v"), true, nullptr)),
            5);
  EXPECT_STREQ(list.toString().get(), "bob:s,BOB:ckpqs,zoe:s,%adm:ckpqs,%staff:ckps,%zz:s");
}

TEST_F(SecurityPrincipalTest, AnInvalidEntryStopsReadingAndKeepsWhatCameBefore) {
  SecurityPrincipalList list;
  list.parse("old:v");
  EXPECT_THROW(list.parse("carol:v,bob:#,alice:v"), Permissions::ParseException);
  EXPECT_STREQ(list.toString().get(), "carol:s");
}

TEST_F(SecurityPrincipalTest, FindMatchesNameAndKindExactly) {
  SecurityPrincipalList list;
  list.parse("staff:v,%staff:d,Alice:v");
  EXPECT_EQ(list.find("staff", false), 1);
  EXPECT_EQ(list.find("staff", true), 2);
  EXPECT_EQ(list.find("alice", false), -1);
  EXPECT_EQ(list.find("Alice", true), -1);
  EXPECT_EQ(list.find(nullptr, false), -1);
  EXPECT_STREQ(list.at(0).name(), "Alice");
  list.remove(0);
  EXPECT_EQ(list.find("staff", false), 0);
  EXPECT_EQ(list.size(), 2);
  list.clear();
  EXPECT_EQ(list.size(), 0);
}

TEST_F(SecurityPrincipalTest, KeepStandardGroupsKeepsOnlyExactPresets) {
  SecurityPrincipalList list;
  list.parse("a:f,b:sk,c:d,d:d!q,e:s,%f:v,%g:,h:ckpqs");
  list.keepStandardGroups();
  // "s" is the view-only set and "ckpqs" the full one, however written.
  EXPECT_STREQ(list.toString().get(), "a:ckpqs,c:ckps,e:s,h:ckpqs,%f:s");
}

TEST_F(SecurityPrincipalTest, TheResolverNamesAndSortsAndIsAskedOnce) {
  TableResolver resolver;
  resolver.names = {
      {"u1", "Zoe Zed (u1)"}, {"u2", "Aaron Abel (u2)"}, {"%20", "20 (=staff)"}, {"quiet", ""}};
  SecurityPrincipal::setResolver(&resolver);
  SecurityPrincipalList list;
  list.parse("u1:v,%20:v,u2:v,quiet:v");
  EXPECT_STREQ(list.toString().get(), "u2:s,quiet:s,u1:s,%20:s");
  int asked = resolver.asked;
  EXPECT_STREQ(list.at(0).getDisplayName().get(), "Aaron Abel (u2)");
  // An empty answer is kept too; the name shows instead.
  EXPECT_STREQ(list.at(1).getDisplayName().get(), "quiet");
  EXPECT_STREQ(list.at(3).getDisplayName().get(), "20 (=staff)");
  EXPECT_EQ(resolver.asked, asked);
}

TEST_F(SecurityPrincipalTest, AResolverThatThrowsLeavesThePlainNameAndIsAskedAgain) {
  TableResolver resolver;
  SecurityPrincipal::setResolver(&resolver);
  SecurityPrincipal p;
  p.parse("boom:v");
  EXPECT_STREQ(p.getDisplayName().get(), "boom");
  EXPECT_STREQ(p.getDisplayName().get(), "boom");
  EXPECT_EQ(resolver.asked, 2);
}

TEST_F(SecurityPrincipalTest, AResolverWithdrawsItselfWhenItGoes) {
  {
    TableResolver resolver;
    SecurityPrincipal::setResolver(&resolver);
    EXPECT_EQ(SecurityPrincipal::resolver(), &resolver);
  }
  EXPECT_EQ(SecurityPrincipal::resolver(), nullptr);
  SecurityPrincipal p("u1", Permissions("v"), false, nullptr);
  EXPECT_STREQ(p.getDisplayName().get(), "u1");
}

}  // namespace
