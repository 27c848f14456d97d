/*
 * Covers the core of plat::Configuration: looking up parameters by name, searching child
 * configurations, parsing single settings, rewriting them through aliases, and owning parameters.
 * A setting first goes to the configuration's own list, newest parameter first, and then to its
 * children; an alias turns it into settings for other names, which are looked up in turn. Most
 * tests build small trees on the stack, where parameters enter the list of the configuration
 * passed to their constructor. That configuration must therefore be declared before them, so that
 * it is destroyed after them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace {

using plat::AliasResult;
using plat::BoolParameter;
using plat::ConfigIterator;
using plat::ConfigParameter;
using plat::Configuration;
using plat::EnumParameter;
using plat::IntParameter;
using plat::ParameterAlias;
using plat::StringParameter;
using ::testing::ElementsAre;

// Puts the owning configuration's name before each parameter, as in "A.z", so the expected lists
// show both the order and the level a parameter was found on.
std::vector<std::string> walk(const Configuration& cfg, bool recurse) {
  std::vector<std::string> names;
  for (ConfigIterator it(&cfg, recurse); it; it.next())
    names.push_back(std::string(it->configuration()->getName()) + "." + it->getName());
  return names;
}

TEST(Configuration, NamesMatchInAnyAsciiCase) {
  Configuration cfg("T");
  StringParameter p("LogDir", "dir", "", false, &cfg);
  EXPECT_EQ(cfg.find("logdir"), &p);
  EXPECT_EQ(cfg.find("LOGDIR"), &p);
  // A mere prefix of a name does not match.
  EXPECT_EQ(cfg.find("LogDi"), nullptr);
  EXPECT_TRUE(cfg.set("LOGdir", "/tmp", 10));
  EXPECT_STREQ(p.get(), "/tmp");
}

// Duplicate names are allowed in one configuration. The newer parameter hides the older for
// lookups and settings, but the older object keeps its own value.
TEST(Configuration, NewestOfTwoSameNamesWins) {
  Configuration cfg("T");
  IntParameter older("Size", "size", 1, false, &cfg);
  IntParameter newer("Size", "size", 2, false, &cfg);
  EXPECT_EQ(cfg.find("size"), &newer);
  EXPECT_TRUE(cfg.set("Size", "5", 10));
  EXPECT_EQ(newer.getInt(), 5);
  EXPECT_EQ(older.getInt(), 1);
}

TEST(Configuration, ChildrenAreSearchedAfterTheOwnList) {
  Configuration parent("P");
  Configuration child("C");
  Configuration grandchild("G");
  parent.addChild(&child);
  child.addChild(&grandchild);
  IntParameter childOnly("Depth", "depth", 0, false, &child);
  IntParameter deep("Deep", "deep", 0, false, &grandchild);
  IntParameter mine("Shared", "shared", 0, false, &parent);
  IntParameter theirs("Shared", "shared", 0, false, &child);

  EXPECT_TRUE(parent.set("depth", "3", 10));
  EXPECT_EQ(childOnly.getInt(), 3);
  EXPECT_TRUE(parent.set("Deep", "4", 10));
  EXPECT_EQ(deep.getInt(), 4);
  // The parent's own parameter takes the setting and the search ends there, so the child's Shared
  // stays 0.
  EXPECT_TRUE(parent.set("Shared", "5", 10));
  EXPECT_EQ(mine.getInt(), 5);
  EXPECT_EQ(theirs.getInt(), 0);
  // With false only the own list is searched; Deep sits two levels down and is found only by
  // recursing.
  EXPECT_EQ(parent.find("deep", false), nullptr);
  EXPECT_EQ(parent.find("deep", true), &deep);
  EXPECT_FALSE(parent.set("Nothing", "1", 10));
}

TEST(Configuration, ChildRefusalFallsThroughToTheNextChild) {
  Configuration parent("P");
  Configuration a("A");
  Configuration b("B");
  parent.addChild(&a);
  parent.addChild(&b);
  // This range ends at 5, so 50 is refused and the search moves on to the second child, whose
  // range ends at 500. A refusal does not end the search while another child may accept the value.
  IntParameter small("N", "n", 0, false, &a, 0, 5);
  IntParameter big("N", "n", 0, false, &b, 0, 500);
  EXPECT_TRUE(parent.set("N", "50", 10));
  EXPECT_EQ(small.getInt(), 0);
  EXPECT_EQ(big.getInt(), 50);
}

TEST(Configuration, AddChildListsOnce) {
  Configuration parent("P");
  Configuration child("C");
  parent.addChild(&child);
  // Adding the same child again changes nothing, so a single call with false is enough to remove
  // it.
  parent.addChild(&child);
  EXPECT_EQ(parent.children().size(), 1u);
  parent.addChild(&child, false);
  EXPECT_TRUE(parent.children().empty());
}

TEST(Configuration, IteratorIsBreadthFirst) {
  Configuration root("R");
  Configuration a("A");
  Configuration b("B");
  Configuration a1("A1");
  root.addChild(&a);
  root.addChild(&b);
  a.addChild(&a1);
  IntParameter r1("r1", "x", 0, false, &root);
  IntParameter r2("r2", "x", 0, false, &root);
  IntParameter x("x", "x", 0, false, &a1);
  IntParameter y("y", "x", 0, false, &b);
  IntParameter z("z", "x", 0, false, &a);
  // Both children of the root come before the grandchild: A.z and B.y precede A1.x although A1
  // belongs to A. Within one configuration the newest parameter is first, hence r2 before r1.
  EXPECT_THAT(walk(root, true), ElementsAre("R.r2", "R.r1", "A.z", "B.y", "A1.x"));
  EXPECT_THAT(walk(root, false), ElementsAre("R.r2", "R.r1"));
  Configuration empty("E");
  EXPECT_TRUE(walk(empty, true).empty());
}

TEST(Configuration, TypedGetters) {
  Configuration cfg("T");
  const char* const names[] = {"a", "b", nullptr};
  EnumParameter e("Mode", "mode", "b", names, false, &cfg);
  IntParameter i("Count", "count", 3, false, &cfg);
  BoolParameter b("On", "on", true, false, &cfg);

  // An enum parameter counts as an integer parameter as well, so both getters return the same
  // object.
  EXPECT_EQ(cfg.getIntParam("mode"), &e);
  EXPECT_EQ(cfg.getEnumParam("Mode"), &e);
  EXPECT_EQ(cfg.getBoolParam("on"), &b);
  // A parameter of the wrong type is a programming error and raises AssertionFail, while an
  // unknown name raises an Exception that names it. FAIL ends the test if the getter returns
  // normally.
  try {
    cfg.getBoolParam("Count");
    FAIL();
  } catch (const plat::AssertionFail& f) {
    EXPECT_STREQ(f.expr(), "p");
  }
  try {
    cfg.get("Missing");
    FAIL();
  } catch (const plat::Exception& ex) {
    EXPECT_STREQ(ex.msg(), "Parameter Missing not found");
  }
  EXPECT_THROW(cfg.getStringParam("Count"), plat::AssertionFail);
  EXPECT_THROW(cfg.getS64Param("Count"), plat::AssertionFail);
  EXPECT_THROW(cfg.getBinaryParam("Count"), plat::AssertionFail);
  EXPECT_TRUE(cfg.getBool("On", false));
  EXPECT_TRUE(cfg.getBool("Count", true));
  EXPECT_FALSE(cfg.getBool("Missing", false));
}

TEST(Configuration, SetFromArgForms) {
  Configuration cfg("T");
  BoolParameter b("Name", "name", false, false, &cfg);
  StringParameter s("Text", "text", "x", false, &cfg);
  struct Case {
    const char* arg;
    bool ok;
  } forms[] = {{"-Name", true},    {"--Name", true}, {"-Name=1", true},
               {"--Name=1", true}, {"Name=1", true}, {"name=yes", true}};
  for (const Case& c : forms) {
    // Clears the value from the previous round; otherwise the switch would stay on and a form that
    // sets nothing could still pass.
    b.unset(10);
    EXPECT_EQ(cfg.setFromArg(c.arg, 10), c.ok) << c.arg;
    EXPECT_TRUE(b.value()) << c.arg;
  }
  // A bare name needs a leading dash or an equals sign to count as a setting, and at most two
  // dashes are accepted.
  EXPECT_FALSE(cfg.setFromArg("Name", 10));
  EXPECT_FALSE(cfg.setFromArg("---Name", 10));
  EXPECT_FALSE(cfg.setFromArg("-Unknown=1", 10));
  EXPECT_FALSE(cfg.setFromArg(nullptr, 10));
  // An empty value after the equals sign is a real value and replaces the default "x".
  EXPECT_TRUE(cfg.setFromArg("-Text=", 10));
  EXPECT_STREQ(s.get(), "");
  // The name ends at the first equals sign, so later ones belong to the value, here "a=b".
  EXPECT_TRUE(cfg.setFromArg("--Text=a=b", 10));
  EXPECT_STREQ(s.get(), "a=b");
  // A missing value is refused by everything but a bool.
  EXPECT_FALSE(cfg.setFromArg("-Text", 10));
}

TEST(Configuration, SetNTakesTheNamePrefix) {
  Configuration cfg("T");
  IntParameter p("Size", "size", 0, false, &cfg);
  // The length 4 cuts "SizeXYZ" to "Size"; -1 below means that the whole string is the name.
  EXPECT_TRUE(cfg.setN("SizeXYZ", 4, "9", 10));
  EXPECT_EQ(p.getInt(), 9);
  EXPECT_TRUE(cfg.setN("Size", -1, "8", 10));
  EXPECT_EQ(p.getInt(), 8);
}

// Turns "ViewOnly" into the opposite settings of two input switches.
class ViewOnlyAlias : public ParameterAlias {
 public:
  ViewOnlyAlias() : ParameterAlias("SendKeys", "SendPointer") {}
  // Refuses text that is no boolean before writing anything, so result stays unchanged on failure.
  // For "1" both targets receive "0".
  bool canonicalize(const char*, const char* value, AliasResult& result) override {
    bool on;
    if (!BoolParameter::parseBool(value, on)) return false;
    for (const plat::String& t : targets()) result[t] = plat::String(on ? "0" : "1");
    return true;
  }
};

// Accepts a setting but names no target, so set reports success although no parameter changes.
// This suits an old name that should be tolerated and ignored.
class AbsorbingAlias : public ParameterAlias {
 public:
  bool canonicalize(const char*, const char*, AliasResult&) override { return true; }
};

TEST(Configuration, AliasesRewriteSettings) {
  Configuration cfg("T");
  BoolParameter keys("SendKeys", "keys", true, false, &cfg);
  BoolParameter pointer("SendPointer", "pointer", true, false, &cfg);
  ViewOnlyAlias viewOnly;
  cfg.addCanonicalizer("ViewOnly", &viewOnly);
  EXPECT_TRUE(cfg.set("viewonly", "1", 10));
  EXPECT_FALSE(keys.value());
  EXPECT_FALSE(pointer.value());
  EXPECT_FALSE(cfg.set("ViewOnly", "maybe", 10));
  // Becomes "1" for both switches at priority 30, which outranks the "0" left at 10 by the earlier
  // call.
  EXPECT_TRUE(cfg.setFromArg("-ViewOnly=0", 30));
  EXPECT_TRUE(keys.value());

  AbsorbingAlias absorb;
  cfg.addCanonicalizer("Old", &absorb);
  EXPECT_TRUE(cfg.set("Old", "anything", 10));

  ParameterAlias half("SendKeys", "Missing");
  cfg.addCanonicalizer("Half", &half);
  // One target that exists is enough for success; the missing one is passed over. Priority 30 is
  // needed because SendKeys already holds "1" there.
  EXPECT_TRUE(cfg.set("Half", "0", 30));
  EXPECT_FALSE(keys.value());

  ParameterAlias none("Missing", "AlsoMissing");
  cfg.addCanonicalizer("None", &none);
  // No target exists, so nothing could be set and the call fails.
  EXPECT_FALSE(cfg.set("None", "0", 10));

  // A later registration under the same name replaces the earlier one.
  cfg.addCanonicalizer("HALF", &none);
  EXPECT_FALSE(cfg.set("half", "0", 10));
  // ViewOnly, Old, Half and None. "HALF" took the place of "Half" because alias names ignore case
  // too.
  EXPECT_EQ(cfg.aliases().size(), 4u);
}

TEST(Configuration, AliasTargetingAParameterRegistersItself) {
  Configuration cfg("T");
  IntParameter p("Depth", "depth", 8, false, &cfg);
  // Given a parameter and a configuration, the constructor takes the parameter's name as target
  // and registers the alias under its own name, so no addCanonicalizer call is needed.
  ParameterAlias alias("ColourDepth", &p, &cfg);
  EXPECT_EQ(cfg.findAlias("colourdepth"), &alias);
  EXPECT_THAT(alias.targets(), ElementsAre(plat::String("Depth")));
  EXPECT_TRUE(cfg.set("ColourDepth", "16", 10));
  EXPECT_EQ(p.getInt(), 16);
  // An alias may lead to another alias.
  ParameterAlias chained(nullptr);
  chained.addTarget("ColourDepth");
  cfg.addCanonicalizer("Colour", &chained);
  EXPECT_TRUE(cfg.set("Colour", "24", 10));
  EXPECT_EQ(p.getInt(), 24);
  // Aliases of a child apply through the parent.
  Configuration parent("P");
  parent.addChild(&cfg);
  EXPECT_TRUE(parent.set("ColourDepth", "32", 10));
  EXPECT_EQ(p.getInt(), 32);
}

TEST(Configuration, BaseAliasKeepsAMissingValueMissing) {
  ParameterAlias alias("A", "B", nullptr);
  AliasResult result;
  // The existing key "a" equals the target "A", so its old value is overwritten and the result has
  // two entries, not three.
  result[plat::String("a")] = plat::String("old");
  EXPECT_TRUE(alias.canonicalize("X", nullptr, result));
  ASSERT_EQ(result.size(), 2u);
  // A missing value has to reach the targets as null, not as empty text, because the two differ:
  // "-Name" turns a switch on, while "-Text=" sets an empty string.
  EXPECT_TRUE(result[plat::String("A")].isNull());
  EXPECT_TRUE(result[plat::String("B")].isNull());
  ParameterAlias empty(nullptr);
  AliasResult nothing;
  EXPECT_TRUE(empty.canonicalize("X", "1", nothing));
  EXPECT_TRUE(nothing.empty());
}

TEST(Configuration, OwnedParametersDieWithTheConfiguration) {
  const char* const names[] = {"x", "y", nullptr};
  auto cfg = std::make_unique<Configuration>("Owner");
  // The new...Param calls make parameters that the configuration owns, unlike those declared on
  // the stack elsewhere, so no caller may delete them.
  cfg->newBoolParam("B", "plat_b", true, true, "noPolicy");
  cfg->newIntParam("I", "plat_i", 3, false, 0, 10);
  cfg->newStringParam("S", "plat_s", "txt");
  cfg->newEnumParam("E", "plat_e", "y", names);
  cfg->newBinaryParam("X", "plat_x", 2, "ab");
  cfg->newS64Param("L", "plat_l", -2);
  EXPECT_TRUE(cfg->getBoolParam("B")->hasFlag("noPolicy"));
  EXPECT_STREQ(cfg->get("I")->getLocDesc(), "plat_i");
  EXPECT_EQ(cfg->getEnumParam("E")->getInt(), 1);
  EXPECT_EQ(cfg->getS64Param("L")->getS64(), -2);
  // The bytes of "ab" are 0x61 and 0x62, shown as hexadecimal digits.
  EXPECT_STREQ(cfg->getBinaryParam("X")->getValueStr().get(), "6162");
  // The upper bound belongs to the range: 10 is accepted and 11 refused.
  EXPECT_TRUE(cfg->set("I", "10", 10));
  EXPECT_FALSE(cfg->set("I", "11", 10));
  cfg.reset();  // the sanitizer checks that all six are freed
}

TEST(Configuration, ClearForgetsEveryParameter) {
  Configuration cfg("T");
  IntParameter outside("Kept", "kept", 1, false, &cfg);
  cfg.newIntParam("Owned", "plat_owned", 2);
  // Also drops parameters the configuration does not own, but only from its list: the outside
  // object stays usable and keeps its value, as the last check shows.
  cfg.clear();
  EXPECT_EQ(cfg.find("Kept"), nullptr);
  EXPECT_EQ(cfg.find("Owned"), nullptr);
  EXPECT_EQ(cfg.firstParam(), nullptr);
  EXPECT_EQ(outside.getInt(), 1);
}

TEST(Configuration, GlobalIsMadeOnce) {
  Configuration* g = Configuration::global();
  EXPECT_EQ(g, Configuration::global());
  EXPECT_STREQ(g->getName(), "Global");
  EXPECT_STREQ(g->getDescId(), "plat_configuration_global_params");
  EXPECT_TRUE(g->logChanges());
  // No test here creates "Log"; it is found because a parameter of that name is registered with
  // the global configuration.
  EXPECT_NE(g->find("Log"), nullptr);
}

}  // namespace
