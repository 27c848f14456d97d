#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "plat/Timer.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriter.h"
#include "rfb/CProto.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"
#include "rfb/RenderingHandler.h"
#include "rfbsec/CSecTypeFactoryMgr.h"
#include "rfbsec/CSecTypeNone.h"
#include "rfbsec/CSecTypeTolmarAuth.h"

namespace {

using rfbtest::ClientRecord;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// The session's password prompt: answers at once, password only expected.
class FixedPassword : public qvauth::UserPasswdPrompt {
 public:
  explicit FixedPassword(const char* p) : password_(p) {}
  void ask(qvauth::UserPasswdPromptCallback* cb, bool wantUser, bool wantPasswd) override {
    asked++;
    askedForUser = askedForUser || wantUser || !wantPasswd;
    cb->userPasswd("", password_);
  }
  int asked = 0;
  bool askedForUser = false;

 private:
  const char* password_;
};

// Accepts at once; these types have no identity to show.
class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* cb) override {
    calls++;
    rfb::Security* sec = static_cast<rfb::CConnection&>(conn).getSecurity();
    if (sec && (!sec->getPeerId().empty() || sec->isEncrypted())) sawIdentity = true;
    cb->verified();
  }
  int calls = 0;
  bool sawIdentity = false;
};

// A viewer session stand-in: types 2 and 1 registered, 2 preferred.
struct Viewer {
  rfbtest::ClientDriver driver;
  rfbtest::RecordingCallback cb;
  FixedPassword passwords{"secret"};
  AcceptingVerifier verifier;
  rfbsec::CSecTypeNoneFactory none{&verifier};
  rfbsec::CSecTypeTolmarAuthFactory tolmar{&verifier, &passwords};
  rfbsec::CSecTypeFactoryMgr mgr;
  std::unique_ptr<rfb::CConnection> conn;

  explicit Viewer(int fd) : driver(fd) {
    rfbtest::useEnglishTexts();
    mgr.registerFactory(1, &none);
    mgr.registerFactory(2, &tolmar);
    cb.factory = &mgr;
    cb.secTypes = {2, 1};
    conn = std::make_unique<rfb::CConnection>(&cb);
    conn->startProtocol();
    driver.attach(*conn);
  }
  ~Viewer() { conn.reset(); }
  bool runUntil(rfb::CConnection::State state, int32_t timeoutMs = 20000) {
    return driver.runUntil([&] { return conn->state() == state; }, timeoutMs);
  }
  bool runUntilEvent(const std::string& event) {
    return driver.runUntil([&] { return cb.has(event); });
  }
};

const uint8_t kChallenge[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};

// The server side of a whole handshake with one security type.
void handshake(Peer& peer, int major, int minor, uint32_t type, const char* password,
               ClientRecord* clientInit = nullptr) {
  peer.sendVersion(major, minor);
  std::string line = peer.readVersionLine();
  uint32_t chosen = peer.offerTypes({type});
  if (chosen != type) throw plat::ExceptionFmt("client chose %u", chosen);
  bool ok = true;
  if (type == 2) ok = peer.passwordChallenge(password, kChallenge);
  if (!ok) {
    peer.securityResult(1, "Authentication failed");
    return;
  }
  bool below38 = major == 3 && minor < 8;
  if (!(below38 && type == 1)) peer.securityResult(0);
  peer.startFraming();
  if (major >= 4) {
    // The user agent and the four enable messages come before ClientInit.
    for (int i = 0; i < 5; i++) peer.readClientMessage();
  }
  bool shared = peer.readClientInit();
  if (clientInit) clientInit->on = shared;
  peer.serverInit(640, 480, rfb::PixelFormat::rgb888(), "scripted");
}

TEST(SecurityTypes, EveryVersionAndTypeEndToEnd) {
  struct Case {
    int major, minor;
    uint32_t offered;
    const char* agreed;
  };
  const Case cases[] = {
      {3, 3, 1, "version 3.3"}, {3, 3, 2, "version 3.3"}, {3, 7, 1, "version 3.7"},
      {3, 7, 2, "version 3.7"}, {3, 8, 1, "version 3.8"}, {3, 8, 2, "version 3.8"},
      {4, 1, 1, "version 4.1"}, {4, 1, 2, "version 4.1"}, {4, 0, 2, "version 4.0"},
  };
  for (const Case& c : cases) {
    ScriptedRfbServer server;
    Viewer viewer(server.takeClientFd());
    server.run([&](Peer& peer) {
      handshake(peer, c.major, c.minor, c.offered, "secret");
      peer.autoAnswerSyncs = true;
      ClientRecord key = peer.readClientMessage();
      if (key.type != rfb::msgTypeKeyEvent || key.key != 0x61 || !key.down)
        throw plat::ExceptionFmt("unexpected %s", key.describe().c_str());
      peer.bell();
    });
    ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kNormal))
        << c.major << "." << c.minor << " " << viewer.cb.joined() << " " << server.error();
    EXPECT_EQ(viewer.cb.events.front(), c.agreed);
    EXPECT_EQ(viewer.conn->getSecurity()->getNumber(), c.offered);
    EXPECT_EQ(viewer.passwords.asked, c.offered == 2 ? 1 : 0);
    EXPECT_FALSE(viewer.passwords.askedForUser);
    EXPECT_EQ(viewer.verifier.calls, 1);
    EXPECT_FALSE(viewer.verifier.sawIdentity);
    EXPECT_STREQ(viewer.conn->desktopName(), "scripted");
    viewer.conn->writer()->keyEvent(0x61, true);
    EXPECT_TRUE(viewer.runUntilEvent("bell")) << viewer.cb.joined();
    EXPECT_TRUE(server.wait()) << server.error();
  }
}

TEST(SecurityTypes, WrongPasswordIsAnAuthenticationFailure) {
  for (int minor : {7, 8}) {
    ScriptedRfbServer server;
    Viewer viewer(server.takeClientFd());
    server.run([&](Peer& peer) { handshake(peer, 3, minor, 2, "other"); });
    EXPECT_FALSE(viewer.runUntil(rfb::CConnection::kNormal));
    EXPECT_TRUE(server.wait()) << server.error();
    EXPECT_EQ(viewer.conn->state(), rfb::CConnection::kClosed);
    EXPECT_STREQ(viewer.conn->closeReason().type(), "AuthFailure");
    EXPECT_STREQ(viewer.conn->closeReason().msg(),
                 minor == 8 ? "Authentication failed"
                            : "An authentication error occurred.  See the Tolmar Server error log "
                              "for details.");
  }
}

TEST(SecurityTypes, ServerWithOnlyUnknownTypesIsRefused) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({5, 16});
  });
  EXPECT_FALSE(viewer.runUntil(rfb::CConnection::kNormal));
  // The owner ends the transport of a closed connection.
  ::shutdown(viewer.driver.io().fd(), SHUT_RDWR);
  server.wait();
  EXPECT_STREQ(viewer.conn->closeReason().type(), "NoMatchingSecTypes");
  EXPECT_EQ(viewer.conn->closeReason().reason(), 1u);
}

TEST(ScriptedServer, UpdatesExtensionsSyncsAndCloseReason) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  server.run([&](Peer& peer) {
    handshake(peer, 4, 1, 1, nullptr);
    peer.enableExtension("Chat", true);
    peer.extensionMsg("DesktopName", {5, 'o', 't', 'h', 'e', 'r'});
    peer.desktopSize(800, 600);
    peer.sync(0xABCD, false);
    ClientRecord reply = peer.readClientMessage();
    if (reply.type != rfb::msgTypeSync || reply.syncId != 0xABCD || !reply.isReply)
      throw plat::ExceptionFmt("unexpected %s", reply.describe().c_str());
    ClientRecord req = peer.readClientMessage();
    if (req.type != rfb::msgTypeFramebufferUpdateRequest || req.rect != rfb::Rect(0, 0, 800, 600) ||
        req.incremental)
      throw plat::ExceptionFmt("unexpected %s", req.describe().c_str());
    peer.closeReason("Server shutting down", 1, "Shutdown");
  });
  ASSERT_TRUE(viewer.runUntilEvent("sync 0000ABCD 0")) << viewer.cb.joined() << server.error();
  EXPECT_TRUE(viewer.conn->peerHasExtension("Chat"));
  EXPECT_STREQ(viewer.conn->desktopName(), "other");
  EXPECT_EQ(viewer.conn->framebuffer(), rfb::Rect(0, 0, 800, 600));
  static_cast<rfb::CProto*>(viewer.conn->getProto())->requestFullUpdate();
  EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed)) << server.error();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_STREQ(viewer.conn->closeReason().type(), "Shutdown");
  EXPECT_EQ(viewer.conn->closeReason().reason(), 16u + 1u);
  EXPECT_TRUE(viewer.cb.has("closing [Shutdown] Server shutting down 17")) << viewer.cb.joined();
}

TEST(ScriptedServer, RawUpdateReachesTheFramebufferByteForByte) {
  for (int major : {3, 4}) {
    // An image the server sends and the test keeps for comparison.
    const rfb::PixelFormat& pf = rfb::PixelFormat::rgb888();
    std::vector<uint8_t> image(static_cast<size_t>(40 * 30 * 4));
    for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 7 + major);
    ScriptedRfbServer server;
    Viewer viewer(server.takeClientFd());
    rfb::ManagedPixelBuffer pb;
    rfb::RenderingHandler target(&pb);
    viewer.cb.renderingHandler = &target;
    server.run([&](Peer& peer) {
      handshake(peer, major, major == 3 ? 8 : 1, 1, nullptr);
      ClientRecord req = peer.readClientMessage();
      if (req.type != rfb::msgTypeFramebufferUpdateRequest || req.incremental)
        throw plat::ExceptionFmt("unexpected %s", req.describe().c_str());
      peer.rawUpdate({{rfb::Rect(100, 50, 140, 80), image}});
    });
    ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kNormal)) << server.error();
    pb.setPF(viewer.conn->pixelFormat());
    pb.setSize(viewer.conn->framebuffer().size());
    ASSERT_TRUE(pb.getPf().equal(pf));
    static_cast<rfb::CProto*>(viewer.conn->getProto())->requestFullUpdate();
    ASSERT_TRUE(viewer.runUntilEvent("update end")) << viewer.cb.joined() << server.error();
    std::vector<uint8_t> got(image.size());
    pb.getImage(got.data(), rfb::Rect(100, 50, 140, 80));
    EXPECT_EQ(got, image) << major;
    EXPECT_TRUE(server.wait()) << server.error();
  }
}

TEST(ScriptedServer, DroppedConnectionEndsTheClient) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  server.run([&](Peer& peer) {
    handshake(peer, 3, 8, 1, nullptr);
    peer.drop();
  });
  EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed));
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(viewer.conn->state(), rfb::CConnection::kClosed);
  EXPECT_STREQ(viewer.conn->closeReason().type(), "EndOfStream");
}

TEST(ScriptedServer, LoopbackTransport) {
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  server.run([&](Peer& peer) { handshake(peer, 3, 8, 2, "secret"); });
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Viewer viewer(fd);
  EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kNormal)) << viewer.cb.joined() << server.error();
  EXPECT_TRUE(server.wait()) << server.error();
}

TEST(ScriptedServer, KeepAliveSyncsReachTheServer) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  std::atomic<bool> gotSync{false};
  server.run([&](Peer& peer) {
    handshake(peer, 4, 1, 1, nullptr);
    peer.answerKeepAlive = false;
    ClientRecord r = peer.readClientMessage();
    if (r.type == rfb::msgTypeSync && r.syncId == rfb::syncIdKeepAlive && !r.isReply) {
      gotSync = true;
      peer.sync(r.syncId, true);
    }
  });
  ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kNormal)) << server.error();
  viewer.conn->setKeepAliveResponseTimeout(30);
  viewer.conn->setKeepAliveInterval(1);
  EXPECT_TRUE(viewer.driver.runUntil(
      [&] { return gotSync.load() && !viewer.conn->responseTimerRunning(); }));
  EXPECT_TRUE(server.wait()) << server.error();
}

}  // namespace
