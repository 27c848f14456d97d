#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "entVwr/CModuleZitherMonitorSelect.h"
#include "entVwr/ZitherFeatures.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "rfb/MsgTypes.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;
using Calls = std::vector<std::pair<std::string, V>>;

constexpr const char* kSelectCh = entVwr::CModuleZitherMonitorSelect::kSelectChannel;
constexpr const char* kActionsCh = entVwr::CModuleZitherMonitorSelect::kActionsChannel;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

void text8(std::vector<uint8_t>& out, const std::string& text) {
  out.push_back(uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

void s32(std::vector<uint8_t>& out, int32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(uint32_t(v) >> shift));
}

struct Mon {
  int32_t l, t, r, b;
  std::string id;
};

// Message 0: the monitor list, the current monitor and the availability.
std::vector<uint8_t> monitorList(const std::vector<Mon>& monitors, const std::string& current,
                                 bool available) {
  std::vector<uint8_t> m{0, uint8_t(monitors.size())};
  uint32_t n = 0;
  for (const Mon& mon : monitors) {
    m.insert(m.end(), {1, 0, 9, 1});
    s32(m, int32_t(n++));
    for (int32_t v : {mon.l, mon.t, mon.r, mon.b}) s32(m, v);
    text8(m, mon.id);
    text8(m, "Display " + mon.id);
    text8(m, "unused");
  }
  text8(m, current);
  m.push_back(available ? 1 : 0);
  return m;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, s.empty() ? "%02x" : " %02x", v);
    s += b;
  }
  return s;
}

// A 640 x 480 server of two monitors, the left one at negative x. It keeps
// every "MonitorSelect" message of the client and answers the n-th with
// the n-th step of its script.
struct MonitorSession {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CFeatureMgr features;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  std::mutex mutex;
  std::vector<std::string> asked;  // server thread

  MonitorSession() {
    rfbtest::useEnglishTexts();
    entVwr::createZitherInputFeatures(&features);
    features.setAllEnabled(true);
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
    features.registerSession(&session, true);
    const std::vector<Mon> monitors{{-320, 0, 0, 480, "left"}, {0, 0, 320, 480, "right"}};
    server.run([this, monitors](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      peer.enableExtension("MonitorSelect", true);
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          if (r.type != rfb::msgTypeExtensionMsg || r.text != "MonitorSelect") continue;
          size_t n;
          {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(hex(r.data));
            n = asked.size();
          }
          if (n == 1) peer.extensionMsg("MonitorSelect", monitorList(monitors, "right", true));
          if (n == 2) peer.extensionMsg("MonitorSelect", {3, 4, 'l', 'e', 'f', 't'});
          if (n == 3) peer.extensionMsg("MonitorSelect", monitorList(monitors, "", false));
        }
      } catch (const plat::Exception&) {
        // The client went away.
      }
    });
    session.connect();
  }
  ~MonitorSession() {
    features.registerSession(&session, false);
    session.registerModule(&module, false);
    io::IpResolverMgr::resetInstance();
  }
  entVwr::CModuleZitherMonitorSelect* selector() {
    for (vwr::CModule* m : session.modules())
      if (auto* s = dynamic_cast<entVwr::CModuleZitherMonitorSelect*>(m)) return s;
    return nullptr;
  }
  DecodedReply select(int32_t index, bool multi, int64_t window = 0) {
    return ztw::test::decodeReply(
        w.engine(window)
            ->call(kActionsCh, "selectMonitor", V(V::List{V(index), V(multi)}))
            .reply);
  }
  size_t askedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return asked.size();
  }
  std::string askedAt(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < asked.size() ? asked[i] : "";
  }
  bool waitFor(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  void finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

TEST(ZitherMonitorSelect, TheServersMonitorsAndTheUsersChoiceGoBothWays) {
  MonitorSession t;
  // Both ends have the extension: the client asks for the list.
  ASSERT_TRUE(t.waitFor([&] { return !t.w.received(0, kSelectCh).empty(); }));
  EXPECT_EQ(t.askedAt(0), "01");
  EXPECT_EQ(t.w.received(0, kSelectCh),
            (Calls{{"setEnabled", V(true)}, {"setNumberOfMonitors", V(int32_t(2))}}));
  // The layout starts at (0, 0); the current monitor is the one named.
  ASSERT_EQ(t.session.monitors().size(), 2u);
  EXPECT_EQ(t.session.monitors()[0].rect, rfb::Rect(0, 0, 320, 480));
  EXPECT_EQ(t.session.monitors()[1].rect, rfb::Rect(320, 0, 640, 480));
  EXPECT_EQ(t.session.monitors()[1].id, "right");
  EXPECT_EQ(t.session.currentMonitor(), 1);

  // One monitor: the server is asked for it by its identifier. Its answer
  // that it now sends "left" moves the session, not the interface.
  t.w.clearSent();
  EXPECT_EQ(t.select(1, false).kind, DecodedReply::kSuccess);
  ASSERT_TRUE(t.waitFor([&] { return t.session.currentMonitor() == 0; }));
  EXPECT_EQ(t.askedAt(1), "00 05 72 69 67 68 74");
  EXPECT_TRUE(t.w.received(0, kSelectCh).empty());

  // An index past the list asks for the whole desktop; the list that
  // follows says selection is off, and only that is told.
  EXPECT_EQ(t.select(5, false).kind, DecodedReply::kSuccess);
  ASSERT_TRUE(t.waitFor([&] { return !t.w.received(0, kSelectCh).empty(); }));
  EXPECT_EQ(t.askedAt(2), "00 00");
  EXPECT_EQ(t.w.received(0, kSelectCh), (Calls{{"setEnabled", V(false)}}));
  EXPECT_EQ(t.selector()->monitorCount(), 2);
  EXPECT_EQ(t.session.currentMonitor(), -1);

  // The multi view while the whole desktop comes tells the server nothing:
  // the next thing it hears is the single monitor asked for after it.
  EXPECT_EQ(t.select(0, true).kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.select(0, false).kind, DecodedReply::kSuccess);
  ASSERT_TRUE(t.waitFor([&] { return t.askedCount() == 4; }));
  EXPECT_EQ(t.askedAt(3), "00 04 6c 65 66 74");

  // A window that announces itself makes every window hear the state.
  t.w.clearSent();
  const int64_t sub = ztw::MultiWindowManager::inst().createWindow(
      plat::String("connectedViewerSubWindow"), ztw::Pair{10, 10}, ztw::Pair{1280, 720});
  t.w.announce(sub);
  const Calls state{{"setEnabled", V(false)},
                    {"setNumberOfMonitors", V(int32_t(2))},
                    {"setCurrentSelection", V(V::List{V(int32_t(0)), V(false)})}};
  EXPECT_EQ(t.w.received(0, kSelectCh), state);
  EXPECT_EQ(t.w.received(sub, kSelectCh), state);

  // Wrong kinds are refused; an index read before the failure stays.
  EXPECT_EQ(t.select(1, false, sub).kind, DecodedReply::kSuccess);
  for (const V& bad : {V(V::List{V(1.0), V(false)}), V(V::List{V(int32_t(1))}), V(int32_t(1))})
    EXPECT_EQ(ztw::test::decodeReply(t.w.engine(0)->call(kActionsCh, "selectMonitor", bad).reply)
                  .kind,
              DecodedReply::kError);
  t.finish();
}

}  // namespace
