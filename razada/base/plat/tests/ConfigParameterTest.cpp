#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace {

using plat::BinaryParameter;
using plat::BoolParameter;
using plat::ConfigParameter;
using plat::Configuration;
using plat::EnumParameter;
using plat::IntParameter;
using plat::LocDesc;
using plat::S64Parameter;
using plat::StringParameter;
using ::testing::ElementsAre;

// Records every (name, priority) it is told, with the effective value then.
class Recorder : public plat::ParameterChangedCallback {
 public:
  void parameterChanged(ConfigParameter* p, int priority) override {
    calls.push_back(std::string(p->getName()) + "@" + std::to_string(priority) + "=" +
                    p->getValueStr().c_str());
  }
  std::vector<std::string> calls;
};

std::string str(const plat::String& s) { return s.isNull() ? "<null>" : s.get(); }

std::vector<int> priorities(const ConfigParameter& p) {
  std::vector<int> out;
  for (const auto& [prio, text] : p.getValueStrs()) out.push_back(prio);
  return out;
}

TEST(ConfigParameter, FreshParameterHoldsOnlyItsDefault) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg);
  EXPECT_EQ(p.getPriority(), 0);
  EXPECT_THAT(priorities(p), ElementsAre(0));
  EXPECT_FALSE(p.resetToDefault(true));
  EXPECT_EQ(str(p.getValueStrAt(10)), "<null>");
  EXPECT_EQ(p.configuration(), &cfg);
  EXPECT_EQ(cfg.firstParam(), &p);
}

TEST(ConfigParameter, NullConfigurationMeansGlobal) {
  static BoolParameter p("_TestGlobalBool", "test", false);
  EXPECT_EQ(p.configuration(), Configuration::global());
  EXPECT_EQ(Configuration::global()->find("_testglobalbool"), &p);
}

TEST(ConfigParameter, SameValueTwiceLogsAndNotifiesOnce) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg);
  Recorder rec;
  plat::ParamCallbackReg reg(&p, &rec);
  plat::test::LogCapture capture("ConfigParameter");
  EXPECT_TRUE(p.setParam("8", 10));
  EXPECT_TRUE(p.setParam("8", 10));
  EXPECT_THAT(rec.calls, ElementsAre("Width@10=8"));
  EXPECT_THAT(capture.lines(),
              ElementsAre("100 ConfigParameter: set Width(int) to 8, priority 10"));
}

TEST(ConfigParameter, ReplacingTheDefaultLogsAtVerboseLevel) {
  Configuration cfg("T");
  StringParameter p("Name", "name", "a", false, &cfg);
  plat::test::LogCapture capture("ConfigParameter");
  EXPECT_TRUE(p.setParam("b", 0));
  EXPECT_THAT(capture.lines(),
              ElementsAre("110 ConfigParameter: set Name(string) to b, priority 0"));
  EXPECT_EQ(str(p.getValueStr()), "b");
}

TEST(ConfigParameter, SecretValuesAreMaskedInTheChangeLog) {
  Configuration cfg("T");
  StringParameter token("Token", "token", "built-in", false, &cfg, plat::kSecretFlag);
  BinaryParameter key("Key", "key", 0, nullptr, false, &cfg, "path,secret");
  EXPECT_TRUE(token.isSecret());
  plat::test::LogCapture capture("ConfigParameter");
  EXPECT_TRUE(token.setParam("hunter2", 10));
  EXPECT_TRUE(token.setParam("hunter3", 30));
  token.unset(30);
  EXPECT_TRUE(token.setParam("hunter4", 0));
  EXPECT_TRUE(key.setParam("00112233", 10));
  EXPECT_THAT(capture.lines(),
              ElementsAre("100 ConfigParameter: set Token(string) to ********, priority 10",
                          "100 ConfigParameter: set Token(string) to ********, priority 30",
                          "100 ConfigParameter: unset Token(string) priority 30, now ********, "
                          "priority 10",
                          "110 ConfigParameter: set Token(string) to ********, priority 0",
                          "100 ConfigParameter: set Key(binary) to ********, priority 10"));
  EXPECT_EQ(str(token.getValueStr()), "hunter2") << "only the log is masked";
}

TEST(ConfigParameter, HiddenChangeIsStillNotified) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg);
  Recorder rec;
  p.addCallback(&rec);
  ASSERT_TRUE(p.setInt(30, 30));
  ASSERT_TRUE(p.setInt(10, 10));
  EXPECT_THAT(rec.calls, ElementsAre("Width@30=30", "Width@10=30"));
  EXPECT_EQ(p.getInt(), 30);
  EXPECT_EQ(p.getPriority(), 30);
  p.removeCallback(&rec);
}

TEST(ConfigParameter, UnsetRemovesOnlyHeldNonDefaultPriorities) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg);
  Recorder rec;
  p.addCallback(&rec);
  p.setInt(10, 10);
  p.setInt(30, 30);
  plat::test::LogCapture capture("ConfigParameter");
  p.unset(0);
  p.unset(20);
  EXPECT_THAT(priorities(p), ElementsAre(0, 10, 30));
  p.unset(30);
  EXPECT_EQ(p.getInt(), 10);
  p.unset(10, false);
  EXPECT_EQ(p.getInt(), 7);
  EXPECT_THAT(capture.lines(),
              ElementsAre("100 ConfigParameter: unset Width(int) priority 30, now 10, priority 10",
                          "100 ConfigParameter: unset Width(int) priority 10, now 7, priority 0"));
  EXPECT_THAT(rec.calls, ElementsAre("Width@10=10", "Width@30=30", "Width@30=10"));
  p.removeCallback(&rec);
}

TEST(ConfigParameter, ChangeLogFollowsTheConfigurationSwitch) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg);
  plat::test::LogCapture capture("ConfigParameter");
  cfg.setLogChanges(false);
  p.setInt(8, 10);
  p.unset(10);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(ConfigParameter, NoPolicyRefusesOnlyPriority30) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg, 0, 100, "noPolicy,notPerConn");
  Recorder rec;
  p.addCallback(&rec);
  EXPECT_FALSE(p.setInt(1, 30));
  EXPECT_FALSE(p.setParam("1", 30));
  EXPECT_TRUE(rec.calls.empty());
  for (int prio : {10, 29, 31}) EXPECT_TRUE(p.setInt(prio, prio)) << prio;
  EXPECT_THAT(priorities(p), ElementsAre(0, 10, 29, 31));
  EXPECT_TRUE(p.hasFlag("notPerConn"));
  EXPECT_FALSE(p.hasFlag("nopolicy"));
  p.removeCallback(&rec);
}

TEST(ConfigParameter, FlagsSplitAtEveryComma) {
  Configuration cfg("T");
  BoolParameter p("B", "b", false, false, &cfg, "a,,b");
  EXPECT_TRUE(p.hasFlag("a"));
  EXPECT_TRUE(p.hasFlag(""));
  EXPECT_TRUE(p.hasFlag("b"));
  EXPECT_EQ(p.flags().size(), 3u);
  BoolParameter none("N", "n", false, false, &cfg, nullptr);
  EXPECT_TRUE(none.flags().empty());
}

TEST(ConfigParameter, BoolTextRule) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {
      {nullptr, true, true}, {"", true, true},       {"1", true, true},   {"YES", true, true},
      {"On", true, true},    {"true", true, true},   {"0", true, false},  {"no", true, false},
      {"OFF", true, false},  {"False", true, false}, {"2", false, false}, {"yess", false, false},
      {" 1", false, false},
  };
  for (const Case& c : cases) {
    bool v = !c.value;
    EXPECT_EQ(BoolParameter::parseBool(c.text, v), c.ok) << (c.text ? c.text : "null");
    if (c.ok) {
      EXPECT_EQ(v, c.value) << (c.text ? c.text : "null");
    }
  }
}

TEST(ConfigParameter, BoolRefusalIsLogged) {
  Configuration cfg("T");
  BoolParameter p("Flag", "flag", false, false, &cfg);
  plat::test::LogCapture capture("ConfigParameter");
  EXPECT_FALSE(p.setParam("2", 10));
  EXPECT_THAT(capture.lines(),
              ElementsAre("0 ConfigParameter: Bool parameter Flag: invalid value '2'"));
  EXPECT_TRUE(p.setParam(nullptr, 10));
  EXPECT_TRUE(p.value());
  EXPECT_EQ(str(p.getValueStr()), "1");
  EXPECT_TRUE(p.setInt(5, 30));
  EXPECT_EQ(p.getInt(), 1);
  EXPECT_TRUE(p.setInt(0, 30));
  EXPECT_EQ(p.getInt(), 0);
}

TEST(ConfigParameter, IntTextsWithinBounds) {
  Configuration cfg("T");
  IntParameter p("Digit", "digit", 1, false, &cfg, 0, 9);
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"10", false, 0}, {"7x", false, 0},         {"7 ", false, 0}, {"010", true, 8},
      {"0x9", true, 9}, {"0X9", true, 9},         {" 5", true, 5},  {"\t+3", true, 3},
      {"-1", false, 0}, {"-0", true, 0},          {"", false, 0},   {nullptr, false, 0},
      {"09", false, 0}, {"4294967301", false, 0}, {"x", false, 0},  {"9", true, 9},
  };
  for (const Case& c : cases) {
    p.unset(10);
    EXPECT_EQ(p.setParam(c.text, 10), c.ok) << (c.text ? c.text : "null");
    EXPECT_EQ(p.hasValueAt(10), c.ok) << (c.text ? c.text : "null");
    if (c.ok) {
      EXPECT_EQ(p.getInt(), c.value) << c.text;
    }
  }
  EXPECT_FALSE(p.setInt(-1, 10));
  EXPECT_FALSE(p.set(10, 10));
  EXPECT_TRUE(p.set(0, 10));
  EXPECT_EQ(str(p.getValueStr()), "0");
}

// Several settings declare a default outside their own range; such a default
// must survive being set again by text (copies, settings files, command lines).
TEST(ConfigParameter, IntDefaultOutsideItsRangeCanBeSetAgain) {
  Configuration cfg("T");
  IntParameter p("Port", "port", 0, false, &cfg, 1, 65535);
  EXPECT_EQ(p.getInt(), 0);
  EXPECT_TRUE(p.setParam("0", 10));
  EXPECT_TRUE(p.setInt(0, 30));
  EXPECT_FALSE(p.setParam("-1", 10));
  EXPECT_FALSE(p.setParam("65536", 10));
  EXPECT_TRUE(p.setParam("65535", 10));

  Configuration other("O");
  auto copy = p.clone(&other);
  IntParameter q("Port", "port", 0, false, &other, 1, 65535);
  q.copyValues(p);
  EXPECT_EQ(q.getValueStrs(), p.getValueStrs());
  EXPECT_EQ(copy->getValueStrs(), p.getValueStrs());
  EXPECT_TRUE(copy->setParam("0", 10));
}

const char* const kThemes[] = {"System", "Light", "Dark", nullptr};

TEST(ConfigParameter, EnumTakesNamesOnly) {
  Configuration cfg("T");
  EnumParameter p("Theme", "theme", "light", kThemes, false, &cfg);
  EXPECT_EQ(p.getInt(), 1);
  EXPECT_EQ(str(p.getValueStr()), "Light");
  EXPECT_TRUE(p.setParam("dark", 10));
  EXPECT_EQ(p.getInt(), 2);
  EXPECT_EQ(str(p.getValueStr()), "Dark");
  EXPECT_FALSE(p.setParam("2", 10));
  EXPECT_FALSE(p.setParam(nullptr, 10));
  EXPECT_FALSE(p.setInt(3, 10));
  EXPECT_TRUE(p.setInt(0, 10));
  EXPECT_EQ(str(p.getValueStrAt(10)), "System");
  EXPECT_EQ(p.getMin(), 0);
  EXPECT_EQ(p.getMax(), 2);

  EnumParameter unknown("Theme2", "theme", "Sepia", kThemes, false, &cfg);
  EXPECT_EQ(unknown.getInt(), 0);
  EnumParameter none("Theme3", "theme", nullptr, kThemes, false, &cfg);
  EXPECT_EQ(none.getInt(), 0);
}

TEST(ConfigParameter, StringRefusesBadUtf8) {
  Configuration cfg("T");
  StringParameter p("Title", "title", "x", false, &cfg);
  EXPECT_FALSE(p.setParam(nullptr, 10));
  try {
    p.setParam("a\xC3", 10);
    FAIL();
  } catch (const plat::BadUtf8& e) {
    EXPECT_STREQ(e.msg(), "Bad UTF-8 string for Title");
  }
  EXPECT_FALSE(p.hasValueAt(10));
  EXPECT_TRUE(p.setParam("caf\xC3\xA9", 10));
  EXPECT_STREQ(p.get(), "caf\xC3\xA9");
  EXPECT_TRUE(p.setParam("", 30));
  EXPECT_STREQ(p.get(), "");
  EXPECT_FALSE(p.setInt(1, 10));
  EXPECT_EQ(p.getInt(), 0);
}

TEST(ConfigParameter, S64Texts) {
  Configuration cfg("T");
  S64Parameter p("Stamp", "stamp", 1, false, &cfg);
  EXPECT_EQ(str(p.getValueStr()), "int64:0000000000000001");
  EXPECT_TRUE(p.setS64(-1, 10));
  EXPECT_EQ(str(p.getValueStr()), "int64:ffffffffffffffff");
  EXPECT_EQ(p.getS64(), -1);

  struct Case {
    const char* text;
    bool ok;
    const char* stored;
    int64_t value;
  } cases[] = {
      {"int64:00000000000000AB", true, "int64:00000000000000AB", 0xAB},
      {"ff00000000000000", true, "int64:00000000000000ff", 255},
      {"0100000000000000", true, "int64:0000000000000001", 1},
      {"000000000000FF7F", true, "int64:7fff000000000000", INT64_C(0x7fff000000000000)},
      {"int64:ff", false, nullptr, 0},
      {"int64:000000000000000g", false, nullptr, 0},
      {"int64:00000000000000001", false, nullptr, 0},
      {"ff000000000000", false, nullptr, 0},
      {"ff0000000000000000", false, nullptr, 0},
      {"ff0000000000000", false, nullptr, 0},
      {"", false, nullptr, 0},
      {nullptr, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    p.unset(10);
    EXPECT_EQ(p.setParam(c.text, 10), c.ok) << (c.text ? c.text : "null");
    if (!c.ok) continue;
    EXPECT_EQ(str(p.getValueStr()), c.stored) << c.text;
    EXPECT_EQ(p.getS64(), c.value) << c.text;
  }
  EXPECT_FALSE(p.setInt(1, 10));
}

TEST(ConfigParameter, BinaryValuesAndTheirLogLine) {
  Configuration cfg("T");
  const unsigned char def[] = {0xde, 0xad};
  BinaryParameter p("Key", "key", 2, def, false, &cfg);
  EXPECT_EQ(str(p.getValueStr()), "dead");
  EXPECT_EQ(p.getLength(), 2);
  EXPECT_TRUE(p.isAdvanced());
  plat::test::LogCapture capture("ConfigParameter");
  EXPECT_TRUE(p.setParam("0aFF", 10));
  EXPECT_EQ(str(p.getValueStr()), "0aff");
  EXPECT_EQ(str(p.getValueStrAt(10)), "<binary>");
  EXPECT_EQ(str(p.getValueStrs()[10]), "0aff");
  EXPECT_THAT(capture.lines(),
              ElementsAre("100 ConfigParameter: set Key(binary) to <binary>, priority 10"));
  plat::MBuf out;
  p.getValue(out);
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0], 0x0a);
  EXPECT_EQ(out[1], 0xff);

  EXPECT_TRUE(p.setParam("", 30));
  EXPECT_EQ(p.getLength(), 0);
  EXPECT_EQ(str(p.getValueStr()), "");
  EXPECT_FALSE(p.setParam("abc", 30));
  EXPECT_FALSE(p.setParam("zz", 30));
  EXPECT_FALSE(p.setParam(nullptr, 30));
  EXPECT_TRUE(p.setData(3, "xyz", 30));
  EXPECT_EQ(str(p.getValueStr()), "78797a");
  // The same bytes again change nothing.
  EXPECT_EQ(capture.lines().size(), 3u);
  EXPECT_TRUE(p.setParam("78797A", 30));
  EXPECT_EQ(capture.lines().size(), 3u);
}

TEST(ConfigParameter, TypeNamesAndIntegerViews) {
  Configuration cfg("T");
  BoolParameter b("B", "b", true, false, &cfg);
  IntParameter i("I", "i", -4, false, &cfg);
  EnumParameter e("E", "e", "Dark", kThemes, false, &cfg);
  StringParameter s("S", "s", "12", false, &cfg);
  S64Parameter l("L", "l", 12, false, &cfg);
  BinaryParameter x("X", "x", 0, nullptr, false, &cfg);
  struct Case {
    ConfigParameter* p;
    const char* type;
    int asInt;
    const char* text;
  } cases[] = {
      {&b, "bool", 1, "1"},
      {&i, "int", -4, "-4"},
      {&e, "enum", 2, "Dark"},
      {&s, "string", 0, "12"},
      {&l, "s64", 0, "int64:000000000000000c"},
      {&x, "binary", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.p->getTypeName(), c.type);
    EXPECT_EQ(c.p->getInt(), c.asInt) << c.type;
    EXPECT_EQ(str(c.p->getValueStr()), c.text) << c.type;
  }
  EXPECT_EQ(str(i.valueToStr(12)), "12");
  EXPECT_EQ(str(e.valueToStr(1)), "Light");
}

TEST(ConfigParameter, DescriptionsAndAdvancedMark) {
  Configuration cfg("T");
  BoolParameter lit("A", "Literal text", false, false, &cfg);
  BoolParameter id("B", LocDesc("plat_param_test"), false, true, &cfg);
  EXPECT_STREQ(lit.getDescription(), "Literal text");
  EXPECT_STREQ(id.getDescription(), "plat_param_test");
  plat::setTextTranslator([](const char* key) -> const char* {
    return std::strcmp(key, "plat_param_test") == 0 ? "Translated" : nullptr;
  });
  EXPECT_STREQ(id.getDescription(), "Translated");
  plat::setTextTranslator(nullptr);
  EXPECT_FALSE(lit.isAdvanced());
  EXPECT_TRUE(id.isAdvanced());
}

TEST(ConfigParameter, ResetToDefaultTellsOnce) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg);
  p.setInt(10, 10);
  p.setInt(30, 30);
  p.setInt(-5, -5);
  Recorder rec;
  p.addCallback(&rec);
  EXPECT_TRUE(p.resetToDefault(true));
  EXPECT_THAT(priorities(p), ElementsAre(0));
  EXPECT_THAT(rec.calls, ElementsAre("Width@0=7"));
  p.notifyIfDefault();
  EXPECT_EQ(rec.calls.size(), 2u);
  p.setInt(1, 10);
  rec.calls.clear();
  p.notifyIfDefault();
  EXPECT_TRUE(p.resetToDefault(false));
  EXPECT_TRUE(rec.calls.empty());
  p.removeCallback(&rec);
}

TEST(ConfigParameter, CopyValuesReplacesEveryPriority) {
  Configuration cfg("T");
  IntParameter src("Width", "width", 1, false, &cfg);
  src.setInt(30, 30);
  IntParameter dst("Width", "width", 2, false, &cfg);
  dst.setInt(10, 10);
  Recorder rec;
  dst.addCallback(&rec);
  dst.copyValues(src);
  EXPECT_EQ(dst.getValueStrs(), src.getValueStrs());
  EXPECT_THAT(rec.calls, ElementsAre("Width@10=2", "Width@0=1", "Width@30=30"));
  rec.calls.clear();
  dst.copyValues(dst);
  EXPECT_TRUE(rec.calls.empty());

  // Values travel as text, so the classes may differ.
  StringParameter text("Width", "width", "x", false, &cfg);
  text.copyValues(src);
  EXPECT_STREQ(text.get(), "30");
  dst.removeCallback(&rec);
}

TEST(ConfigParameter, CallbackRegistrations) {
  Configuration cfg("T");
  IntParameter p("Width", "width", 7, false, &cfg);
  Recorder rec;
  p.addCallback(&rec);
  p.addCallback(&rec);
  p.setInt(1, 10);
  EXPECT_EQ(rec.calls.size(), 2u);
  p.removeCallback(&rec);
  p.setInt(2, 10);
  EXPECT_EQ(rec.calls.size(), 2u);
  {
    plat::ParamCallbackReg reg(&p, &rec);
    p.setInt(3, 10);
    EXPECT_EQ(rec.calls.size(), 3u);
  }
  p.setInt(4, 10);
  EXPECT_EQ(rec.calls.size(), 3u);
}

TEST(ConfigParameter, CloneCopiesValuesNotCallbacks) {
  Configuration a("A");
  Configuration b("B");
  EnumParameter p("Theme", "theme", "Light", kThemes, true, &a, "noPolicy");
  p.setParam("Dark", 10);
  Recorder rec;
  p.addCallback(&rec);
  std::unique_ptr<ConfigParameter> c = p.clone(&b);
  EXPECT_EQ(b.firstParam(), c.get());
  EXPECT_EQ(c->configuration(), &b);
  EXPECT_STREQ(c->getTypeName(), "enum");
  EXPECT_EQ(c->getValueStrs(), p.getValueStrs());
  EXPECT_TRUE(c->isAdvanced());
  EXPECT_TRUE(c->hasFlag("noPolicy"));
  EXPECT_FALSE(c->setParam("4", 10));
  c->setParam("System", 10);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_STREQ(p.getValueStr().get(), "Dark");
  p.removeCallback(&rec);
}

// Parameters built from data own their texts; clones duplicate them.
TEST(ConfigParameter, OwnedTextsAreFreedAndDuplicated) {
  Configuration a("A");
  auto names = std::make_unique<const char*[]>(3);
  names[0] = plat::strDup("one").release();
  names[1] = plat::strDup("two").release();
  names[2] = nullptr;
  auto p = std::make_unique<EnumParameter>(plat::strDup("Owned").release(),
                                           plat::strDup("desc").release(), "two", names.release(),
                                           false, &a);
  p->setOwnsTexts(true);
  EXPECT_EQ(p->getInt(), 1);
  std::unique_ptr<ConfigParameter> c = p->clone(&a);
  p.reset();
  EXPECT_STREQ(c->getName(), "Owned");
  EXPECT_STREQ(c->getDescription(), "desc");
  EXPECT_STREQ(c->getValueStr().get(), "two");
  EXPECT_TRUE(c->setParam("ONE", 10));
  EXPECT_TRUE(c->ownsTexts());
  a.clear();
}

using ConfigParameterDeathTest = ::testing::Test;

TEST_F(ConfigParameterDeathTest, MissingDescriptionOrNullDefaultEndTheProcess) {
  Configuration cfg("T");
  EXPECT_DEATH(BoolParameter("B", static_cast<const char*>(nullptr), false, false, &cfg),
               "Assertion 'desc \\|\\| locDesc' failed");
  EXPECT_DEATH(StringParameter("S", "s", nullptr, false, &cfg),
               "Assertion 'v' failed at [^:]*:[0-9]+: Default value <null> for S not allowed");
}

TEST(DisplayParams, DefinedInTheGlobalConfiguration) {
  struct Case {
    const char* name;
    int def, min, max;
  } cases[] = {{"ppmm", 4, 1, 32}, {"TextSizeFactor", 115, 1, 1000}};
  for (const Case& c : cases) {
    IntParameter* p = Configuration::global()->getIntParam(c.name);
    EXPECT_EQ(p->getMin(), c.min);
    EXPECT_EQ(p->getMax(), c.max);
    EXPECT_TRUE(p->isAdvanced());
    EXPECT_STREQ(p->getValueStrAt(0).get(), std::to_string(c.def).c_str());
  }
  EXPECT_STREQ(Configuration::global()->get("ppmm")->getDescription(), "Physical units per mm");
}

TEST(BadUtf8Assert, SwitchIsAnAdvancedGlobalParameter) {
  BoolParameter* p = Configuration::global()->getBoolParam("_BadUtf8Assert");
  EXPECT_TRUE(p->isAdvanced());
  EXPECT_STREQ(p->getDescription(), "Make bad UTF-8 cause an assertion failure for debugging");
  EXPECT_FALSE(plat::badUtf8Assert());
  ASSERT_TRUE(Configuration::global()->set("_badutf8assert", "on", 10));
  EXPECT_TRUE(plat::badUtf8Assert());
  p->unset(10);
  EXPECT_FALSE(plat::badUtf8Assert());
  EXPECT_NO_THROW({
    try {
      throw plat::BadUtf8("still an exception");
    } catch (const plat::BadUtf8&) {
    }
  });
}

}  // namespace
