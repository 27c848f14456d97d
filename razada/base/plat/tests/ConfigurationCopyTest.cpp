/*
 * Checks how the values of one plat::Configuration reach another place: a copy, an existing
 * configuration, a name/value map, a settings store or the log. The tests set values at several
 * priorities, mostly 10 for a preference and 30 for a policy, because the operations carry the
 * priority along or select by it. Names are compared without regard to case throughout, also as
 * keys of AliasResult. Parameters are declared after the configuration they belong to, and their
 * order matters, since a walk meets the newest one first.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace {

using plat::AliasResult;
using plat::BinaryParameter;
using plat::BoolParameter;
using plat::ConfigIterator;
using plat::Configuration;
using plat::IntParameter;
using plat::ParameterAlias;
using plat::StringParameter;

// Keeps the priority of each notification in the order received, so a test can see that a change
// was announced.
class Counter : public plat::ParameterChangedCallback {
 public:
  void parameterChanged(plat::ConfigParameter*, int priority) override {
    calls.push_back(priority);
  }
  std::vector<int> calls;
};

TEST(ConfigurationCopy, CopyIsFlatAndOwnsItsParameters) {
  Configuration parent("P");
  Configuration child("C");
  parent.addChild(&child);
  IntParameter width("Width", "w", 1, false, &parent);
  IntParameter shared("Shared", "s", 2, false, &parent);
  StringParameter title("Title", "t", "x", false, &child);
  IntParameter sharedChild("Shared", "s", 3, false, &child);
  width.setParam("10", 10);
  // Set at 30, above the value of the parent's parameter of the same name, so that the merged
  // parameter in the copy shows which one prevails.
  sharedChild.setParam("30", 30);
  ParameterAlias alias("OldWidth", &width, &parent);

  Configuration copy(parent);
  EXPECT_STREQ(copy.getName(), "P");
  EXPECT_TRUE(copy.children().empty());
  EXPECT_TRUE(copy.logChanges());
  std::vector<std::string> names;
  for (ConfigIterator it(&copy, true); it; it.next()) {
    names.push_back(it->getName());
    EXPECT_EQ(it->configuration(), &copy);
  }
  // Four parameters go in and three come out: Width, Title from the child, and a single Shared.
  // Its effective value is then 30, from the child's entry at priority 30, not the parent's
  // default 2.
  EXPECT_EQ(names.size(), 3u) << "one Shared, taking the child's values too";
  EXPECT_EQ(copy.find("Width")->getInt(), 10);
  EXPECT_NE(copy.find("Width"), &width);
  EXPECT_STREQ(copy.find("Title")->getValueStr().get(), "x");
  EXPECT_EQ(copy.find("Shared")->getInt(), 30);
  EXPECT_TRUE(copy.find("Shared")->hasValueAt(30));
  // The copy refers to the same alias object, so the alias has to live as long as the copy does;
  // being declared first, it is destroyed last.
  EXPECT_EQ(copy.findAlias("oldwidth"), &alias) << "aliases are shared";

  // The copy's values are its own.
  copy.set("Width", "99", 10);
  // Both were set at priority 10, so a shared parameter would now read 99.
  EXPECT_EQ(width.getInt(), 10);
}

TEST(ConfigurationCopy, AssignmentChangesExistingParametersAndTellsThem) {
  Configuration source("S");
  IntParameter a("Depth", "d", 1, false, &source);
  a.setParam("8", 10);
  Configuration target("T");
  IntParameter b("depth", "d", 1, false, &target);
  // Priority 30 outranks the source's 10. If assignment merely added values, 5 would still win, so
  // reading 8 below proves that this entry was removed.
  b.setParam("5", 30);
  Counter counter;
  b.addCallback(&counter);

  target = source;
  EXPECT_EQ(b.getInt(), 8);
  EXPECT_FALSE(b.hasValueAt(30)) << "priorities the source lacks are removed";
  EXPECT_EQ(target.find("Depth"), &b) << "nothing cloned";
  EXPECT_FALSE(counter.calls.empty());
  // The counter is declared after b and so destroyed before it; it is taken off the list while it
  // still exists.
  b.removeCallback(&counter);

  const auto& same = target;
  target = same;  // self-assignment changes nothing
  EXPECT_EQ(b.getInt(), 8);
}

TEST(ConfigurationCopy, CopyParamsWithoutCreatingOrRecursing) {
  Configuration source("S");
  Configuration child("C");
  source.addChild(&child);
  IntParameter own("Own", "o", 1, false, &source);
  IntParameter deep("Deep", "d", 2, false, &child);
  own.setParam("5", 10);
  deep.setParam("6", 10);
  Configuration target("T");
  IntParameter tOwn("Own", "o", 0, false, &target);
  IntParameter tDeep("Deep", "d", 0, false, &target);
  // The first flag allows missing parameters to be created, the second includes the children of
  // the source. With both off, Own becomes 5 while Deep, which sits in the child, keeps 0.
  target.copyParams(source, false, false);
  EXPECT_EQ(tOwn.getInt(), 5);
  EXPECT_EQ(tDeep.getInt(), 0);
  target.copyParams(source, false, true);
  EXPECT_EQ(tDeep.getInt(), 6);
  Configuration empty("E");
  // Without creation only names already present can receive values, so an empty target stays
  // empty.
  empty.copyParams(source, false, true);
  EXPECT_EQ(empty.firstParam(), nullptr);
}

TEST(ConfigurationCopy, SameValuesIsOneSidedAndDiffNamesListsDifferences) {
  Configuration a("A");
  Configuration b("B");
  IntParameter a1("One", "1", 1, false, &a);
  StringParameter a2("Two", "2", "x", false, &a);
  IntParameter b1("one", "1", 1, false, &b);
  StringParameter b2("Two", "2", "x", false, &b);
  IntParameter bOnly("Extra", "e", 0, false, &b);
  // Asks only whether the parameters of a are found in b with equal values. Extra in b does not
  // matter in this direction, and a configuration without parameters always agrees.
  EXPECT_TRUE(a.sameValues(b));
  EXPECT_FALSE(b.sameValues(a)) << "Extra is missing in a";
  EXPECT_STREQ(a.diffNames(b).get(), "");
  Configuration none("N");
  EXPECT_TRUE(none.sameValues(a));

  b2.setParam("y", 10);
  b1.setParam("2", 10);
  EXPECT_FALSE(a.sameValues(b));
  // Names are spelled as in the configuration that is asked, hence "One" here and "one" the other
  // way round. Two comes first because it was declared last.
  EXPECT_STREQ(a.diffNames(b).get(), "Two,One") << "walk order: newest first";
  EXPECT_STREQ(b.diffNames(a).get(), "Two,one") << "names missing in the other are skipped";
}

TEST(ConfigurationCopy, ExportPriorityAndApplyChanged) {
  Configuration parent("P");
  Configuration child("C");
  parent.addChild(&child);
  IntParameter p("Level", "l", 0, false, &parent);
  StringParameter s("Name", "n", "d", false, &parent);
  IntParameter c("level", "l", 0, false, &child);
  p.setParam("1", 10);
  c.setParam("2", 10);
  s.setParam("policy", 30);
  AliasResult prefs;
  // Exports just what is set at the given priority, so Name, set only at 30, is absent. "Level"
  // and "level" share one entry, which keeps the first spelling and takes the later value.
  parent.exportPriority(10, prefs);
  ASSERT_EQ(prefs.size(), 1u);
  EXPECT_STREQ(prefs.begin()->first.get(), "Level");
  EXPECT_STREQ(prefs.begin()->second.get(), "2") << "the child's, walked later, decides";
  AliasResult policy;
  parent.exportPriority(30, policy);
  EXPECT_STREQ(policy[plat::String("name")].get(), "policy");

  Configuration source("S"), reference("R"), target("T");
  IntParameter sv("Size", "s", 7, false, &source);
  StringParameter sOnly("Only", "o", "z", false, &source);
  IntParameter rv("Size", "s", 3, false, &reference);
  IntParameter tv("Size", "s", 3, false, &target);
  StringParameter tOnly("Only", "o", "q", false, &target);
  sv.setParam("9", 30);
  // Size is 9 in the source and 3 in the reference, so it counts as changed and is written to the
  // target at priority 30.
  target.applyChanged(source, reference);
  EXPECT_EQ(tv.getInt(), 9);
  EXPECT_TRUE(tv.hasValueAt(30)) << "at the source's effective priority";
  EXPECT_STREQ(tOnly.get(), "q") << "names the reference lacks are skipped";
}

// A store over a plain map, as the files give it.
class MapStore : public Configuration::CanonicalizeCallback {
 public:
  // Leaves value untouched when the name is not held; the result alone tells a missing entry from
  // an empty one.
  bool getValue(const char* name, plat::String& value) override {
    auto it = values.find(plat::String(name));
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
  void setValue(const char* name, const char* value) override {
    values[plat::String(name)] = plat::String(value);
  }
  void removeValue(const char* name) override { values.erase(plat::String(name)); }
  AliasResult values;
};

// Has a target but refuses each value, so nothing may be written under "Target".
class Refusing : public ParameterAlias {
 public:
  Refusing() : ParameterAlias("Target") {}
  bool canonicalize(const char*, const char*, AliasResult&) override { return false; }
};

TEST(ConfigurationCopy, CanonicalizeRewritesAliasNamesIntoTargets) {
  Configuration parent("P");
  Configuration child("C");
  parent.addChild(&child);
  IntParameter quality("Quality", "q", 0, false, &parent);
  IntParameter scale("Scale", "s", 0, false, &child);
  ParameterAlias oldQuality("OldQuality", &quality, &parent);
  ParameterAlias oldScale("OldScale", &scale, &child);
  Refusing refusing;
  parent.addCanonicalizer("Refused", &refusing);

  MapStore store;
  store.setValue("oldquality", "5");
  store.setValue("OldScale", "2");
  // Both the old and the new name are stored here. The entry under the real name wins: Scale stays
  // 3, and the 2 from OldScale is dropped with it.
  store.setValue("Scale", "3");
  store.setValue("Refused", "x");
  store.setValue("Other", "y");
  // One call on the parent also handles the alias registered with the child. "oldquality" is found
  // in spite of its case, and "Other", which is no alias, is left as it is.
  parent.canonicalize(store);

  EXPECT_STREQ(store.values[plat::String("Quality")].get(), "5");
  EXPECT_STREQ(store.values[plat::String("Scale")].get(), "3") << "a held target keeps its text";
  EXPECT_EQ(store.values.count(plat::String("OldQuality")), 0u);
  EXPECT_EQ(store.values.count(plat::String("OldScale")), 0u);
  EXPECT_EQ(store.values.count(plat::String("Refused")), 0u) << "removed even when refused";
  EXPECT_EQ(store.values.count(plat::String("Target")), 0u);
  EXPECT_STREQ(store.values[plat::String("Other")].get(), "y");
}

TEST(ConfigurationCopy, LogValuesSortsLabelsAndHidesUnderscoreNames) {
  Configuration cfg("L");
  IntParameter def("bDefault", "d", 1, false, &cfg);
  IntParameter pref("Pref", "p", 0, false, &cfg);
  IntParameter pol("Pol", "p", 0, false, &cfg);
  IntParameter odd("Odd", "o", 0, false, &cfg);
  IntParameter aDef("aDefault", "d", 2, false, &cfg);
  StringParameter hidden("_Hidden", "h", "x", false, &cfg);
  static const unsigned char bytes[] = {1, 2};
  BinaryParameter bin("Bin", "b", 2, bytes, false, &cfg);
  pref.setParam("3", 10);
  pol.setParam("4", 10);
  pol.setParam("5", 30);
  odd.setParam("6", 20);
  // Hexadecimal text for the two bytes 3 and 4; the log shows only "<binary>" in its place.
  bin.setParam("0304", 10);
  plat::test::LogCapture capture("Configuration");
  cfg.logValues();
  std::vector<std::string> texts = capture.textsFrom("Configuration");
  // Lines are ordered by effective priority from high to low, 30, 20, 10 and then defaults, and by
  // name within one priority. Pol has values at 10 and 30, which gives the longer label.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Pol=5 (Policy overriding preference)", "Odd=6 (Priority 20)",
                                      "Bin=<binary> (Preference)", "Pref=3 (Preference)",
                                      "aDefault=2 (Default)", "bDefault=1 (Default)"}));
  std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 6u);
  // A captured line starts with a number and a space; it is 30 for the policy line in front and
  // 100 for the default at the end.
  EXPECT_EQ(lines[0].rfind("30 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[5].rfind("100 ", 0), 0u) << lines[5];

  Configuration policyOnly("Q");
  IntParameter p2("Pol", "p", 0, false, &policyOnly);
  // Nothing is set at 10 here, so the label is plain "Policy" without the part about overriding.
  p2.setParam("1", 30);
  plat::test::LogCapture again("Configuration");
  policyOnly.logValues();
  EXPECT_EQ(again.textsFrom("Configuration"), (std::vector<std::string>{"Pol=1 (Policy)"}));

  Configuration secrets("S");
  StringParameter token("Token", "t", "", false, &secrets, plat::kSecretFlag);
  token.setParam("hunter2", 10);
  plat::test::LogCapture masked("Configuration");
  secrets.logValues();
  // The mask has eight characters and the value seven, so its length does not give away the length
  // of the secret.
  EXPECT_EQ(masked.textsFrom("Configuration"),
            (std::vector<std::string>{"Token=******** (Preference)"}));
}

}  // namespace
