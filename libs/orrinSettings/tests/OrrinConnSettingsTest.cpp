#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "cmisc/Thumb.h"
#include "orrinSettings/OrrinConnSettings.h"
#include "plat/Configuration.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/ServerRecStore.h"
#include "vwr/Syncable.h"
#include "zitherWrapper/UiChannelHelper.h"

// One device's settings as the address book edits them: records kept in a
// folder, a test owner on the connSettings pair that answers "initConfig"
// with a device uuid, and every change saved back to the record's file.
namespace {

using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;

const char kConn[] = "com.tessaly.connect/connSettings";
const char kConnCb[] = "com.tessaly.connect/connSettingsCb";
const char* const kQualities[] = {"Auto", "High", "Medium", "Low", "Custom", nullptr};

// The parameters a device shows, and some it must not: the proxy's server
// and user name and a setting of the whole application.
void fillBase(plat::Configuration& c) {
  c.newEnumParam("Quality", "d", "Auto", kQualities);
  c.newStringParam("Scaling", "d", "FitAutoAspect");
  c.newStringParam("ScalingMonitors", "d", "", true);
  c.newBoolParam("SendKeyEvents", "d", true);
  c.newStringParam("ProxyServer", "d", "<system>");
  c.newStringParam("ProxyUserName", "d", "");
  c.newBoolParam("AppWide", "d", false, false, "notPerConn");
}

// The address book's part, as far as these tests need it.
struct StoreOwner : orrinSettings::OrrinSaveSettingsCb {
  ztw::test::HeadlessWindows w;
  plattest::ScratchDir dir;
  std::string folder = dir / "ViewerStore";
  vwr::ServerRecStoreFile store{folder.c_str(), "tolmar"};
  plat::Configuration base{"T"};
  std::unique_ptr<ztw::UiChannelHelper> channel =
      std::make_unique<ztw::UiChannelHelper>(plat::String(kConn), plat::String(kConnCb));
  vwr::ServerRecs records;
  vwr::ServerRecPtr editing;
  std::unique_ptr<orrinSettings::OrrinConnSettings> settings;
  bool currentSession = false;
  int saves = 0;

  StoreOwner() {
    fillBase(base);
    channel->addHandler("initConfig", [this](const V& uuid) {
      plat::Uuid id;
      plat::Uuid::parse(id, uuid.getString().get());
      auto it = vwr::findRecByUuid(records, id);
      if (it == records.end()) throw plat::Exception("No such device");
      editing = *it;
      // The new one replaces the handlers before the old one goes.
      auto fresh = std::make_unique<orrinSettings::OrrinConnSettings>(editing, channel.get(), base,
                                                                      this, currentSession);
      settings = std::move(fresh);
      return V();
    });
  }
  ~StoreOwner() override {
    settings.reset();
    channel.reset();
  }
  void saveSettings(plat::Configuration& config) override {
    saves++;
    vwr::Syncable::updateFromConfiguration(*editing, config,
                                           orrinSettings::OrrinConnSettings::kPriority);
    EXPECT_TRUE(store.trySave(*editing));
  }
  vwr::ServerRecPtr add(const char* host, const char* uuid = nullptr) {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    if (uuid)
      plat::Uuid::parse(r->uuid, uuid);
    else
      r->ensureUuid();
    r->setField("Host", host);
    records.push_back(r);
    EXPECT_TRUE(store.trySave(*r));
    return r;
  }
  // The records as a new run reads them.
  vwr::ServerRecs reload() {
    vwr::ServerRecs out;
    store.loadAll(out);
    return out;
  }
  DecodedReply call(const char* method, const V& arg = V()) {
    return ztw::test::decodeReply(w.main.call(kConnCb, method, arg).reply);
  }
  DecodedReply open(const vwr::ServerRecPtr& r) {
    return call("initConfig", V(r->uuid.toString(true)));
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& c : w.received(0, kConn)) out.push_back(c.first);
    return out;
  }
  V deviceData() {
    V last;
    for (const auto& c : w.received(0, kConn))
      if (c.first == "fetchDeviceDataResult") last = c.second;
    return last;
  }
};

const V* entry(const V& map, const char* key) {
  const V::Map& m = map.getMap();
  auto it = m.find(V(key));
  return it == m.end() ? nullptr : &it->second;
}

std::string text(const V* v) { return v ? v->getString().get() : "(absent)"; }

// A 3 x 2 preview in the stored form.
plat::MBuf storedThumb() {
  rfb::ManagedPixelBuffer pixels(cmisc::Thumb::nativeFormat(), rfb::Rect(0, 0, 3, 2));
  int32_t stride = 0;
  uint8_t* p = pixels.getPixelsRW(pixels.getRect(), &stride);
  for (int i = 0; i < 2 * stride * 4; i++) p[i] = static_cast<uint8_t>(40 + i);
  return cmisc::Thumb::encode(pixels);
}

TEST(OrrinConnSettings, EdgeCasesOfOneDevice) {
  struct Case {
    const char* what;
    std::function<void(vwr::ServerRec&)> record;
    bool currentSession;
    int windows;  // interface windows open in the process
    const char* method;
    V arg;
    bool fails;
    std::vector<std::string> sent;  // after the call
    std::function<void(StoreOwner&, const vwr::ServerRec&)> check;
  };
  const auto plain = [](vwr::ServerRec&) {};
  const auto browsed = [](vwr::ServerRec& r) {
    plat::Uuid::generate(r.browsedUuid);
    r.props[plat::String("BrowsedName")] = plat::String("Team Mac");
  };
  const auto cloudEndpoint = [](vwr::ServerRec& r) {
    r.setHost("[hosted:viewer/s3cret/server-two]");
  };
  const auto hostIs = [](const char* host) {
    return [host](StoreOwner& o, const vwr::ServerRec& r) {
      EXPECT_STREQ(r.host(), host);
      EXPECT_STREQ(o.reload().front()->host(), host) << "as stored";
    };
  };
  const std::vector<Case> cases = {
      {"a browsed record's host is refused, saved nowhere",
       browsed,
       false,
       1,
       "setHost",
       V("other.example"),
       true,
       {},
       hostIs("office.example")},
      {"so is the running session's",
       plain,
       true,
       1,
       "setHost",
       V("other.example"),
       true,
       {},
       hostIs("office.example")},
      {"a browsed record's empty host is refused too",
       browsed,
       false,
       1,
       "setHost",
       V(""),
       true,
       {},
       hostIs("office.example")},
      {"an address-book record takes a new host",
       plain,
       false,
       1,
       "setHost",
       V("other.example"),
       false,
       {"fetchDeviceDataResult"},
       hostIs("other.example")},
      {"an empty host neither saves nor sends device data",
       plain,
       false,
       1,
       "setHost",
       V(""),
       false,
       {},
       [](StoreOwner& o, const vwr::ServerRec&) { EXPECT_EQ(o.saves, 0); }},
      {"a cloud endpoint's masked form sent back changes nothing",
       cloudEndpoint,
       false,
       1,
       "setHost",
       V("[hosted:viewer/****/server-two]"),
       false,
       {},
       [](StoreOwner& o, const vwr::ServerRec& r) {
         EXPECT_STREQ(r.host(), "[hosted:viewer/s3cret/server-two]");
         EXPECT_EQ(o.saves, 0);
       }},
      {"a cloud endpoint reaches the page masked",
       cloudEndpoint,
       false,
       1,
       "fetchDeviceData",
       V(),
       false,
       {"fetchDeviceDataResult"},
       [](StoreOwner& o, const vwr::ServerRec&) {
         EXPECT_EQ(text(entry(o.deviceData(), "host")), "[hosted:viewer/****/server-two]");
       }},
      {"a host that is no text fails",
       plain,
       false,
       1,
       "setHost",
       V(int32_t(1)),
       true,
       {},
       hostIs("office.example")},
      {"a browsed record's data: no editable host, its team name",
       browsed,
       false,
       1,
       "fetchDeviceData",
       V(),
       false,
       {"fetchDeviceDataResult"},
       [](StoreOwner& o, const vwr::ServerRec&) {
         const V d = o.deviceData();
         EXPECT_FALSE(entry(d, "editableHost")->getBool());
         EXPECT_FALSE(entry(d, "isCurrentSession")->getBool());
         EXPECT_EQ(text(entry(d, "nameInTeam")), "Team Mac");
       }},
      {"without an identity: neither catchphrase nor signature",
       plain,
       false,
       1,
       "fetchDeviceData",
       V(),
       false,
       {"fetchDeviceDataResult"},
       [](StoreOwner& o, const vwr::ServerRec&) {
         const V d = o.deviceData();
         EXPECT_TRUE(entry(d, "editableHost")->getBool());
         EXPECT_FALSE(entry(d, "catchphrase"));
         EXPECT_FALSE(entry(d, "signature"));
         EXPECT_FALSE(entry(d, "nameInTeam"));
         EXPECT_FALSE(entry(d, "username"));
       }},
      {"with an identity: both, and the user name expanded",
       [](vwr::ServerRec& r) {
         const uint8_t key[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
         r.setIdentity(key, sizeof key);
         r.setField("UserName", "$USER");
       },
       false,
       1,
       "fetchDeviceData",
       V(),
       false,
       {"fetchDeviceDataResult"},
       [](StoreOwner& o, const vwr::ServerRec&) {
         const V d = o.deviceData();
         const std::string phrase = text(entry(d, "catchphrase"));
         EXPECT_FALSE(phrase.empty());
         EXPECT_EQ(phrase.back(), '.');
         EXPECT_FALSE(text(entry(d, "signature")).empty());
         EXPECT_EQ(text(entry(d, "username")), vwr::loginName().get());
       }},
      {"a stored preview comes opaque, with its size",
       [](vwr::ServerRec& r) {
         const plat::MBuf t = storedThumb();
         r.setThumbnail(t.data(), static_cast<int32_t>(t.size()));
       },
       false,
       1,
       "fetchDeviceData",
       V(),
       false,
       {"fetchDeviceDataResult"},
       [](StoreOwner& o, const vwr::ServerRec&) {
         const V d = o.deviceData();
         ASSERT_TRUE(entry(d, "thumbnail"));
         EXPECT_EQ(entry(d, "width")->getInt32(), 3);
         EXPECT_EQ(entry(d, "height")->getInt32(), 2);
         const auto& bytes = entry(d, "thumbnail")->getByteList();
         ASSERT_EQ(bytes.size(), 3u * 2 * 4);
         for (size_t i = 3; i < bytes.size(); i += 4) EXPECT_EQ(bytes[i], 255);
       }},
      {"a preview that does not decode is left out",
       [](vwr::ServerRec& r) {
         const uint8_t junk[] = {0, 0, 0, 3, 0, 0, 0, 2, 9, 9};
         r.setThumbnail(junk, sizeof junk);
       },
       false,
       1,
       "fetchDeviceData",
       V(),
       false,
       {"fetchDeviceDataResult"},
       [](StoreOwner& o, const vwr::ServerRec&) {
         const V d = o.deviceData();
         EXPECT_FALSE(entry(d, "thumbnail"));
         EXPECT_FALSE(entry(d, "width"));
       }},
      {"an empty friendly name removes it",
       [](vwr::ServerRec& r) { r.setField("FriendlyName", "Office"); },
       false,
       1,
       "setFriendlyName",
       V(""),
       false,
       {"fetchDeviceDataResult"},
       [](StoreOwner& o, const vwr::ServerRec& r) {
         EXPECT_FALSE(r.hasField("FriendlyName"));
         EXPECT_FALSE(entry(o.deviceData(), "friendlyName"));
         EXPECT_FALSE(o.reload().front()->hasField("FriendlyName"));
       }},
      {"scaling for window 0 with one window is the whole desktop's",
       plain,
       false,
       1,
       "setScaling",
       V(V::List{V("100%"), V(int32_t(0))}),
       false,
       {"configReady"},
       [](StoreOwner&, const vwr::ServerRec& r) {
         EXPECT_STREQ(r.getField("Scaling"), "100%");
         EXPECT_FALSE(r.hasField("ScalingMonitors"));
       }},
      {"with two windows it is monitor 0's",
       plain,
       false,
       2,
       "setScaling",
       V(V::List{V("FitWidth"), V(int32_t(0))}),
       false,
       {"configReady"},
       [](StoreOwner& o, const vwr::ServerRec& r) {
         EXPECT_FALSE(r.hasField("Scaling"));
         EXPECT_STREQ(r.getField("ScalingMonitors"), "0=FitWidth");
         EXPECT_STREQ(o.reload().front()->getField("ScalingMonitors"), "0=FitWidth");
       }},
      {"a scaling without its window fails and changes nothing",
       plain,
       false,
       1,
       "setScaling",
       V(V::List{V("100%")}),
       true,
       {},
       [](StoreOwner& o, const vwr::ServerRec& r) {
         EXPECT_FALSE(r.hasField("Scaling"));
         EXPECT_EQ(o.saves, 0);
       }},
      {"the whole list leaves out the proxy and application-wide settings",
       plain,
       false,
       1,
       "requestParams",
       V(V::List{}),
       false,
       {},
       [](StoreOwner& o, const vwr::ServerRec&) {
         const V d = o.call("requestParams", V(V::List{})).result;
         EXPECT_TRUE(entry(d, "Quality"));
         EXPECT_TRUE(entry(d, "Scaling"));
         EXPECT_FALSE(entry(d, "ProxyServer"));
         EXPECT_FALSE(entry(d, "ProxyUserName"));
         EXPECT_FALSE(entry(d, "AppWide"));
         // Asked by name, they are still described.
         EXPECT_TRUE(entry(o.call("requestParams", V(V::List{V("AppWide")})).result, "AppWide"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreOwner o;
    o.currentSession = c.currentSession;
    vwr::ServerRecPtr r = o.add("office.example");
    c.record(*r);
    ASSERT_TRUE(o.store.trySave(*r));
    for (int i = 1; i < c.windows; i++)
      o.w.manager.createWindow(plat::String("connectedViewerSubWindow"), {10, 10}, {300, 200});
    ASSERT_EQ(o.open(r).kind, DecodedReply::kSuccess);
    EXPECT_EQ(o.sent(), std::vector<std::string>{"configReady"});
    o.w.clearSent();
    const DecodedReply reply = o.call(c.method, c.arg);
    EXPECT_EQ(reply.kind, c.fails ? DecodedReply::kError : DecodedReply::kSuccess) << reply.message;
    EXPECT_EQ(o.sent(), c.sent);
    if (c.fails) EXPECT_EQ(o.saves, 0);
    c.check(o, *r);
  }
}

TEST(OrrinConnSettings, AChangeIsSavedToTheRecordsFileAndSeenByTheNextEditor) {
  vwr::ServerRecs again;
  plat::Uuid id;
  {
    StoreOwner o;
    vwr::ServerRecPtr r = o.add("office.example");
    id = r->uuid;
    ASSERT_EQ(o.open(r).kind, DecodedReply::kSuccess);
    EXPECT_EQ(o.call("setParamValue", V(V::List{V("Quality"), V("Low"), V(false)})).kind,
              DecodedReply::kSuccess);
    EXPECT_EQ(o.call("setParamValue", V(V::List{V("SendKeyEvents"), V("false"), V(false)})).kind,
              DecodedReply::kSuccess);
    EXPECT_EQ(o.call("setFriendlyName", V("Office Mac")).kind, DecodedReply::kSuccess);
    EXPECT_EQ(o.saves, 3);
    again = o.reload();
  }
  // A new run: the records from the files, a new editor over them.
  StoreOwner next;
  next.records = again;
  ASSERT_EQ(next.records.size(), 1u);
  ASSERT_EQ(next.open(next.records.front()).kind, DecodedReply::kSuccess);
  EXPECT_EQ(next.records.front()->uuid, id);
  const V params =
      next.call("requestParams", V(V::List{V("Quality"), V("SendKeyEvents"), V("Scaling")})).result;
  EXPECT_EQ(text(entry(*entry(params, "Quality"), "value")), "Low");
  EXPECT_TRUE(entry(*entry(params, "Quality"), "isModified")->getBool());
  EXPECT_EQ(text(entry(*entry(params, "SendKeyEvents"), "value")), "0");
  EXPECT_FALSE(entry(*entry(params, "Scaling"), "isModified")->getBool());
  next.call("fetchDeviceData");
  EXPECT_EQ(text(entry(next.deviceData(), "friendlyName")), "Office Mac");
  // Resetting a device's value gives it the application's again, on disk too.
  EXPECT_EQ(next.call("resetToDefault", V("Quality")).kind, DecodedReply::kSuccess);
  EXPECT_FALSE(next.reload().front()->hasField("Quality"));
}

// What the device settings dialog exchanges with one device's settings, as
// the bytes on the channels; the app's tests replay them against its model
// and dialog. QTM_UPDATE_TRANSCRIPTS=1 writes the file anew.
TEST(OrrinConnSettings, GoldenTranscriptsOfTheDeviceDialog) {
  struct Transcript {
    const char* name;
    std::function<void(vwr::ServerRec&)> record;
    std::vector<std::pair<const char*, V>> calls;  // after "initConfig"
  };
  const std::vector<Transcript> transcripts = {
      {"a browsed device: its host refused, a new name taken",
       [](vwr::ServerRec& r) {
         plat::Uuid::generate(r.browsedUuid);
         r.props[plat::String("BrowsedName")] = plat::String("Team Mac");
         r.setField("Scaling", "AspectFit");
       },
       {{"requestParams", V(V::List{})},
        {"fetchDeviceData", V()},
        {"setHost", V("other.example")},
        {"setFriendlyName", V("Office")}}},
      {"an address-book device: scaling and quality",
       [](vwr::ServerRec& r) { r.setField("selectedPreview", "1"); },
       {{"requestParams", V(V::List{})},
        {"fetchDeviceData", V()},
        {"setScaling", V(V::List{V("150%"), V(int32_t(0))})},
        {"requestParams", V(V::List{})},
        {"fetchDeviceData", V()},
        {"setParamValue", V(V::List{V("Quality"), V("High"), V(false)})},
        {"requestParams", V(V::List{})},
        {"fetchDeviceData", V()},
        {"setHost", V("other.example")}}},
  };
  std::string json =
      "{\n  \"about\": \"Exchanges of the device settings dialog with one device's settings "
      "(records in a folder, a fixed uuid), written by OrrinConnSettingsTest.cpp "
      "(QTM_UPDATE_TRANSCRIPTS=1) and replayed by the app's settings tests. Each exchange: the "
      "call message the interface sends, the reply, and the calls the interface receives "
      "meanwhile, in hex of the channel value encoding.\",\n  \"transcripts\": [\n";
  for (size_t t = 0; t < transcripts.size(); ++t) {
    StoreOwner o;
    // A fixed uuid, so that the bytes stay the same from run to run.
    vwr::ServerRecPtr r = o.add("office.example", t == 0 ? "0a1b2c3d-0000-4000-8000-000000000001"
                                                         : "0a1b2c3d-0000-4000-8000-000000000002");
    transcripts[t].record(*r);
    std::vector<std::pair<const char*, V>> calls = {{"initConfig", V(r->uuid.toString(true))}};
    calls.insert(calls.end(), transcripts[t].calls.begin(), transcripts[t].calls.end());
    json += std::string("    {\"name\": \"") + transcripts[t].name + "\", \"incoming\": \"" +
            kConn + "\", \"outgoing\": \"" + kConnCb + "\", \"exchanges\": [\n";
    for (size_t i = 0; i < calls.size(); ++i) {
      o.w.clearSent();
      const ztw::test::Bytes call = ztw::test::encodeCall(calls[i].first, calls[i].second);
      auto delivery = o.w.main.deliver(kConnCb, call);
      EXPECT_TRUE(delivery.answered) << calls[i].first;
      std::string toInterface;
      for (const auto& sent : o.w.main.sent())
        if (sent.channel == kConn)
          toInterface +=
              (toInterface.empty() ? "\"" : ", \"") + ztw::test::toHex(sent.bytes) + "\"";
      json += "      {\"call\": \"" + ztw::test::toHex(call) + "\", \"reply\": \"" +
              ztw::test::toHex(delivery.reply) + "\", \"toInterface\": [" + toInterface + "]}" +
              (i + 1 < calls.size() ? ",\n" : "\n");
    }
    json += std::string("    ]}") + (t + 1 < transcripts.size() ? ",\n" : "\n");
  }
  json += "  ]\n}\n";
  ztw::test::expectTranscriptFile(QTM_SOURCE_DIR "/testdata/conn_settings_transcripts.json", json);
}

}  // namespace
