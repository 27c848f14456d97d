// A listening viewer's child process ("-listenerchild FD") with the
// application's security and prompt features on headless windows: the
// server that connected has ListenIdleTimeout seconds for its handshake up
// to the session's start or a question to the user, however it paces its
// bytes; once the user is asked, the user sets the pace.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "entVwr/CFeatureListenMode.h"
#include "entVwr/ListeningViewerUnixMac.h"
#include "entVwr/SecurityZither.h"
#include "entVwr/UserPasswdZither.h"
#include "io/IpResolver.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/LogDestFile.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;

constexpr const char* kAsk = entVwr::UserPasswdZither::kChannel;
constexpr const char* kAnswer = entVwr::UserPasswdZither::kCbChannel;

// The handshake's time-out for a test, and back to its default after it.
struct TimeoutFor {
  explicit TimeoutFor(int seconds) : old(param().getInt()) {
    param().setInt(seconds, plat::kPriorityDefault);
  }
  ~TimeoutFor() { param().setInt(old, plat::kPriorityDefault); }
  static plat::IntParameter& param() { return entVwr::ListeningViewerUnixMac::idleTimeoutParam(); }
  int old;
};

std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(&rfbsectest::testKey(1), cb);
}

// The child's session on the connection fd, as the program builds it.
struct Child {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Owner owner;
  vwr::CFeatureMgr mgr;
  std::unique_ptr<vwr::CSession> session;
  plat::String logFile = plat::logFileParam().getValueStr();

  explicit Child(int fd) {
    rfbtest::useEnglishTexts();
    // The program's identity names the child's log file.
    os::setAppInfo("qtmconnect", "Tessaly", nullptr, nullptr, nullptr);
    std::make_unique<cmisc::CFeatureSecVerify>(&mgr, "").release();
    auto* keys = std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &makeMemoryStore).release();
    auto* userPasswd = std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
    std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
    std::make_unique<entVwr::CFeatureSecurityZither>(&mgr).release();
    std::make_unique<entVwr::CFeatureUserPasswdZither>(&mgr, [] { return false; }).release();
    auto* listen = std::make_unique<entVwr::CFeatureListenMode>(&mgr).release();
    const std::string fdText = std::to_string(fd);
    const char* argv[] = {"-listenerchild", fdText.c_str(), nullptr};
    EXPECT_EQ(listen->handleCommandLineArg(argv), 2);
    mgr.setAllEnabled(true);
    session = std::make_unique<vwr::CSession>(&owner, listen->childRecord());
    session->config().getBoolParam("WarnUnencrypted")->setInt(0, 20);
    mgr.registerSession(session.get(), true);
  }
  ~Child() {
    if (!session->ended()) session->close(false, true);
    vwrtest::settle(loop);
    mgr.registerSession(session.get(), false);
    io::IpResolverMgr::resetInstance();
    // "-listenerchild" names the child's log file; this process keeps its own.
    plat::logFileParam().setParam(logFile.c_str(), plat::kPriorityDefault);
    os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
  }
  bool asked(const char* channel, const char* method) {
    for (const auto& c : w.received(0, channel))
      if (c.first == method) return true;
    return false;
  }
};

// A server that trickles a well-formed handshake, a byte every 200 ms,
// until it is closed: a version line, then the longest list of security
// types the protocol allows. Nothing in it ends the handshake but a
// time-out.
TEST(ListenerChild, AServerThatTricklesItsHandshakeIsClosedAtTheTimeOut) {
  const TimeoutFor timeout(1);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string bytes = "RFB 003.008\n";
  bytes += char(255);
  bytes += std::string(255, char(1));
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread trickle([&] {
    for (char b : bytes) {
      if (stop || ::send(pair[1], &b, 1, MSG_NOSIGNAL) != 1) return;
      sent++;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  {
    plat::test::LogCapture log("ListenMode");
    Child child(pair[0]);
    child.session->connect();
    EXPECT_TRUE(vwrtest::runUntil(
        child.loop, [&] { return child.session->ended(); }, 20000))
        << "waited for the child to close the trickling server (" << sent << " bytes came)";
    EXPECT_LT(sent.load(), int(bytes.size())) << "the server finished first";
    EXPECT_STREQ(child.session->closeType(), "ViewerClosed");
    // Its own close: no box waits for the user.
    EXPECT_STREQ(child.session->closeReason().type(), "ViewerClosed");
    bool said = false;
    for (const std::string& line : log.textsFrom("ListenMode"))
      said = said || line.find("did not finish its handshake within 1 s") != std::string::npos;
    EXPECT_TRUE(said);
  }
  stop = true;
  trickle.join();
  ::close(pair[1]);
}

// A server that reaches the password question: the user may take longer
// than the time-out to answer, and the session then starts.
TEST(ListenerChild, OnceTheUserIsAskedTheTimeOutNoLongerCounts) {
  const TimeoutFor timeout(1);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback);
  server.run([](Peer& peer) { vwrtest::serveVncPassword(peer, "secret", "Wrong password"); });
  const int fd = io::test::connectLoopback(server.port());
  ASSERT_GE(fd, 0);
  Child child(fd);
  child.session->connect();
  ASSERT_TRUE(vwrtest::runUntil(child.loop, [&] {
    return child.asked(kAsk, "showAuthDialog") || child.session->ended();
  })) << "waited for the password question";
  ASSERT_FALSE(child.session->ended()) << child.session->closeReason().msg();
  // Twice the time-out while the question is open: the session stays.
  EXPECT_FALSE(vwrtest::runUntil(
      child.loop, [&] { return child.session->ended(); }, 2500))
      << child.session->closeReason().msg();
  auto d = child.w.main.call(kAnswer, "userPswdEntered", V(V::List{V(""), V("secret"), V(false)}));
  EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kSuccess);
  ASSERT_TRUE(vwrtest::runUntil(child.loop, [&] {
    return (child.session->conn() && child.session->conn()->initComplete()) ||
           child.session->ended();
  })) << "waited for the session to start";
  EXPECT_FALSE(child.session->ended()) << child.session->closeReason().msg();
  EXPECT_TRUE(server.wait()) << server.error();
}

}  // namespace
