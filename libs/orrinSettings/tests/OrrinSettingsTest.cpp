#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessWindows.h"
#include "SettingsTranscripts.h"
#include "orrinSettings/OrrinSettings.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/MBuf.h"
#include "plat/ObfPasswd.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace {

using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;

const char* const kQualities[] = {"Auto", "Low", "High", nullptr};
const char* const kProxyTypes[] = {"", "httpconnect", "socks", nullptr};

struct Saver : orrinSettings::OrrinSaveSettingsCb {
  void saveSettings(plat::Configuration&) override { saves++; }
  int saves = 0;
};

struct IgnoreHidden : orrinSettings::IgnoreSettingCb {
  bool ignore(const plat::ConfigParameter* p) override {
    return std::string(p->getName()) == "Hidden";
  }
};

// A configuration with values at priorities 0 (Level), 10 (Shared), 20
// (Quality) and 30 (Locked), the proxy settings and a stored password.
void fillConfig(plat::Configuration& config) {
  config.newIntParam("Level", "d", 2);
  config.newBoolParam("Shared", "d", true);
  config.newEnumParam("Quality", "d", "Auto", kQualities);
  config.newIntParam("Locked", "d", 1);
  config.newStringParam("Expert", "d", "", true);
  config.newStringParam("_Hidden2", "d", "");
  config.newStringParam("Hidden", "d", "");
  config.newBinaryParam("Secret", "d", 0, nullptr);
  config.newStringParam("ProxyAutoConfig", "d", "");
  config.newStringParam("ProxyServer", "d", "<system>");
  config.newStringParam("ProxyUserName", "d", "");
  config.newBinaryParam("ProxyPassword", "d", 0, nullptr, false, plat::kSecretFlag);
  config.newEnumParam("ProxyType", "d", "", kProxyTypes, true);
  config.find("Shared")->setParam("0", 10);
  config.find("Quality")->setParam("High", 20);
  config.find("Locked")->setParam("7", 30);
}

void storePassword(plat::Configuration& config, const char* name, const char* plain, int priority) {
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, plain);
  dynamic_cast<plat::BinaryParameter*>(config.find(name))
      ->setData(static_cast<int>(stored.size()), stored.data(), priority);
}

// The effective password of a binary parameter, "" when none is stored.
std::string storedPassword(plat::Configuration& config, const char* name) {
  plat::MBuf stored;
  dynamic_cast<plat::BinaryParameter*>(config.find(name))->getValue(stored);
  if (stored.size() == 0) return "";
  return plat::ObfPasswd::unobfuscate(stored).c_str();
}

// A bridge over the configuration above, on a headless window's channels.
struct Bridge {
  ztw::test::HeadlessWindows w;
  plat::Configuration config{"T"};
  Saver saver;
  IgnoreHidden ignore;
  std::unique_ptr<ztw::UiChannelHelper> channel;
  std::unique_ptr<orrinSettings::OrrinSettings> bridge;
  std::string out, in;

  Bridge(int priority, bool modifiedWhenSet, std::string outName = "out", std::string inName = "in")
      : out(std::move(outName)), in(std::move(inName)) {
    fillConfig(config);
    channel =
        std::make_unique<ztw::UiChannelHelper>(plat::String(out.c_str()), plat::String(in.c_str()));
    bridge = std::make_unique<orrinSettings::OrrinSettings>(&config, channel.get(), &saver, &ignore,
                                                            priority, modifiedWhenSet);
  }
  ~Bridge() {
    bridge.reset();
    channel.reset();
  }
  DecodedReply call(const char* method, const V& arg) {
    return ztw::test::decodeReply(w.main.call(in, method, arg).reply);
  }
  V ok(const char* method, const V& arg) {
    DecodedReply r = call(method, arg);
    EXPECT_EQ(r.kind, DecodedReply::kSuccess) << method << ": " << r.message;
    return r.result;
  }
  V describe(const char* name) {
    return ok("requestParams", V(V::List{V(name)})).getMap().at(V(name));
  }
  int configReadySent() {
    int n = 0;
    for (const auto& c : w.received(0, out)) n += c.first == "configReady";
    return n;
  }
  static V key(const V& d, const char* k) { return d.getMap().at(V(k)); }
};

V pair(const char* name, bool hidden) { return V(V::List{V(name), V(hidden)}); }
V names(std::initializer_list<V> items) { return V(V::List(items)); }

// What a call found and left: (request, configuration before) to (reply,
// configuration after, save called, "configReady" sent).
struct Case {
  const char* what;
  int priority;
  bool modifiedWhenSet;
  std::function<void(plat::Configuration&)> before;
  const char* method;
  V arg;
  const char* reply;  // as ztw::test::show writes it; null: the call fails
  std::function<void(plat::Configuration&)> after;
  bool saved;
};

const char* const kLevelAt10 =
    "{\"Level\": {\"default\": \"2\", \"description\": \"d\", \"isModified\": false, "
    "\"isPolicyLocked\": false, \"type\": \"int\", "
    "\"value\": \"2\"}}";

void noChange(plat::Configuration&) {}

TEST(OrrinSettings, RequestsAgainstAConfigurationAtEveryPriority) {
  const std::vector<Case> cases = {
      {"a plain parameter at its built-in default", 10, false, noChange, "requestParams",
       names({V("Level")}), kLevelAt10, noChange, false},
      {"names are found case-insensitively, unknown ones skipped, duplicates once", 10, false,
       noChange, "requestParams", names({V("level"), V("NoSuch"), V("LEVEL")}), kLevelAt10,
       noChange, false},
      {"an enumeration set at 20 is locked for a bridge at 10 and lists its names", 10, false,
       noChange, "requestParams", names({V("Quality")}),
       "{\"Quality\": {\"allowedValues\": [\"Auto\", \"Low\", \"High\"], \"default\": \"Auto\", "
       "\"description\": \"d\", "
       "\"isModified\": false, \"isPolicyLocked\": true, \"type\": \"enum\", \"value\": \"High\"}}",
       noChange, false},
      {"a per-connection bridge owns priority 20: modified whenever set", 20, true, noChange,
       "requestParams", names({V("Quality")}),
       "{\"Quality\": {\"allowedValues\": [\"Auto\", \"Low\", \"High\"], \"default\": \"Auto\", "
       "\"description\": \"d\", "
       "\"isModified\": true, \"isPolicyLocked\": false, \"type\": \"enum\", \"value\": \"High\"}}",
       noChange, false},
      {"policy at 30 locks a parameter for a bridge at 20; its default comes from below", 20, true,
       [](plat::Configuration& c) { c.find("Locked")->setParam("3", 10); }, "requestParams",
       names({V("Locked")}),
       "{\"Locked\": {\"default\": \"3\", \"description\": \"d\", \"isModified\": false, "
       "\"isPolicyLocked\": true, \"type\": \"int\", "
       "\"value\": \"7\"}}",
       noChange, false},
      {"a value at 10 equal to the one below is not modified for a bridge at 10", 10, false,
       [](plat::Configuration& c) { c.find("Level")->setParam("2", 10); }, "requestParams",
       names({V("Level")}),
       "{\"Level\": {\"default\": \"2\", \"description\": \"d\", \"isModified\": false, "
       "\"isPolicyLocked\": false, \"type\": \"int\", "
       "\"value\": \"2\"}}",
       noChange, false},
      {"a hidden name tells only whether a password is stored", 10, false,
       [](plat::Configuration& c) { storePassword(c, "Secret", "pa55", 10); }, "requestParams",
       names({pair("Secret", true)}),
       "{\"Secret\": {\"default\": \"\", \"description\": \"d\", \"isModified\": true, "
       "\"isPolicyLocked\": false, "
       "\"isSet\": true, \"type\": \"binary\", \"value\": \"\"}}",
       noChange, false},
      {"a hidden name with nothing stored", 10, false, noChange, "requestParams",
       names({pair("Secret", true)}),
       "{\"Secret\": {\"default\": \"\", \"description\": \"d\", \"isModified\": false, "
       "\"isPolicyLocked\": false, "
       "\"isSet\": false, \"type\": \"binary\", \"value\": \"\"}}",
       noChange, false},
      {"a secret asked by plain name is masked too, its default as well", 20, true,
       [](plat::Configuration& c) {
         storePassword(c, "ProxyPassword", "below", 10);
         storePassword(c, "ProxyPassword", "mine", 20);
       },
       "requestParams", names({V("ProxyPassword")}),
       "{\"ProxyPassword\": {\"default\": \"\", \"description\": \"d\", \"isModified\": true, "
       "\"isPolicyLocked\": false, "
       "\"isSet\": true, \"type\": \"binary\", \"value\": \"\"}}",
       noChange, false},
      {"a pair whose flag is false is an ordinary name", 10, false, noChange, "requestParams",
       names({pair("Level", false)}), kLevelAt10, noChange, false},
      {"a name asked as hidden that holds no password fails", 10, false, noChange, "requestParams",
       names({pair("Level", true)}), nullptr, noChange, false},
      {"stored bytes that are no password fail", 10, false,
       [](plat::Configuration& c) {
         const uint8_t junk[3] = {1, 2, 3};
         dynamic_cast<plat::BinaryParameter*>(c.find("Secret"))->setData(3, junk, 10);
       },
       "requestParams", names({pair("Secret", true)}), nullptr, noChange, false},
      {"an item that is neither a name nor a pair fails", 10, false, noChange, "requestParams",
       names({V(int32_t(1))}), nullptr, noChange, false},
      {"a pair of one item fails", 10, false, noChange, "requestParams",
       names({V(V::List{V("Level")})}), nullptr, noChange, false},
      {"a text in place of the list fails", 10, false, noChange, "requestParams", V("Level"),
       nullptr, noChange, false},

      {"a value is written at the bridge's priority", 10, false, noChange, "setParamValue",
       names({V("level"), V("5"), V(false)}), "null",
       [](plat::Configuration& c) {
         EXPECT_STREQ(c.find("Level")->getValueStrAt(10).get(), "5");
         EXPECT_FALSE(c.find("Level")->hasValueAt(20));
       },
       true},
      {"a policy-locked parameter is left as it is", 10, false, noChange, "setParamValue",
       names({V("Locked"), V("3"), V(false)}), "null",
       [](plat::Configuration& c) {
         EXPECT_FALSE(c.find("Locked")->hasValueAt(10));
         EXPECT_STREQ(c.find("Locked")->getValueStr().get(), "7");
       },
       true},
      {"a value the parameter refuses changes nothing but still saves", 10, false, noChange,
       "setParamValue", names({V("Quality"), V("Medium"), V(false)}), "null",
       [](plat::Configuration& c) { EXPECT_FALSE(c.find("Quality")->hasValueAt(10)); }, true},
      {"an unknown name still saves", 10, false, noChange, "setParamValue",
       names({V("NoSuch"), V("1"), V(false)}), "null", noChange, true},
      {"a hidden value is stored in the reversible form", 10, false, noChange, "setParamValue",
       names({V("Secret"), V("pa55"), V(true)}), "null",
       [](plat::Configuration& c) {
         EXPECT_TRUE(c.find("Secret")->hasValueAt(10));
         EXPECT_EQ(storedPassword(c, "Secret"), "pa55");
       },
       true},
      {"a hidden value for a parameter that holds no password is not written", 10, false, noChange,
       "setParamValue", names({V("Level"), V("5"), V(true)}), "null",
       [](plat::Configuration& c) { EXPECT_FALSE(c.find("Level")->hasValueAt(10)); }, true},
      {"two items fail and write nothing", 10, false, noChange, "setParamValue",
       names({V("Level"), V("5")}), nullptr,
       [](plat::Configuration& c) { EXPECT_FALSE(c.find("Level")->hasValueAt(10)); }, false},
      {"a value that is no text fails", 10, false, noChange, "setParamValue",
       names({V("Level"), V(int32_t(5)), V(false)}), nullptr, noChange, false},
      {"a name alone fails", 10, false, noChange, "setParamValue", V("Level"), nullptr, noChange,
       false},

      {"reset removes only the bridge's own priority", 10, false,
       [](plat::Configuration& c) { c.find("Locked")->setParam("3", 10); }, "resetToDefault",
       V("Locked"), "null",
       [](plat::Configuration& c) {
         EXPECT_FALSE(c.find("Locked")->hasValueAt(10));
         EXPECT_STREQ(c.find("Locked")->getValueStr().get(), "7");
       },
       true},
      {"reset at 20 leaves the value at 10", 20, true,
       [](plat::Configuration& c) { c.find("Level")->setParam("4", 10); }, "resetToDefault",
       V("Level"), "null",
       [](plat::Configuration& c) { EXPECT_STREQ(c.find("Level")->getValueStr().get(), "4"); },
       true},
      {"resetting an unknown name still saves", 10, false, noChange, "resetToDefault", V("NoSuch"),
       "null", noChange, true},
      {"reset of a number fails", 10, false, noChange, "resetToDefault", V(int32_t(1)), nullptr,
       noChange, false},

      {"proxy settings are written at the bridge's priority", 10, false,
       [](plat::Configuration& c) { c.find("ProxyType")->setParam("socks", 10); },
       "setProxyParameters", names({V("http://proxy.example:3128"), V("bob"), V("pw")}), "null",
       [](plat::Configuration& c) {
         EXPECT_STREQ(c.find("ProxyServer")->getValueStrAt(10).get(), "http://proxy.example:3128");
         EXPECT_STREQ(c.find("ProxyUserName")->getValueStrAt(10).get(), "bob");
         EXPECT_EQ(storedPassword(c, "ProxyPassword"), "pw");
         EXPECT_FALSE(c.find("ProxyType")->hasValueAt(10)) << "the server's scheme says the type";
       },
       true},
      {"a null password keeps the stored one", 10, false,
       [](plat::Configuration& c) { storePassword(c, "ProxyPassword", "old", 10); },
       "setProxyParameters", names({V("socks://s.example"), V(""), V()}), "null",
       [](plat::Configuration& c) { EXPECT_EQ(storedPassword(c, "ProxyPassword"), "old"); }, true},
      {"an empty password clears the stored one", 10, false,
       [](plat::Configuration& c) { storePassword(c, "ProxyPassword", "old", 10); },
       "setProxyParameters", names({V("<system>"), V(""), V("")}), "null",
       [](plat::Configuration& c) { EXPECT_EQ(storedPassword(c, "ProxyPassword"), ""); }, true},
      {"two proxy items fail", 10, false, noChange, "setProxyParameters", names({V("a"), V("b")}),
       nullptr, noChange, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bridge b(c.priority, c.modifiedWhenSet);
    c.before(b.config);
    DecodedReply r = b.call(c.method, c.arg);
    if (c.reply) {
      ASSERT_EQ(r.kind, DecodedReply::kSuccess) << r.message;
      EXPECT_EQ(ztw::test::show(r.result), c.reply);
    } else {
      EXPECT_EQ(r.kind, DecodedReply::kError);
    }
    c.after(b.config);
    EXPECT_EQ(b.saver.saves, c.saved ? 1 : 0);
    EXPECT_EQ(b.configReadySent(), c.saved ? 1 : 0);
  }
}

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
  }
}

TEST(OrrinSettings, WholeListLeavesOutAdvancedIgnoredAndUnderscoreNames) {
  Bridge b(10, false);
  V reply = b.ok("requestParams", V(V::List{}));
  std::string listed;
  for (const auto& [name, d] : reply.getMap()) listed += std::string(name.getString().get()) + " ";
  // Expert and ProxyType are advanced, Secret and ProxyPassword binary.
  EXPECT_EQ(listed, "Level Locked ProxyAutoConfig ProxyServer ProxyUserName Quality Shared ");
  EXPECT_TRUE(Bridge::key(reply.getMap().at(V("Locked")), "isPolicyLocked").getBool());
  // Named ones are found whatever their kind.
  reply = b.ok("requestParams", V(V::List{V("expert"), V("_Hidden2"), V("Hidden")}));
  EXPECT_EQ(reply.getMap().size(), 3u);
}

TEST(OrrinSettings, AHiddenEditIsStoredAndNeverSentBack) {
  Bridge b(10, false);
  b.ok("setParamValue", V(V::List{V("Secret"), V("pa55"), V(true)}));
  V reply = b.ok("requestParams", V(V::List{pair("Secret", true), V("Secret")}));
  const std::string text = ztw::test::show(reply);
  EXPECT_EQ(text.find("pa55"), std::string::npos) << text;
  EXPECT_EQ(storedPassword(b.config, "Secret"), "pa55");
  // Nothing the interface received carries it either.
  for (const auto& s : b.w.main.sent())
    EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()).find("pa55"), std::string::npos);
}

// Exchanges of the interface's settings models with a bridge, recorded as
// the bytes on the channels. The app's tests replay them against its
// models, so the two ends cannot drift apart unnoticed. Set
// QTM_UPDATE_TRANSCRIPTS=1 to write the file anew after a deliberate change.
const char kOutbound[] = "com.tessaly.connect/outboundSettings";
const char kOutboundCb[] = "com.tessaly.connect/outboundSettingsCb";
const char kConn[] = "com.tessaly.connect/connSettings";
const char kConnCb[] = "com.tessaly.connect/connSettingsCb";

V outProxyRequest() {
  return names(
      {V("ProxyAutoConfig"), V("ProxyServer"), V("ProxyUserName"), pair("ProxyPassword", true)});
}

struct Transcript {
  const char* name;
  bool perConnection;  // connSettings at 20, every value set counts; else outboundSettings at 10
  std::function<void(plat::Configuration&)> before;
  std::vector<settingstest::Call> calls;
  std::function<void(plat::Configuration&)> after;
};

// fromNative gathers what the interface was sent.
std::string record(const Transcript& t, std::string& fromNative) {
  const char* out = t.perConnection ? kConn : kOutbound;
  const char* in = t.perConnection ? kConnCb : kOutboundCb;
  Bridge b(t.perConnection ? 20 : 10, t.perConnection, out, in);
  // The owner's part: a bridge is ready once built. The device's own data
  // is the per-connection owner's and not part of these exchanges.
  b.channel->addHandler("initConfig", [&b](const V&) {
    b.channel->invoke("configReady", V());
    return V();
  });
  b.channel->addHandler("fetchDeviceData", [](const V&) { return V(); });
  t.before(b.config);
  std::string json =
      settingstest::recordTranscript(b.w.main, t.name, out, in, t.calls, &fromNative);
  t.after(b.config);
  return json;
}

TEST(OrrinSettings, GoldenTranscriptsOfTheInterfacesExchanges) {
  std::vector<Transcript> transcripts = {
      {"outProxy: a new proxy server keeps the stored password",
       false,
       [](plat::Configuration& c) {
         c.find("ProxyServer")->setParam("socks://old.example:1080", 10);
         storePassword(c, "ProxyPassword", "old-secret", 10);
       },
       {{"initConfig", V()},
        {"requestParams", outProxyRequest()},
        {"setProxyParameters", names({V("http://proxy.example:3128"), V("bob"), V()})},
        {"requestParams", outProxyRequest()}},
       [](plat::Configuration& c) {
         EXPECT_STREQ(c.find("ProxyServer")->getValueStr().get(), "http://proxy.example:3128");
         EXPECT_EQ(storedPassword(c, "ProxyPassword"), "old-secret");
       }},
      {"outProxy: a typed password is stored and never sent back",
       false,
       noChange,
       {{"initConfig", V()},
        {"requestParams", outProxyRequest()},
        {"setParamValue", names({V("ProxyPassword"), V("typed-secret"), V(true)})},
        {"requestParams", outProxyRequest()}},
       [](plat::Configuration& c) {
         EXPECT_EQ(storedPassword(c, "ProxyPassword"), "typed-secret");
       }},
      {"outAdvanced: an edit is written at 10, a policy value stays locked",
       false,
       noChange,
       {{"initConfig", V()},
        {"requestParams", names({})},
        {"setParamValue", names({V("Shared"), V("1"), V(false)})},
        {"requestParams", names({})},
        {"setParamValue", names({V("Locked"), V("3"), V(false)})},
        {"requestParams", names({})},
        {"resetToDefault", V("Shared")},
        {"requestParams", names({})}},
       [](plat::Configuration& c) {
         EXPECT_FALSE(c.find("Shared")->hasValueAt(10));
         EXPECT_STREQ(c.find("Locked")->getValueStr().get(), "7");
       }},
  };
  transcripts.push_back({"connSettings: any value set at 20 is modified, one from policy stays",
                         true,
                         noChange,
                         {{"initConfig", V()},
                          {"requestParams", names({})},
                          {"fetchDeviceData", V()},
                          {"setParamValue", names({V("Level"), V("2"), V(false)})},
                          {"requestParams", names({})},
                          {"fetchDeviceData", V()},
                          {"setParamValue", names({V("Locked"), V("0"), V(false)})},
                          {"requestParams", names({})},
                          {"fetchDeviceData", V()}},
                         [](plat::Configuration& c) {
                           EXPECT_STREQ(c.find("Level")->getValueStrAt(20).get(), "2");
                           EXPECT_FALSE(c.find("Locked")->hasValueAt(20));
                         }});
  std::string fromNative;
  std::vector<std::string> recorded;
  for (const Transcript& t : transcripts) recorded.push_back(record(t, fromNative));
  const std::string json = settingstest::transcriptFile(
      "Exchanges of the interface with a settings bridge (outboundSettings at priority 10, "
      "connSettings at 20) over a configuration with values at priorities 0, 10, 20 and 30, "
      "written by OrrinSettingsTest.cpp (QTM_UPDATE_TRANSCRIPTS=1) and replayed by the app's "
      "settings tests. Each exchange: the call message the interface sends, the reply, and the "
      "calls the interface receives meanwhile, in hex of the channel value encoding.",
      recorded);
  for (const char* secret : {"old-secret", "typed-secret"})
    EXPECT_EQ(fromNative.find(ztw::test::toHex({secret, secret + std::strlen(secret)})),
              std::string::npos)
        << secret;

  ztw::test::expectTranscriptFile(QTM_SOURCE_DIR "/testdata/settings_transcripts.json", json);
}

}  // namespace
