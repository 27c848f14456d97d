#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "entVwr/CModuleZitherOutboundSettings.h"
#include "io/IpResolver.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

// The running connection's settings from its window, against the scripted
// server: what the window is told, what its changes do to the session and
// its record, and that they hold on the next connection.
namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;

constexpr const char* kOut = entVwr::CModuleZitherOutboundSettings::kChannel;
constexpr const char* kIn = entVwr::CModuleZitherOutboundSettings::kCallbackChannel;

// What the client asks for, until it goes: each encoding list, and each
// pixel format as {-1, bits per pixel, depth}.
struct EncodingsSeen {
  std::mutex m;
  std::vector<std::vector<int32_t>> lists;
  std::atomic<bool> gone{false};
  void serve(Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    try {
      for (;;) {
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (r.type != 0 && r.type != 2) continue;
        std::lock_guard<std::mutex> lock(m);
        if (r.type == 0)
          lists.push_back({-1, r.pf.bpp, r.pf.depth});
        else
          lists.push_back(r.encodings);
      }
    } catch (const std::exception&) {
      // The viewer closed the connection.
    }
    gone = true;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return lists.size();
  }
  std::vector<int32_t> at(size_t i) {
    std::lock_guard<std::mutex> lock(m);
    return lists.at(i);
  }
  // The last encoding list; empty while there is none.
  std::vector<int32_t> encodings() {
    std::lock_guard<std::mutex> lock(m);
    for (auto it = lists.rbegin(); it != lists.rend(); ++it)
      if (it->empty() || it->front() != -1) return *it;
    return {};
  }
};

struct RecOwner : vwrtest::Owner {
  void serverRecChanged(vwr::CSession*) override { recChanged++; }
  void settingsChanged(vwr::CSession*) override { settings++; }
  int recChanged = 0;
  int settings = 0;
};

// One connection of a session with the settings feature, shown in a
// headless window.
struct Connection {
  ztw::test::HeadlessWindows& w;
  io::FdSelectManager& loop;
  vwrtest::Trace trace;
  RecOwner owner;
  vwr::CFeatureMgr mgr;
  std::unique_ptr<vwr::CSession> session;
  std::unique_ptr<vwrtest::RecordingModule> module;
  std::unique_ptr<vwrtest::TestSecurity> security;
  // Before the server, which goes first: its thread writes here until the
  // viewer's close reaches it.
  EncodingsSeen seen;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};

  Connection(ztw::test::HeadlessWindows& windows, io::FdSelectManager& l,
             plat::SharedPtr<vwr::ServerRec> rec)
      : w(windows), loop(l) {
    std::make_unique<entVwr::CFeatureZitherOutboundSettings>("ZitherOutboundSettings", &mgr)
        .release();
    mgr.setAllEnabled(true);
    session = std::make_unique<vwr::CSession>(&owner, rec);
    session->config().getBoolParam("WarnUnencrypted")->setInt(false, 20);
    security = std::make_unique<vwrtest::TestSecurity>(*session);
    mgr.registerSession(session.get(), true);
    module = std::make_unique<vwrtest::RecordingModule>(session.get(), "m", &trace);
    module->connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session->registerModule(module.get(), true);
    session->setAutoReconnectAllowed(false);
    server.run([this](Peer& peer) { seen.serve(peer); });
    session->connect();
  }
  ~Connection() {
    if (!session->ended()) session->close(false, true);
    vwrtest::settle(loop);
    session->registerModule(module.get(), false);
    mgr.registerSession(session.get(), false);
    security.reset();
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  bool established() {
    bool ok =
        runUntil([&] { return (module->started > 0 && seen.count() > 0) || session->ended(); }) &&
        module->started > 0;
    if (!ok)
      ADD_FAILURE() << "not established: " << session->closeReason().msg() << " " << server.error();
    return ok;
  }
  ztw::test::DecodedReply call(const char* method, const V& arg = V()) {
    auto d = w.main.call(kIn, method, arg);
    return ztw::test::decodeReply(d.reply);
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& c : w.received(0, kOut)) out.push_back(c.first);
    return out;
  }
  V lastDeviceData() {
    V arg;
    for (const auto& c : w.received(0, kOut))
      if (c.first == "fetchDeviceDataResult") arg = c.second;
    return arg;
  }
};

const V* entry(const V& map, const char* key) {
  const V::Map& m = map.getMap();
  auto it = m.find(V(key));
  return it == m.end() ? nullptr : &it->second;
}

plat::SharedPtr<vwr::ServerRec> officeRecord() {
  auto r = std::make_unique<vwr::ServerRec>();
  r->ensureUuid();
  r->setField("Host", "127.0.0.1");
  r->setField("FriendlyName", "Office");
  return plat::SharedPtr<vwr::ServerRec>(r.release());
}

TEST(ConnSettings, ChangedQualityAppliesAtOnceIsSavedAndHoldsOnTheNextConnection) {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  plat::SharedPtr<vwr::ServerRec> rec = officeRecord();
  std::vector<int32_t> autoList, highList;
  {
    Connection c(w, loop, rec);
    ASSERT_TRUE(c.established());
    autoList = c.seen.encodings();
    ASSERT_FALSE(autoList.empty());

    EXPECT_EQ(c.call("initConfig").kind, ztw::test::DecodedReply::kSuccess);
    EXPECT_EQ(c.sent(), std::vector<std::string>{"configReady"});
    // The window reads the parameter as the connection has it.
    auto params = c.call("requestParams", V(V::List{V("Quality")}));
    ASSERT_EQ(params.kind, ztw::test::DecodedReply::kSuccess);
    const V* quality = entry(params.result, "Quality");
    ASSERT_TRUE(quality);
    EXPECT_EQ(entry(*quality, "value")->getString(), plat::String("Auto"));
    EXPECT_FALSE(entry(*quality, "isModified")->getBool());
    EXPECT_EQ(entry(*quality, "allowedValues")->getList().size(), 5u);

    w.main.clearSent();
    EXPECT_EQ(c.call("setParamValue", V(V::List{V("Quality"), V("High"), V(false)})).kind,
              ztw::test::DecodedReply::kSuccess);
    EXPECT_EQ(c.sent(), std::vector<std::string>{"configReady"});
    // The session applies it at once: the server gets the encodings of high
    // quality in their order.
    EXPECT_TRUE(c.runUntil([&] { return c.seen.encodings() != autoList; }));
    highList = c.seen.encodings();
    EXPECT_STREQ(c.session->config().getEnumParam("Quality")->getValueStr().get(), "High");
    // Saved into the record, and its owner told so (the address book keeps it).
    EXPECT_STREQ(rec->getField("Quality"), "High");
    EXPECT_EQ(c.owner.recChanged, 1);
    EXPECT_EQ(c.owner.settings, 1);

    params = c.call("requestParams", V(V::List{V("Quality")}));
    quality = entry(params.result, "Quality");
    EXPECT_EQ(entry(*quality, "value")->getString(), plat::String("High"));
    EXPECT_TRUE(entry(*quality, "isModified")->getBool());
  }
  w.main.clearSent();
  {
    // The next connection of the same record starts with it.
    Connection next(w, loop, rec);
    ASSERT_TRUE(next.established());
    EXPECT_EQ(next.seen.encodings(), highList);
    EXPECT_STREQ(next.session->config().getEnumParam("Quality")->getValueStr().get(), "High");
  }
}

TEST(ConnSettings, RecordFieldsFromTheWindow) {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  plat::SharedPtr<vwr::ServerRec> rec = officeRecord();
  Connection c(w, loop, rec);
  ASSERT_TRUE(c.established());

  // Before "initConfig" the bridge's methods have no handler.
  EXPECT_EQ(c.call("fetchDeviceData").kind, ztw::test::DecodedReply::kNotHandled);
  EXPECT_TRUE(c.sent().empty());

  EXPECT_EQ(c.call("initConfig").kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(c.call("fetchDeviceData").kind, ztw::test::DecodedReply::kSuccess);
  V data = c.lastDeviceData();
  ASSERT_EQ(data.kind(), V::kMap);
  EXPECT_EQ(entry(data, "uuid")->getString(), rec->uuid.toString(true));
  EXPECT_EQ(entry(data, "host")->getString(), plat::String("127.0.0.1"));
  EXPECT_EQ(entry(data, "friendlyName")->getString(), plat::String("Office"));
  EXPECT_TRUE(entry(data, "isCurrentSession")->getBool());
  EXPECT_FALSE(entry(data, "editableHost")->getBool());
  EXPECT_FALSE(entry(data, "signature"));
  EXPECT_FALSE(entry(data, "thumbnail"));

  // An empty name removes it; the session's settings are applied again.
  const int before = c.owner.settings;
  EXPECT_EQ(c.call("setFriendlyName", V("")).kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_FALSE(rec->hasField("FriendlyName"));
  EXPECT_FALSE(entry(c.lastDeviceData(), "friendlyName"));
  EXPECT_EQ(c.owner.settings, before + 1);

  // The running session's host is refused: nothing saved, nothing sent.
  for (const char* host : {"10.0.0.9", ""}) {
    w.main.clearSent();
    EXPECT_EQ(c.call("setHost", V(host)).kind, ztw::test::DecodedReply::kError);
    EXPECT_STREQ(rec->host(), "127.0.0.1");
    EXPECT_TRUE(c.sent().empty());
    EXPECT_EQ(c.owner.settings, before + 1);
  }

  EXPECT_EQ(c.call("setScreenPreview", V("2")).kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_STREQ(rec->getField("selectedPreview"), "2");

  // One window: monitor 0 means every monitor, the global Scaling.
  w.main.clearSent();
  EXPECT_EQ(c.call("setScaling", V(V::List{V("100%"), V(int32_t(0))})).kind,
            ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(c.sent(), std::vector<std::string>{"configReady"});
  EXPECT_STREQ(rec->getField("Scaling"), "100%");
  EXPECT_STREQ(c.session->config().getStringParam("Scaling")->getValueStr().get(), "100%");

  // Wrong kinds fail the call and change nothing.
  EXPECT_EQ(c.call("setFriendlyName", V(int32_t(3))).kind, ztw::test::DecodedReply::kError);
  EXPECT_EQ(c.call("setScaling", V("100%")).kind, ztw::test::DecodedReply::kError);

  // A second "initConfig": a fresh bridge from the current settings.
  w.main.clearSent();
  EXPECT_EQ(c.call("initConfig").kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(c.sent(), std::vector<std::string>{"configReady"});
  auto params = c.call("requestParams", V(V::List{V("Scaling")}));
  EXPECT_EQ(entry(*entry(params.result, "Scaling"), "value")->getString(), plat::String("100%"));
}

TEST(ConnSettings, PolicyLockedAndUnknownParameters) {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  Connection c(w, loop, officeRecord());
  ASSERT_TRUE(c.established());
  c.session->config().getBoolParam("SendKeyEvents")->setInt(true, 30);
  EXPECT_EQ(c.call("initConfig").kind, ztw::test::DecodedReply::kSuccess);

  auto params = c.call("requestParams", V(V::List{V("SendKeyEvents"), V("NoSuch")}));
  ASSERT_EQ(params.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(params.result.getMap().size(), 1u);
  EXPECT_TRUE(entry(*entry(params.result, "SendKeyEvents"), "isPolicyLocked")->getBool());

  w.main.clearSent();
  EXPECT_EQ(c.call("setParamValue", V(V::List{V("SendKeyEvents"), V("0"), V(false)})).kind,
            ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(c.session->config().getBoolParam("SendKeyEvents")->getValueStr(), plat::String("1"));
  EXPECT_EQ(c.call("setParamValue", V(V::List{V("NoSuch"), V("0"), V(false)})).kind,
            ztw::test::DecodedReply::kSuccess);
  // Each still ends in a save and "configReady".
  EXPECT_EQ(c.sent(), (std::vector<std::string>{"configReady", "configReady"}));

  // The whole list: no expert or advanced parameters.
  params = c.call("requestParams", V(V::List{}));
  ASSERT_EQ(params.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_TRUE(entry(params.result, "Quality"));
  EXPECT_FALSE(entry(params.result, "_MaxClipboardKeystrokesPasteSize"));
  EXPECT_FALSE(entry(params.result, "IdHash"));
}

}  // namespace
