// The device list's filters: what "filterServers" sets, which records pass,
// and the filter records every browser is handed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entVwr/ZitherServerRecFilters.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace {

using entVwr::ZitherServerRecFilters;
using V = ztw::DataTypesVariant;
using Pairs = std::vector<std::pair<int32_t, std::vector<const char*>>>;

// Builds the variant shape that set() reads: a list of two-item lists, each an int32 kind followed
// by a list of texts. {{2, {"A"}}} becomes [[2, ["A"]]], and a nullptr text becomes a null
// variant, so a null can sit among the values.
V pairs(const Pairs& in) {
  V::List out;
  for (const auto& [kind, texts] : in) {
    V::List values;
    for (const char* t : texts) values.push_back(t ? V(t) : V());
    out.push_back(V(V::List{V(kind), V(std::move(values))}));
  }
  return V(std::move(out));
}

// A filter record as "status/os/version/name", "-" for null.
std::string show(const ab::ServerRecFilter& f) {
  auto t = [](const plat::String& s) { return s.isNull() ? std::string("-") : s.c_str(); };
  return std::to_string(f.status) + "/" + t(f.os) + "/" + t(f.serverVersion) + "/" + t(f.name);
}

// Keeps the order of filterRecords(), so the tests that compare its result pin the order of the
// combinations as well as their content.
std::vector<std::string> records(const ZitherServerRecFilters& f) {
  std::vector<std::string> out;
  for (const ab::ServerRecFilter& r : f.filterRecords()) out.push_back(show(r));
  return out;
}

// Kind 0 is the name, 1 the status, 2 the OS and 3 the server version. Status is 2 for "online", 1
// for other or null text and 0 when no status was given, but the records number it differently: 0
// online, 1 not online, 2 either. The last case gives two names x one status x one OS x two
// versions = 4 records, with the version changing fastest whatever order the kinds came in.
TEST(ZitherServerRecFilters, SetKeepsTheStatusAndValuesAndBuildsEveryCombination) {
  struct Case {
    const char* what;
    Pairs set;
    uint32_t status;
    bool empty;
    std::vector<std::string> records;
  } cases[] = {
      {"nothing", {}, 0, true, {}},
      {"the page's four empty kinds", {{0, {}}, {1, {}}, {2, {}}, {3, {}}}, 0, true, {}},
      {"online", {{1, {"online"}}}, 2, false, {"0/-/-/-"}},
      {"any other status text", {{1, {"offline"}}}, 1, false, {"1/-/-/-"}},
      {"a null status text", {{1, {nullptr}}}, 1, false, {"1/-/-/-"}},
      {"only the first status text counts", {{1, {"x", "online"}}}, 1, false, {"1/-/-/-"}},
      {"two names", {{0, {"lab", "OFFICE"}}}, 0, false, {"2/-/-/lab", "2/-/-/OFFICE"}},
      {"OS and versions",
       {{2, {"A", "B"}}, {3, {"1", "2"}}},
       0,
       false,
       {"2/A/1/-", "2/A/2/-", "2/B/1/-", "2/B/2/-"}},
      {"duplicates stay", {{2, {"A", "A"}}}, 0, false, {"2/A/-/-", "2/A/-/-"}},
      {"a kind given twice adds up", {{3, {"1"}}, {3, {"2"}}}, 0, false, {"2/-/1/-", "2/-/2/-"}},
      {"names by status by OS by version",
       {{3, {"v1", "v2"}}, {2, {"mac"}}, {1, {"online"}}, {0, {"n1", "n2"}}},
       2,
       false,
       {"0/mac/v1/n1", "0/mac/v2/n1", "0/mac/v1/n2", "0/mac/v2/n2"}},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so no values carry over from the case before.
    ZitherServerRecFilters f;
    f.set(pairs(c.set));
    EXPECT_EQ(f.status(), c.status) << c.what;
    EXPECT_EQ(f.isEmpty(), c.empty) << c.what;
    EXPECT_EQ(records(f), c.records) << c.what;
  }
}

// set() is all or nothing: it throws on a wrong shape and leaves the earlier filters in force.
TEST(ZitherServerRecFilters, AValueOfAnotherShapeKeepsTheFiltersItHad) {
  ZitherServerRecFilters f;
  f.set(pairs({{2, {"A"}}, {1, {"online"}}}));
  // Wrong at each depth in turn: the outer value, a pair that is no list or is too short, an int64
  // kind, values that are not a list, and values that are not text. A null counts as a value only
  // for the status.
  const V bad[] = {
      V(),
      V("text"),
      V(V::List{V(int32_t(2))}),
      V(V::List{V(V::List{V(int32_t(2))})}),
      V(V::List{V(V::List{V(int64_t(2)), V(V::List{})})}),
      V(V::List{V(V::List{V(int32_t(2)), V("A")})}),
      V(V::List{V(V::List{V(int32_t(2)), V(V::List{V(int32_t(1))})})}),
      V(V::List{V(V::List{V(int32_t(0)), V(V::List{V()})})}),
      V(V::List{V(V::List{V(int32_t(1)), V(V::List{V(true)})})}),
      // A good pair before a bad one changes nothing either.
      V(V::List{pairs({{0, {"n"}}}).getList()[0], V()}),
  };
  // The same object takes each bad value in turn, so a partial change left by one would also show
  // in the checks that follow.
  for (const V& b : bad) {
    EXPECT_THROW(f.set(b), plat::Exception);
    EXPECT_EQ(records(f), (std::vector<std::string>{"0/A/-/-"}));
    EXPECT_EQ(f.status(), 2u);
  }
}

// A null argument leaves its property out altogether, which lets the cases tell a missing value
// from one that does not match.
vwr::ServerRec computer(const char* name, const char* status = nullptr, const char* os = nullptr,
                        const char* version = nullptr) {
  vwr::ServerRec r;
  if (name) r.setField("FriendlyName", name);
  if (status) r.props[plat::String("OnlineStatus")] = plat::String(status);
  if (os) r.props[plat::String("OsName")] = plat::String(os);
  if (version) r.props[plat::String("ServerVersion")] = plat::String(version);
  return r;
}

// Values of one kind are alternatives, while the kinds must all hold. A name matches as a part of
// the text without regard to case, so "OFFICE" finds "Office-Mac" and an empty name finds any. OS
// and version must be equal as whole texts: "7.1" does not pass "7.10". A status of "2" counts as
// online and "1" as offline; a record without one passes neither filter.
TEST(ZitherServerRecFilters, PassTestsStatusNameOsAndVersion) {
  struct Case {
    Pairs set;
    vwr::ServerRec record;
    bool passes;
  } cases[] = {
      {{}, computer(nullptr, "junk"), true},
      {{{1, {"online"}}}, computer("a", "2"), true},
      {{{1, {"online"}}}, computer("a", "1"), false},
      {{{1, {"online"}}}, computer("a"), false},
      {{{1, {"offline"}}}, computer("a", "1"), true},
      {{{1, {"offline"}}}, computer("a", "2"), false},
      {{{1, {"offline"}}}, computer("a"), false},
      // Not a number: as if missing, never an error that ends the listing.
      {{{1, {"online"}}}, computer("a", "two"), false},
      {{{1, {"offline"}}}, computer("a", "1x"), false},
      {{{0, {"lab", "OFFICE"}}}, computer("Office-Mac"), true},
      {{{0, {"lab", "OFFICE"}}}, computer("Lab 3"), true},
      {{{0, {"lab", "OFFICE"}}}, computer("Kiosk"), false},
      {{{0, {"lab"}}}, computer(nullptr), false},
      {{{0, {""}}}, computer("anything"), true},
      {{{2, {"macOS"}}}, computer("a", nullptr, "macOS"), true},
      {{{2, {"macOS"}}}, computer("a", nullptr, "MACOS"), false},
      {{{2, {"macOS"}}}, computer("a"), false},
      {{{3, {"7.1", "7.2"}}}, computer("a", nullptr, nullptr, "7.2"), true},
      {{{3, {"7.1"}}}, computer("a", nullptr, nullptr, "7.10"), false},
      {{{0, {"a"}}, {2, {"X"}}, {3, {"1"}}}, computer("a", nullptr, "X", "1"), true},
      {{{0, {"a"}}, {2, {"X"}}, {3, {"1"}}}, computer("a", nullptr, "X", "2"), false},
      {{{0, {"b"}}, {2, {"X"}}, {3, {"1"}}}, computer("a", nullptr, "X", "1"), false},
  };
  for (const Case& c : cases) {
    ZitherServerRecFilters f;
    f.set(pairs(c.set));
    EXPECT_EQ(f.pass(c.record), c.passes)
        << c.record.displayName().c_str() << " " << records(f).size();
  }
}

}  // namespace
