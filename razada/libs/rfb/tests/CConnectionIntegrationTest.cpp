#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "MemIo.h"
#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "plat/Exception.h"
#include "rfb/CConnection.h"
#include "rfb/PixelFormat.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// Suspends the connection as soon as the version is agreed, as a session
// does while it waits for the user.
class SuspendingCallback : public rfbtest::RecordingCallback {
 public:
  void versionSelected(rfb::Connection* conn) override {
    RecordingCallback::versionSelected(conn);
    conn->suspendMsgs(true);
  }
};

// The input that arrived with the version line is already in the client's
// stream buffer when it suspends, so the descriptor never wakes the loop
// for it again: only the resume can get it processed.
TEST(CConnectionSuspend, ResumeProcessesBufferedInputOnTheLoop) {
  rfbtest::useEnglishTexts();
  ScriptedRfbServer server;
  rfbtest::ClientDriver driver(server.takeClientFd());
  SuspendingCallback cb;
  rfb::CConnection conn(&cb);
  conn.startProtocol();
  driver.attach(conn);

  server.run([](Peer& peer) {
    peer.send(Bytes().raw("RFB 003.008\n").u8(1).u8(1));
    peer.readVersionLine();
    // More input while the client is suspended: it waits in the socket.
    peer.securityResult(0);
    std::vector<uint8_t> choice = peer.receive(1);
    if (choice[0] != 1) throw plat::ExceptionFmt("client chose %u", choice[0]);
    peer.readClientInit();
    peer.serverInit(64, 48, rfb::PixelFormat::rgb888(), "resumed");
  });

  ASSERT_TRUE(driver.runUntil([&] { return conn.msgsSuspended(); })) << cb.joined();
  // A few loop turns while suspended: nothing is processed, and the input
  // waiting in the socket does not keep waking the loop.
  int turns = driver.readableTurns();
  EXPECT_FALSE(driver.runUntil([] { return false; }, 500));
  EXPECT_EQ(driver.readableTurns(), turns);
  EXPECT_EQ(conn.state(), rfb::CConnection::kSecurity);
  EXPECT_EQ(conn.getSecurity(), nullptr);

  conn.suspendMsgs(false);
  EXPECT_EQ(conn.state(), rfb::CConnection::kSecurity);
  ASSERT_TRUE(driver.runUntil([&] { return conn.state() == rfb::CConnection::kNormal; }))
      << cb.joined() << " " << server.error();
  EXPECT_STREQ(conn.desktopName(), "resumed");
  EXPECT_TRUE(server.wait()) << server.error();
}

}  // namespace
