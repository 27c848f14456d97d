#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hosted/Bed.h"
#include "hosted/PeerUser.h"

namespace hosted {
namespace {

BedPtr str(const char* s) { return BedPtr(new BedString(s)); }

// An attribute map: its type, then the given members.
BedPtr attribute(const char* type, std::function<void(BedMap&)> fill = nullptr) {
  auto* m = new BedMap;
  BedPtr p(m);
  m->setString("/type", type);
  if (fill) fill(*m);
  return p;
}

BedPtr userData(const char* name, const char* email, bool anonymous = false,
                const char* display = nullptr) {
  return attribute("connection-broker/common/user-data", [=](BedMap& m) {
    if (display) m.setString("cnn/principal-display-name", display);
    if (anonymous) m.setBool("cnn/user-anonymous", true);
    if (email) m.setString("cnn/user-email", email);
    if (name) m.setString("cnn/user-name", name);
  });
}

BedPtr conditions(std::vector<const char*> list, bool present = true) {
  return attribute("security/principal/conditions", [=](BedMap& m) {
    if (!present) return;
    auto* seq = new BedSeq;
    BedPtr p(seq);
    for (const char* c : list) seq->append(str(c));
    m.set("scy/conditions", p);
  });
}

BedMap action(std::vector<BedPtr> attributes) {
  BedMap m;
  auto* seq = new BedSeq;
  BedPtr p(seq);
  for (auto& a : attributes) seq->append(a);
  m.set("any/attributes", p);
  return m;
}

const char* text(const plat::String& s) { return s ? s.get() : "(null)"; }

TEST(PeerUserTest, AttributesTable) {
  struct Case {
    const char* name;
    std::vector<BedPtr> attributes;
    const char* display;  // or the error
    std::set<std::string> conditions;
    bool fails = false;
  };
  const std::vector<Case> cases = {
      {"name and e-mail",
       {userData("Ann Lee", "ann@example.com")},
       "Ann Lee <ann@example.com>",
       {}},
      {"e-mail only", {userData(nullptr, "ann@example.com")}, "ann@example.com", {}},
      {"name only", {userData("Ann Lee", nullptr)}, "Ann Lee", {}},
      {"neither", {userData(nullptr, nullptr)}, "(null)", {}},
      {"anonymous with a name", {userData("Ann Lee", "a@b", true)}, "an anonymous user", {}},
      {"conditions only", {conditions({"passjoin"})}, "No user data", {}, true},
      {"no attributes at all", {}, "No user data", {}, true},
      {"conditions without their key", {userData("Bo", nullptr), conditions({}, false)}, "Bo", {}},
      {"conditions sorted, other types ignored",
       {attribute("some/other/type"), conditions({"zeta", "passjoin", "alpha"}),
        userData("Bo", nullptr)},
       "Bo",
       {"alpha", "passjoin", "zeta"}},
      {"a later user-data map overwrites",
       {userData("First", "first@example.com", false, "First's Mac"),
        userData(nullptr, "second@x")},
       "second@x",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BedMap a = action(c.attributes);
    if (c.fails) {
      try {
        PeerUser u(a);
        ADD_FAILURE() << "no error";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.msg(), c.display);
      }
      continue;
    }
    PeerUser u(a);
    EXPECT_STREQ(text(u.displayText), c.display);
    EXPECT_EQ(u.conditions, c.conditions);
  }
}

TEST(PeerUserTest, FieldsOfTheUserDataAndCopies) {
  BedMap a =
      action({userData("Ann", "ann@example.com", false, "Ann's Mac"), conditions({"passjoin"})});
  PeerUser u(a);
  EXPECT_FALSE(u.anonymous);
  EXPECT_STREQ(text(u.userName), "Ann");
  EXPECT_STREQ(text(u.email), "ann@example.com");
  EXPECT_STREQ(text(u.principalDisplayName), "Ann's Mac");
  EXPECT_TRUE(u.conditions.count(PeerUser::kPassjoinCondition));
  PeerUser copy;
  copy = u;
  EXPECT_STREQ(text(copy.displayText), "Ann <ann@example.com>");
  EXPECT_EQ(copy.conditions, u.conditions);
  // A later map without a display name clears the earlier one.
  BedMap b = action({userData("Ann", nullptr, false, "Mac"), userData("Ann", nullptr)});
  EXPECT_FALSE(PeerUser(b).principalDisplayName);
}

TEST(PeerUserTest, MissingAttributesAndWrongTypes) {
  BedMap none;
  try {
    PeerUser u(none);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "BED key 'any/attributes' not found");
  }
  BedMap wrong = action({attribute("connection-broker/common/user-data",
                                   [](BedMap& m) { m.setString("cnn/user-anonymous", "yes"); })});
  EXPECT_THROW(PeerUser{wrong}, BedBadType);
  BedMap notSeq;
  notSeq.setString("any/attributes", "x");
  EXPECT_THROW(PeerUser{notSeq}, BedBadType);
}

}  // namespace
}  // namespace hosted
