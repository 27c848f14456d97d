#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeDesktop.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "MsgIpcTestSupport.h"
#include "TestAppIdentity.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/SharedMem.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ConnClose.h"
#include "rfb/Cursor.h"
#include "rfb/Proto.h"
#include "rfbext/CMonitorSelectExtension.h"
#include "svr/AgentMonitorSelect.h"
#include "svr/SServerAgent.h"
#include "svr/ShmPixelBuffer.h"
#include "svr/UpdateScheduler.h"

namespace {

using io::test::frameMessage;
using io::test::runTurns;
using io::test::runUntil;
using rfb::Rect;
using rfb::Region;
using svrtest::FakeDesktop;

struct Msg {
  std::string name;
  std::string payload;
};

// The server's end: a channel that records every message it is sent.
class ServerEnd : public io::MsgIpc::Callback, public io::MsgIpc::Reader {
 public:
  explicit ServerEnd(int fd) : ipc(this, "Server", false) {
    ipc.allowMsgSize(1 << 20);
    setChannel(&ipc);
    ipc.addReader(nullptr, this);
    ipc.ioAccept(new io::FdIo(fd, true));
  }
  ~ServerEnd() override { ipc.removeReader(this); }
  void msgIpcShutdown(io::MsgIpc*) override { closed = true; }
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    std::string bytes;
    while (!in.atEnd()) bytes.push_back(static_cast<char>(in.readU8()));
    got.push_back({name, bytes});
    return true;
  }
  void send(const char* name, const std::string& payload = "") {
    rdr::OutStream& os = ipc.writeMsg(name);
    os.writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
    ipc.endMsg();
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const Msg& m : got) n += m.name == name;
    return n;
  }
  const Msg* last(const std::string& name) const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  io::MsgIpc ipc;
  std::vector<Msg> got;
  bool closed = false;
};

std::string be32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

class Callback : public svr::SServerAgent::Callback {
 public:
  void desktopStateChanged(svr::SServerAgent*, bool started) override { states.push_back(started); }
  void serverClosed(svr::SServerAgent*) override { closed++; }
  std::vector<bool> states;
  int closed = 0;
};

class SServerAgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { identity_ = new plattest::TestAppIdentity("qtmagenttest"); }
  static void TearDownTestSuite() {
    delete identity_;
    identity_ = nullptr;
  }
  static plattest::TestAppIdentity* identity_;

  SServerAgentTest() {
    agent = std::make_unique<svr::SServerAgent>(&callback, &desktop);
    agent->ioAccept(new io::FdIo(pair->take(0), true));
    server = std::make_unique<ServerEnd>(pair->take(1));
  }
  ~SServerAgentTest() override {
    agent.reset();
    server.reset();
    runTurns(loop, 1);
  }
  void waitFor(const std::string& name, int n = 1) {
    ASSERT_TRUE(runUntil(loop, [&] { return server->count(name) >= n; }))
        << "waited for " << n << " \"" << name << "\"";
  }
  void waitForCall(const std::string& call) {
    ASSERT_TRUE(runUntil(loop,
                         [&] {
                           for (const std::string& c : desktop.calls)
                             if (c == call) return true;
                           return false;
                         }))
        << "waited for the desktop's " << call;
  }
  // A new connection to the same agent, as after the server restarted.
  void relink() {
    server.reset();
    pair = std::make_unique<io::test::SocketPair>();
    agent->ioAccept(new io::FdIo(pair->take(0), true));
    server = std::make_unique<ServerEnd>(pair->take(1));
  }
  void startDesktop() {
    server->send("start");
    waitFor("setPixelBuffer");
  }

  io::FdSelectManager loop;
  std::unique_ptr<io::test::SocketPair> pair = std::make_unique<io::test::SocketPair>();
  Callback callback;
  FakeDesktop desktop;
  std::unique_ptr<svr::SServerAgent> agent;
  std::unique_ptr<ServerEnd> server;
};

plattest::TestAppIdentity* SServerAgentTest::identity_ = nullptr;

TEST_F(SServerAgentTest, linkStartsWithInitThenRectAndFormat) {
  waitFor("initRectAndPf");
  ASSERT_GE(server->got.size(), 2u);
  EXPECT_EQ(server->got[0].name, "init");
  EXPECT_EQ(server->got[0].payload, be32(svr::SServerAgent::kLinkId));
  EXPECT_EQ(server->got[1].name, "initRectAndPf");
  rdr::MemInStream in(server->got[1].payload.data(), int32_t(server->got[1].payload.size()));
  EXPECT_EQ(in.readS32(), 0);
  EXPECT_EQ(in.readS32(), 0);
  EXPECT_EQ(in.readS32(), 64);
  EXPECT_EQ(in.readS32(), 32);
  rfb::PixelFormat pf;
  pf.read(in);
  EXPECT_TRUE(pf.equal(rfb::PixelFormat::rgb888()));
}

TEST_F(SServerAgentTest, serverMapsTheSegmentAndANewOneFollowsAResize) {
  startDesktop();
  EXPECT_EQ(callback.states, std::vector<bool>{true});
  auto mapped = [&](uint8_t expectFlag) {
    const Msg* m = server->last("setPixelBuffer");
    rdr::MemInStream in(m->payload.data(), int32_t(m->payload.size()));
    rfb::PixelFormat pf;
    pf.read(in);
    for (int i = 0; i < 4; i++) in.readS32();
    uint32_t stride = in.readU32();
    EXPECT_EQ(in.readU8(), expectFlag);
    EXPECT_EQ(stride, uint32_t(desktop.width));
    return expectFlag ? plat::SharedMem::receive(in) : nullptr;
  };
  std::unique_ptr<plat::SharedMem> shm = mapped(1);
  ASSERT_TRUE(shm);
  uint32_t px;
  memcpy(&px, shm->data() + (5 * 64 + 7) * 4, 4);
  EXPECT_EQ(px, 0x00102030u);

  // The same buffer again sends nothing.
  agent->setPixelBuffer(desktop.pb.get());
  desktop.resize(100);
  waitFor("setPixelBuffer", 2);
  std::unique_ptr<plat::SharedMem> shm2 = mapped(1);
  ASSERT_TRUE(shm2);
  EXPECT_EQ(shm2->size(), 100u * 32 * 4);
  runTurns(loop);
  EXPECT_EQ(server->count("setPixelBuffer"), 2);
  EXPECT_EQ(server->count("setColourMapEntries"), 0) << "true colour has no colour map";
}

TEST_F(SServerAgentTest, updatesArePacedByRequests) {
  // The two requests may reach the agent in two loop turns; the batch delay
  // keeps the update back until the second, the duplicate, has been read,
  // even when a busy machine spreads the turns.
  plat::Configuration::global()->set("UpdateBatchDelay", "500", plat::kPriorityPreference);
  struct Unset {
    ~Unset() {
      plat::Configuration::global()->find("UpdateBatchDelay")->unset(plat::kPriorityPreference);
    }
  } unset;
  startDesktop();
  desktop.paint(Rect(1, 1, 5, 5), 0x00ffffff);
  server->send("fbUpdateRequest");
  server->send("fbUpdateRequest");
  waitFor("fbUpdate");
  int requests = 0;
  for (const std::string& c : desktop.calls) requests += c == "requestUpdate";
  EXPECT_EQ(requests, 1) << "a duplicate request does not reach the desktop";
  rdr::MemInStream in(server->got.back().payload.data(),
                      int32_t(server->got.back().payload.size()));
  Region copied, changed;
  int32_t progress = -1;
  copied.read(in, progress);
  EXPECT_EQ(in.readS32(), 0);
  EXPECT_EQ(in.readS32(), 0);
  progress = -1;
  changed.read(in, progress);
  EXPECT_TRUE(copied.isEmpty());
  EXPECT_TRUE(changed == Region(Rect(0, 0, 64, 32))) << changed.print().get();
  EXPECT_FALSE(agent->isUpdateRequested());

  // Without a request, changes wait.
  desktop.paint(Rect(2, 2, 3, 3), 1);
  runTurns(loop, 5);
  EXPECT_EQ(server->count("fbUpdate"), 1);
  server->send("fbUpdateRequest");
  waitFor("fbUpdate", 2);
}

TEST_F(SServerAgentTest, inputMessagesReachTheDesktop) {
  startDesktop();
  struct Case {
    const char* name;
    std::string payload;
    const char* call;
  } cases[] = {
      {"pointerEvent", be32(10) + be32(uint32_t(-3)) + be32(5) + std::string(1, '\0'),
       "pointer 10,-3 5"},
      {"pointerEvent", be32(1) + be32(2) + be32(0) + std::string(1, '\1'), "pointer 1,2 0 rel"},
      {"keyEvent", be32(0xff0d) + std::string(1, '\1'), "key 65293 down"},
      {"keyEvent", be32(0x61) + std::string(1, '\0'), "key 97 up"},
  };
  for (const Case& c : cases) {
    server->send(c.name, c.payload);
    waitForCall(c.call);
  }
  server->send("stop");
  waitForCall("stop");
  EXPECT_EQ(callback.states, (std::vector<bool>{true, false}));
  server->send("stop");
  server->send("noSuchMessage", "xyz");
  waitFor("badMsg");
  EXPECT_EQ(server->last("badMsg")->payload.substr(1), "noSuchMessage");
  int stops = 0;
  for (const std::string& c : desktop.calls) stops += c == "stop";
  EXPECT_EQ(stops, 1) << "a stopped desktop is not stopped again";
}

// A request left unanswered by a stop still waits after the next start; the
// new desktop hears of it, as a capture that holds its writes until a
// request must.
TEST_F(SServerAgentTest, aRequestPendingOverAStopReachesTheNextDesktop) {
  startDesktop();
  server->send("fbUpdateRequest");
  waitForCall("requestUpdate");
  server->send("stop");
  waitForCall("stop");
  desktop.calls.clear();
  server->send("start");
  waitForCall("start");
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"start", "requestUpdate"}));
}

TEST_F(SServerAgentTest, clientCutTextSplitAtEveryByteArrivesWholeOnce) {
  std::string text = "clipboard \xc3\xa9 text that spans several frames";
  std::string wire = frameMessage("clientCutText", be32(uint32_t(text.size())) + text, 5) +
                     frameMessage("keyEvent", be32(0x62) + std::string(1, '\1'), 100);
  // The server end's own descriptor carries the raw frames, a byte a turn.
  int fd = static_cast<io::FdIo*>(server->ipc.io())->fd();
  for (char c : wire) {
    ASSERT_EQ(write(fd, &c, 1), 1);
    loop.runOnce(0);
  }
  waitForCall("key 98 down");
  ASSERT_EQ(desktop.cutTexts.size(), 1u);
  EXPECT_EQ(desktop.cutTexts[0], text);
}

// A viewer's Latin-1 text at the clipboard limit reaches the agent as
// UTF-8 of up to twice its length: it arrives, and the link stays.
TEST_F(SServerAgentTest, clientCutTextConvertedFromTheLimitArrives) {
  startDesktop();
  const std::string text(size_t(rfb::Proto::maxCutTextParam().value()) * 2, 'x');
  server->send("clientCutText", be32(uint32_t(text.size())) + text);
  server->send("keyEvent", be32(0x62) + std::string(1, '\1'));
  waitForCall("key 98 down");
  ASSERT_EQ(desktop.cutTexts.size(), 1u);
  EXPECT_EQ(desktop.cutTexts[0].size(), text.size());
  EXPECT_EQ(callback.closed, 0);
}

TEST_F(SServerAgentTest, payloadOutsideItsLimitsEndsTheLinkAndANewLinkWorks) {
  struct Case {
    const char* what;
    const char* name;
    std::string payload;
  } cases[] = {
      {"negative cut-text length", "clientCutText", be32(0x80000000u)},
      {"cut text over the limit", "clientCutText", be32(0x7fffffffu)},
      {"short pointer event", "pointerEvent", be32(1)},
      {"short key event", "keyEvent", std::string(2, '\0')},
  };
  int closed = 0;
  for (const Case& c : cases) {
    startDesktop();
    server->send(c.name, c.payload);
    ASSERT_TRUE(runUntil(loop, [&] { return callback.closed == closed + 1; }))
        << c.what << ": waited for the link to end";
    closed++;
    EXPECT_FALSE(agent->started()) << c.what;
    EXPECT_TRUE(desktop.cutTexts.empty()) << c.what;
    relink();
  }
  server->send("clientCutText", be32(0));
  ASSERT_TRUE(runUntil(loop, [&] { return desktop.cutTexts.size() == 1; }))
      << "waited for empty cut text";
  EXPECT_EQ(desktop.cutTexts[0], "");
}

TEST_F(SServerAgentTest, aNewLinkStopsTheDesktopAndStartsOver) {
  startDesktop();
  relink();
  EXPECT_FALSE(agent->started());
  EXPECT_EQ(callback.states, (std::vector<bool>{true, false}));
  waitFor("initRectAndPf");
  EXPECT_EQ(server->got[0].name, "init");
  startDesktop();
  EXPECT_EQ(server->count("setPixelBuffer"), 1);
}

TEST_F(SServerAgentTest, setParamsAppliesKnownEntriesAndSkipsUnknownOnes) {
  auto entry = [](const std::string& name, const std::string& value, uint32_t prio) {
    return std::string(1, char(name.size())) + name + be32(uint32_t(value.size())) + value +
           be32(prio);
  };
  plat::ConfigParameter* period = plat::Configuration::global()->find("UpdatePeriod");
  ASSERT_TRUE(period);
  server->send("setParams", entry("NoSuchParameter", "1", 10) + entry("updateperiod", "40", 10));
  ASSERT_TRUE(runUntil(loop, [&] { return period->getInt() == 40; })) << "UpdatePeriod set";
  server->send("setParams", entry("UpdatePeriod", "25", 0));
  ASSERT_TRUE(runUntil(loop, [&] { return period->getInt() == 25; })) << "UpdatePeriod reset";
  EXPECT_FALSE(period->hasValueAt(10));
  server->send("setParams", entry("UpdatePeriod", std::string(1025, '1'), 10));
  ASSERT_TRUE(runUntil(loop, [&] { return callback.closed == 1; }))
      << "waited for an over-long value to end the link";
  EXPECT_EQ(period->getInt(), 25);
}

// Clipboard text past the viewers' limit goes as an empty text, as a viewer
// would take it: the message stays within what a server reads at once.
TEST_F(SServerAgentTest, serverCutTextPastTheLimitGoesEmpty) {
  startDesktop();
  const int32_t limit = rfb::Proto::maxCutTextParam().value();
  const std::string at(size_t(limit), 'a'), past(size_t(limit) + 1, 'b');
  agent->serverCutText(int32_t(at.size()), at.data());
  agent->serverCutText(int32_t(past.size()), past.data());
  waitFor("serverCutText", 2);
  std::vector<std::string> texts;
  for (const Msg& m : server->got)
    if (m.name == "serverCutText") texts.push_back(m.payload);
  EXPECT_EQ(texts, (std::vector<std::string>{be32(uint32_t(limit)) + at, be32(0)}));
}

TEST_F(SServerAgentTest, messagesToTheServer) {
  startDesktop();
  agent->setCursorPos(plat::Point(-4, 9));
  agent->bell();
  agent->localInput();
  agent->serverCutText(3, "abc");
  agent->closeClients(rfb::ConnClose("bye", "ConnClose", 3));
  agent->desktopFailure(plat::Exception("capture lost"));
  Region blank(Rect(0, 0, 10, 10));
  agent->setBlankRegion(blank);
  agent->setBlankRegion(blank);
  rfb::CursorWithAlpha cursor(rfb::PixelFormat::argb8888(), Rect(-1, -1, 2, 1));
  agent->setCursorImage(&cursor);
  agent->setCursorImage(nullptr);
  waitFor("setCursorImage", 2);
  EXPECT_EQ(server->last("setCursorPos")->payload, be32(uint32_t(-4)) + be32(9));
  EXPECT_EQ(server->count("bell"), 1);
  EXPECT_EQ(server->count("localInput"), 1);
  EXPECT_EQ(server->last("serverCutText")->payload, be32(3) + "abc");
  EXPECT_EQ(server->last("closeClients")->payload,
            be32(3) + "bye" + std::string(1, '\x09') + "ConnClose" + be32(3));
  EXPECT_EQ(server->last("desktopFailure")->payload.substr(0, 13),
            std::string(1, '\x0c') + "capture lost");
  EXPECT_EQ(server->count("setBlankRegion"), 1) << "an unchanged blank region is not sent again";
  const std::string& cur = server->got[server->got.size() - 2].payload;
  ASSERT_EQ(cur[0], 1);
  // pf, rect, threshold, byte count 4 * 3 * 2, pixels.
  EXPECT_EQ(cur.size(), 1u + 16 + 16 + 4 + 4 + 24);
  EXPECT_EQ(cur.substr(1 + 16 + 16, 8), be32(128) + be32(24));
  EXPECT_EQ(server->got.back().payload, std::string(1, '\0'));
}

TEST_F(SServerAgentTest, failingStartIsReportedAndClosingStopsTheDesktop) {
  desktop.failStart = true;
  server->send("start");
  waitFor("desktopFailure");
  EXPECT_EQ(server->last("desktopFailure")->payload.substr(0, 11),
            std::string(1, '\x0a') + "no display");
  ASSERT_TRUE(runUntil(loop, [&] { return callback.closed == 1; })) << "waited for the link to end";
  EXPECT_FALSE(agent->started());
  desktop.failStart = false;
  relink();
  startDesktop();
  server.reset();
  ASSERT_TRUE(runUntil(loop, [&] { return callback.closed == 2; })) << "waited for serverClosed";
  EXPECT_FALSE(agent->started());
  EXPECT_EQ(callback.states, (std::vector<bool>{true, false}));
}

}  // namespace

namespace {

TEST_F(SServerAgentTest, debugUpdatesLogsDuplicatesAndEmptyUpdatesAreStillSent) {
  plat::test::LogCapture log("SServerAgent");
  plat::ConfigParameter* debug = plat::Configuration::global()->find("_AgentDebugUpdates");
  ASSERT_TRUE(debug);
  debug->setParam("1", plat::kPriorityPreference);
  startDesktop();
  desktop.scheduler.setServer(nullptr);
  server->send("fbUpdateRequest");
  server->send("fbUpdateRequest");
  ASSERT_TRUE(runUntil(loop, [&] {
    for (const std::string& t : log.textsFrom("SServerAgent"))
      if (t == "fbUpdateRequest, duplicate 1") return true;
    return false;
  })) << "waited for the duplicate request's line";
  agent->fbUpdate(rfb::UpdateInfo());
  waitFor("fbUpdate");
  EXPECT_EQ(server->last("fbUpdate")->payload,
            std::string(10, '\0') + be32(0) + be32(0) + std::string(10, '\0'));
  bool empty = false;
  for (const std::string& t : log.textsFrom("SServerAgent"))
    empty = empty || t == "fbUpdate, empty 1";
  EXPECT_TRUE(empty);
  debug->resetToDefault(false);
}

}  // namespace

namespace {

class MonitorChoice : public svr::MonitorSelectCallback {
 public:
  void setMonitor(const char* text) override { got.push_back(text ? text : "<null>"); }
  std::vector<std::string> got;
};

TEST_F(SServerAgentTest, monitorSelectionTakesTheChoiceAndSendsTheList) {
  MonitorChoice choice;
  svr::AgentMonitorSelect select(&agent->channel(), &choice);
  waitFor("initRectAndPf");
  server->send("setMonitor", std::string("\x01"
                                         "1",
                                         2));
  server->send("setMonitor", std::string(1, '\0'));  // empty: all monitors again
  ASSERT_TRUE(runUntil(loop, [&] { return choice.got.size() == 2; })) << "waited for two choices";
  EXPECT_EQ(choice.got, (std::vector<std::string>{"1", "<null>"}));

  os::DisplayList displays(2);
  displays[0].bounds = rfb::Rect(0, 0, 1920, 1080);
  displays[1].bounds = rfb::Rect(-1280, 100, 0, 1124);
  displays[1].name = "left";
  select.monitorsUpdated(svr::monitorList(displays), nullptr, "1");
  waitFor("monitorsUpdated");
  const Msg* m = server->last("monitorsUpdated");
  rdr::MemInStream in(m->payload.data(), int32_t(m->payload.size()));
  ASSERT_EQ(in.readU8(), 2);
  rfbext::MonitorRecord first = rfbext::readMonitorRecord(in);
  rfbext::MonitorRecord second = rfbext::readMonitorRecord(in);
  EXPECT_TRUE(first.flag0);
  EXPECT_EQ(first.id, "0");
  EXPECT_EQ(second.rect, rfb::Rect(-1280, 100, 0, 1124));
  EXPECT_EQ(second.name, "left");
  const plat::String configured = in.readString8();
  const plat::String current = in.readString8();
  EXPECT_TRUE(!configured.get() || !*configured.get());
  ASSERT_TRUE(current.get());
  EXPECT_STREQ(current.get(), "1");
  EXPECT_TRUE(in.atEnd());
}

}  // namespace
