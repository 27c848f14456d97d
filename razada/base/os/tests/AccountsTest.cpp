#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/Accounts.h"
#include "plat/Exception.h"

namespace {

TEST(Accounts, LooksUpTheSuperUserByIdAndName) {
  os::Passwd byId;
  os::getPasswd(byId, false, nullptr, 0);
  EXPECT_TRUE(byId.found);
  EXPECT_STREQ(byId.pw.pw_name, "root");
  EXPECT_EQ(byId.pw.pw_uid, 0u);

  os::Passwd byName;
  os::getPasswd(byName, true, "root", 12345);
  EXPECT_TRUE(byName.found);
  EXPECT_EQ(byName.pw.pw_uid, 0u);
  EXPECT_NE(byName.pw.pw_dir, nullptr);
}

TEST(Accounts, MissingAccountsAndNullNamesSayWhy) {
  os::Passwd rec;
  try {
    os::getPasswd(rec, true, "no-such-user-qtm", 0);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_TRUE(std::strstr(e.msg(), "getpwnam(no-such-user-qtm): account not found")) << e.msg();
    EXPECT_FALSE(rec.found);
  }
  try {
    os::getPasswd(rec, false, nullptr, 3999999);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_TRUE(std::strstr(e.msg(), "getpwuid(3999999): account not found")) << e.msg();
  }
  try {
    os::getPasswd(rec, true, nullptr, 0);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_TRUE(std::strstr(e.msg(), "getpwnam(<null>): null name")) << e.msg();
  }
}

TEST(Accounts, UserNames) {
  EXPECT_STREQ(os::userNameOf(0, "x").get(), "root");
  EXPECT_STREQ(os::userNameOf(3999999, "fallback").get(), "fallback");
  plat::String me = os::getUserName(true);
  os::Passwd rec;
  os::getPasswd(rec, false, nullptr, geteuid());
  EXPECT_STREQ(me.get(), rec.pw.pw_name);
}

TEST(Accounts, GroupsByNameOrNumber) {
  os::Group g;
  os::getGroup(g, "root", 99);
  EXPECT_EQ(g.gr.gr_gid, 0u);

  bool wasNumber = true;
  os::Group byName;
  EXPECT_TRUE(os::getGroupByNameOrId(byName, "root", wasNumber));
  EXPECT_FALSE(wasNumber);

  os::Group byId;
  EXPECT_TRUE(os::getGroupByNameOrId(byId, "0", wasNumber));
  EXPECT_TRUE(wasNumber);
  EXPECT_STREQ(byId.gr.gr_name, "root");

  os::Group none;
  EXPECT_FALSE(os::getGroupByNameOrId(none, "3999999", wasNumber));
  EXPECT_TRUE(wasNumber);
  EXPECT_FALSE(os::getGroupByNameOrId(none, "no-such-group-qtm", wasNumber));
  EXPECT_FALSE(wasNumber);

  try {
    os::getGroup(none, "no-such-group-qtm", 0);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_TRUE(std::strstr(e.msg(), "getgrnam")) << e.msg();
  }
}

TEST(Accounts, UsersByNameOrNumber) {
  struct Case {
    const char* text;
    bool found;
    bool wasNumber;
  } cases[] = {
      {"root", true, false},    {"0", true, true},
      {"3999999", false, true}, {"no-such-user-qtm", false, false},
      {"0 ", false, false},     {"", false, false},
      {"-0", false, false},     {"99999999999", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    os::Passwd rec;
    bool wasNumber = !c.wasNumber;
    EXPECT_EQ(os::getPasswdByNameOrId(rec, c.text, wasNumber), c.found);
    EXPECT_EQ(wasNumber, c.wasNumber);
    if (c.found) EXPECT_STREQ(rec.pw.pw_name, "root");
  }
}

TEST(Accounts, MembershipThroughPrimaryGroupMemberListAndDatabase) {
  os::Passwd root;
  os::getPasswd(root, true, "root", 0);
  os::Group rootGroup;
  os::getGroup(rootGroup, "root", 0);
  EXPECT_TRUE(os::isUserInGroupSimple(root, rootGroup));
  EXPECT_TRUE(os::isUserInGroup(root, rootGroup));

  // A group root is not in on a stock system.
  os::Group other;
  bool wasNumber;
  if (!os::getGroupByNameOrId(other, "nogroup", wasNumber)) GTEST_SKIP() << "no nogroup";
  bool listed = false;
  for (char** m = other.gr.gr_mem; *m; ++m) listed |= std::strcmp(*m, "root") == 0;
  if (listed) GTEST_SKIP() << "root is listed in nogroup here";
  EXPECT_FALSE(os::isUserInGroupSimple(root, other));
  EXPECT_FALSE(os::isUserInGroup(root, other));

  // A user listed as a member counts; the record is built by hand.
  char name[] = "root";
  char* members[] = {name, nullptr};
  os::Group listing;
  listing.gr = other.gr;
  listing.gr.gr_mem = members;
  listing.found = true;
  EXPECT_TRUE(os::isUserInGroupSimple(root, listing));
}

}  // namespace
