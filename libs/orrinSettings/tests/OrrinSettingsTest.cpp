#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessWindows.h"
#include "orrinSettings/OrrinSettings.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/MBuf.h"
#include "plat/ObfPasswd.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace {

using V = ztw::DataTypesVariant;

struct Saver : orrinSettings::OrrinSaveSettingsCb {
  void saveSettings(plat::Configuration&) override { saves++; }
  int saves = 0;
};

struct NoIgnore : orrinSettings::IgnoreSettingCb {
  bool ignore(const plat::ConfigParameter* p) override {
    return std::string(p->getName()) == "Hidden";
  }
};

// A bridge over a small configuration, on a headless window's channels.
struct Bridge {
  ztw::test::HeadlessWindows w;
  plat::Configuration config{"T"};
  Saver saver;
  NoIgnore ignore;
  std::unique_ptr<ztw::UiChannelHelper> channel;
  std::unique_ptr<orrinSettings::OrrinSettings> bridge;

  Bridge(int priority, bool modifiedWhenSet) {
    config.newBoolParam("Shared", "d", true);
    config.newIntParam("Level", "d", 2);
    config.newStringParam("Expert", "d", "", true);
    config.newStringParam("_Hidden2", "d", "");
    config.newStringParam("Hidden", "d", "");
    config.addOwned(
        std::make_unique<plat::BinaryParameter>("Secret", "d", 0, nullptr, false, &config));
    channel = std::make_unique<ztw::UiChannelHelper>(plat::String("out"), plat::String("in"));
    bridge = std::make_unique<orrinSettings::OrrinSettings>(&config, channel.get(), &saver, &ignore,
                                                            priority, modifiedWhenSet);
  }
  ~Bridge() {
    bridge.reset();
    channel.reset();
  }
  V call(const char* method, const V& arg) {
    auto d = w.main.call("in", method, arg);
    auto r = ztw::test::decodeReply(d.reply);
    EXPECT_EQ(r.kind, ztw::test::DecodedReply::kSuccess) << method;
    return r.result;
  }
  V describe(const char* name) {
    V reply = call("requestParams", V(V::List{V(name)}));
    return reply.getMap().at(V(name));
  }
  static V key(const V& d, const char* k) { return d.getMap().at(V(k)); }
};

TEST(OrrinSettings, ModifiedAndDefaultFollowTheBridgesPriority) {
  struct Case {
    int priority;
    bool modifiedWhenSet;
    const char* below;  // set at priority 5, or null
    const char* mine;   // set at the bridge's priority, or null
    bool modified;
    const char* defaultText;
  } cases[] = {
      {10, false, nullptr, "2", false, "2"}, {10, false, nullptr, "3", true, "2"},
      {10, false, "4", "4", false, "4"},     {10, false, nullptr, nullptr, false, "2"},
      {20, true, nullptr, "2", true, "2"},   {20, true, "3", nullptr, false, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.priority) + (c.mine ? c.mine : "-"));
    Bridge b(c.priority, c.modifiedWhenSet);
    if (c.below) b.config.find("Level")->setParam(c.below, 5);
    if (c.mine) b.config.find("Level")->setParam(c.mine, c.priority);
    V d = b.describe("Level");
    EXPECT_EQ(Bridge::key(d, "isModified").getBool(), c.modified);
    EXPECT_EQ(Bridge::key(d, "default").getString(), plat::String(c.defaultText));
    EXPECT_EQ(Bridge::key(d, "type").getString(), plat::String("int"));
    EXPECT_FALSE(Bridge::key(d, "isPolicyLocked").getBool());
  }
}

TEST(OrrinSettings, PolicyValuesStayAndResetRemovesOnlyTheBridgesOwn) {
  Bridge b(10, false);
  plat::ConfigParameter* level = b.config.find("Level");
  level->setParam("7", 30);
  EXPECT_TRUE(Bridge::key(b.describe("Level"), "isPolicyLocked").getBool());
  b.call("setParamValue", V(V::List{V("Level"), V("3"), V(false)}));
  EXPECT_STREQ(level->getValueStr().get(), "7");
  EXPECT_FALSE(level->hasValueAt(10));

  b.call("setParamValue", V(V::List{V("Shared"), V("0"), V(false)}));
  EXPECT_TRUE(b.config.find("Shared")->hasValueAt(10));
  b.call("resetToDefault", V("Shared"));
  EXPECT_FALSE(b.config.find("Shared")->hasValueAt(10));
  b.call("resetToDefault", V("NoSuch"));
  // Every call saved and told the interface, unknown names too.
  EXPECT_EQ(b.saver.saves, 4);
  int ready = 0;
  for (const auto& c : b.w.received(0, "out")) ready += c.first == "configReady";
  EXPECT_EQ(ready, 4);
}

TEST(OrrinSettings, WholeListLeavesOutExpertIgnoredAndUnderscoreNames) {
  Bridge b(10, false);
  V reply = b.call("requestParams", V(V::List{}));
  const V::Map& m = reply.getMap();
  EXPECT_TRUE(m.count(V("Shared")));
  EXPECT_TRUE(m.count(V("Level")));
  EXPECT_FALSE(m.count(V("Expert")));
  EXPECT_FALSE(m.count(V("_Hidden2")));
  EXPECT_FALSE(m.count(V("Hidden")));
  EXPECT_FALSE(m.count(V("Secret"))) << "binary parameters count as advanced";
  // Named ones are found whatever their kind, case ignored; unknown ones skipped.
  reply = b.call("requestParams", V(V::List{V("expert"), V("NoSuch")}));
  EXPECT_EQ(reply.getMap().size(), 1u);
}

TEST(OrrinSettings, HiddenValuesTravelAsPlainTextAndAreStoredObfuscated) {
  Bridge b(10, false);
  b.call("setParamValue", V(V::List{V("Secret"), V("pa55"), V(true)}));
  plat::MBuf stored;
  dynamic_cast<plat::BinaryParameter*>(b.config.find("Secret"))->getValue(stored);
  EXPECT_STREQ(plat::ObfPasswd::unobfuscate(stored).c_str(), "pa55");
  V reply = b.call("requestParams", V(V::List{V(V::List{V("Secret"), V(true)})}));
  EXPECT_EQ(Bridge::key(reply.getMap().at(V("Secret")), "value").getString(), plat::String("pa55"));
  // A hidden value for a parameter that holds no password is not written.
  b.call("setParamValue", V(V::List{V("Level"), V("5"), V(true)}));
  EXPECT_FALSE(b.config.find("Level")->hasValueAt(10));
  // Asking for one as hidden fails the call.
  auto d = b.w.main.call("in", "requestParams", V(V::List{V(V::List{V("Level"), V(true)})}));
  EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kError);
}

TEST(OrrinSettings, WrongShapesFailTheCallAndChangeNothing) {
  Bridge b(10, false);
  for (const auto& [method, arg] : std::vector<std::pair<const char*, V>>{
           {"setParamValue", V(V::List{V("Level"), V("5")})},
           {"setParamValue", V("Level")},
           {"resetToDefault", V(int32_t(1))},
           {"requestParams", V("Level")},
           {"setProxyParameters", V(V::List{V("a"), V("b")})},
       }) {
    SCOPED_TRACE(method);
    auto d = b.w.main.call("in", method, arg);
    EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kError);
  }
  EXPECT_EQ(b.saver.saves, 0);
  EXPECT_FALSE(b.config.find("Level")->hasValueAt(10));
}

}  // namespace
