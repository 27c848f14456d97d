#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "MemIo.h"
#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "plat/Exception.h"
#include "rfb/CConnection.h"
#include "rfb/MsgTypes.h"
#include "rfb/MsgWriter.h"
#include "rfb/PixelFormat.h"
#include "screenrecorder/ScreenRecorderExtension.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ScriptedRfbServer;
using screenrecorder::CScreenRecorderExtension;
using screenrecorder::CScreenRecordLoggingExt;
using Peer = ScriptedRfbServer::Peer;
using Vec = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Each callback as a line with the flags it sees.
struct Heard : CScreenRecorderExtension::Callback {
  CScreenRecorderExtension* ext = nullptr;
  std::string flags() const {
    return std::string(ext->isAllowed() ? " allowed" : "") + (ext->canQuery() ? " canQuery" : "");
  }
  void permChange() override { lines.push_back("permChange" + flags()); }
  void queryResult(bool active) override {
    lines.push_back(std::string("queryResult ") + (active ? "active" : "inactive") + flags());
  }
  void remoteStop() override { lines.push_back("remoteStop" + flags()); }
  Lines lines;
};

// One step that the server's thread waits for the test's thread to take.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_++;
    cv_.notify_all();
  }
  int opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }
  void waitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return opened_ >= n; }))
      throw plat::Exception("timed out waiting for the client to read a part of a message");
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int opened_ = 0;
};

// A 4.1 server that offers "ScreenRecord" and a viewer with both extensions
// registered, up to the normal state.
struct Session {
  ScriptedRfbServer server;
  int fd = server.takeClientFd();
  rfbtest::ClientDriver driver{fd};
  rfbtest::RecordingCallback cb;
  rfb::CConnection conn{&cb};
  Heard heard;
  CScreenRecorderExtension ext{&heard};
  CScreenRecordLoggingExt logging;
  Lines clientEnabled;

  Session() {
    rfbtest::useEnglishTexts();
    heard.ext = &ext;
    conn.enableExtension(&ext, true);
    conn.enableExtension(&logging, true);
    conn.startProtocol();
    driver.attach(conn);
  }
  ~Session() {
    driver.detach();
    conn.enableExtension(&logging, false);
    conn.enableExtension(&ext, false);
  }

  // The handshake on the server's side; the script goes on with `then`.
  void serve(const std::function<void(Peer&)>& then) {
    server.run([this, then](Peer& peer) {
      peer.sendVersion(4, 1);
      peer.readVersionLine();
      if (peer.offerTypes({1}) != 1) throw plat::Exception("client chose another type");
      peer.securityResult(0);
      peer.startFraming();
      for (;;) {
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (r.type == rfb::msgTypeClientInit) break;
        if (r.type == rfb::msgTypeExtensionEnable && r.on) clientEnabled.push_back(r.text);
      }
      peer.offerExtensions({CScreenRecorderExtension::kName});
      peer.serverInit(64, 48, rfb::PixelFormat::rgb888(), "recorded");
      then(peer);
    });
  }

  void waitNormal() {
    ASSERT_TRUE(driver.runUntil([&] { return conn.state() == rfb::CConnection::kNormal; }))
        << cb.joined() << " " << server.error();
  }
  // Bytes that have arrived but that the client has not read yet.
  int unread() const {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
  }
  size_t bells() const { return size_t(std::count(cb.events.begin(), cb.events.end(), "bell")); }
};

Vec ext(const Bytes& body) {
  return Bytes().u16(18).str8(CScreenRecorderExtension::kName).raw(body.data()).framed().data();
}

Vec bell() { return Bytes().u16(2).framed().data(); }

// Each server message, cut at every byte with the client reading the first
// part before the rest arrives, gives the same calls and flags, and a bell
// after it still arrives.
TEST(ScreenRecorderExtension, ServerMessagesSplitAtEveryByte) {
  struct Case {
    const char* what;
    Vec msg;
    Lines lines;
  };
  const Case cases[] = {
      {"permission without canQuery", ext(Bytes().u8(0).u8(1)), {"permChange allowed"}},
      {"permission refused", ext(Bytes().u8(0).u8(0)), {"permChange"}},
      {"permission, may ask", ext(Bytes().u8(0).u8(0).u8(1)), {"permChange canQuery"}},
      {"permission and canQuery", ext(Bytes().u8(0).u8(7).u8(1)), {"permChange allowed canQuery"}},
      {"query allowed", ext(Bytes().u8(1).u8(1).u8(0).u8(1)), {"queryResult active allowed"}},
      {"query nobody there",
       ext(Bytes().u8(1).u8(0).u8(1).u8(0)),
       {"queryResult inactive canQuery"}},
      {"remote stop", ext(Bytes().u8(2)), {"remoteStop"}},
      {"unknown type", ext(Bytes().u8(9).u32(0x01020304)), {}},
      {"viewer's own type 3", ext(Bytes().u8(3)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    Gate gate, sent;
    const Vec msg = c.msg;
    s.serve([&gate, &sent, msg](Peer& peer) {
      int step = 0;
      for (size_t cut = 0; cut <= msg.size(); cut++) {
        if (cut > 0) {
          // Each part goes alone: after the client has read all before it.
          gate.waitFor(++step);
          peer.send(Vec(msg.begin(), msg.begin() + long(cut)));
          sent.open();
          gate.waitFor(++step);
        }
        Vec rest(msg.begin() + long(cut), msg.end());
        const Vec b = bell();
        rest.insert(rest.end(), b.begin(), b.end());
        peer.send(rest);
      }
      peer.readClientMessage();
    });
    s.waitNormal();
    for (const char* name : {"ScreenRecord", "ScreenRecordLogging"})
      EXPECT_NE(std::find(s.clientEnabled.begin(), s.clientEnabled.end(), name),
                s.clientEnabled.end())
          << name << " not announced";
    for (size_t cut = 0; cut <= msg.size(); cut++) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      if (cut > 0) {
        gate.open();
        // The server says when the part is out; the client has read it once
        // nothing is left in its socket.
        ASSERT_TRUE(s.driver.runUntil([&] { return sent.opened() >= int(cut) && s.unread() == 0; }))
            << "the first " << cut << " bytes never arrived: " << s.server.error();
        // Nothing happens on part of a message.
        if (cut < msg.size()) EXPECT_TRUE(s.heard.lines.empty()) << s.heard.lines[0];
        gate.open();
      }
      ASSERT_TRUE(s.driver.runUntil([&] { return s.bells() > cut; }))
          << "no bell after the message: " << s.cb.joined() << " " << s.server.error();
      Lines expected = c.lines;
      // Enabling the offered extension told the callback, flags still clear.
      if (cut == 0) expected.insert(expected.begin(), "permChange");
      EXPECT_EQ(s.heard.lines, expected);
      s.heard.lines.clear();
    }
    EXPECT_EQ(s.conn.state(), rfb::CConnection::kNormal);
    s.ext.sendRecordingState(true);
    EXPECT_TRUE(s.server.wait()) << s.server.error();
  }
}

// The viewer's two messages as the server reads them; nothing once the
// server withdraws the extension.
TEST(ScreenRecorderExtension, ViewerMessagesAndWithdrawal) {
  Session s;
  std::vector<rfbtest::ClientRecord> got;
  Gate gate;
  s.serve([&](Peer& peer) {
    peer.extensionMsg(CScreenRecorderExtension::kName, Bytes().u8(0).u8(1).u8(1).data());
    for (int i = 0; i < 4; i++) got.push_back(peer.readClientMessage());
    peer.enableExtension(CScreenRecorderExtension::kName, false);
    peer.bell();
    got.push_back(peer.readClientMessage());
  });
  s.waitNormal();
  ASSERT_TRUE(s.driver.runUntil([&] { return s.ext.canQuery(); })) << s.server.error();
  s.ext.sendRecordingState(true);
  s.ext.sendRecordingState(false);
  s.ext.sendQuery(30);
  // Only the low 16 bits travel.
  s.ext.sendQuery(70000);
  ASSERT_TRUE(s.driver.runUntil([&] { return s.bells() == 1; })) << s.server.error();
  EXPECT_EQ(s.heard.lines, Lines({"permChange", "permChange allowed canQuery", "permChange"}));
  EXPECT_FALSE(s.ext.isAllowed());
  EXPECT_FALSE(s.ext.canQuery());
  // Withdrawn: written nowhere. The sync below is the next thing the server reads.
  s.ext.sendRecordingState(true);
  s.conn.getWriter()->writeSync(77, false);
  ASSERT_TRUE(s.server.wait()) << s.server.error();

  ASSERT_EQ(got.size(), 5u);
  const Vec bodies[] = {{1, 1}, {1, 0}, {2, 0, 30}, {2, 0x11, 0x70}};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(got[i].type, rfb::msgTypeExtensionMsg) << i;
    EXPECT_EQ(got[i].text, "ScreenRecord") << i;
    EXPECT_EQ(got[i].data, bodies[i]) << i;
  }
  EXPECT_EQ(got[4].type, rfb::msgTypeSync);
  EXPECT_EQ(got[4].syncId, 77u);
}

// Disabling the extension clears the flags; asking without canQuery is the
// caller's fault.
TEST(ScreenRecorderExtension, DisablingClearsTheFlags) {
  Session s;
  s.serve([](Peer& peer) {
    peer.extensionMsg(CScreenRecorderExtension::kName, Bytes().u8(0).u8(1).u8(1).data());
    peer.readClientMessage();
  });
  s.waitNormal();
  ASSERT_TRUE(s.driver.runUntil([&] { return s.ext.isAllowed(); })) << s.server.error();
  s.heard.lines.clear();
  s.conn.enableExtension(&s.ext, false);
  EXPECT_EQ(s.heard.lines, Lines({"permChange"}));
  EXPECT_FALSE(s.ext.isAllowed());
  EXPECT_THROW(s.ext.sendQuery(5), plat::Exception);
  s.conn.enableExtension(&s.ext, true);
  ASSERT_TRUE(s.server.wait()) << s.server.error();
}

}  // namespace
