#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "OwnNetworkNamespace.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "V5ServerRole.h"
#include "io/IoRunLoopManager.h"
#include "io/IpResolver.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rfb/MsgTypes.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using vwrtest::OwnNetworkNamespace;
using vwrtest::RecordingModule;
using vwrtest::Trace;
using Peer = ScriptedRfbServer::Peer;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A session over loopback TCP with one test module that connects to the
// scripted server and marks the transport as identifying its peer (so the
// null suite may carry version 5).
struct TcpSession {
  io::FdSelectManager loop;
  Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};

  TcpSession() {
    rfbtest::useEnglishTexts();
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    module.onConnectionInfo = [this] { session.currentIo()->setFlag("peerIdVerified"); };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
  }
  ~TcpSession() {
    session.registerModule(&module, false);
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done, int32_t ms = 20000) {
    return vwrtest::runUntil(loop, done, ms);
  }
};

// Each version reached through the session over TCP; the server then ends
// the connection and the session says why.
TEST(CSessionTcp, EveryVersionRunsUntilTheServerClosesAndSaysWhy) {
  struct Case {
    int major, minor;
    const char* protocolVersion;
    const char* agreed;
    bool closeReason;  // a close-reason message, else a plain drop
  };
  const Case cases[] = {
      {3, 3, "", "RFB 003.003\n", false},    {3, 8, "", "RFB 003.008\n", false},
      {4, 1, "", "RFB 004.001\n", true},     {5, 0, "", "RFB 005.000\n", true},
      {6, 0, "", "RFB 005.000\n", true},     {5, 0, "4.1", "RFB 004.001\n", true},
      {4, 1, "3.8", "RFB 003.008\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " preset " +
                 c.protocolVersion);
    TcpSession t;
    t.session.config().set("ProtocolVersion", c.protocolVersion, 10);
    std::string agreed;
    t.server.run([&](Peer& peer) {
      agreed = vwrtest::serveHandshake(peer, c.major, c.minor, [](rfbtest::V5ServerRole& role) {
        vwrtest::sendV5CloseReason(role, "Server shutting down", 3, "ServerShutdown");
        vwrtest::readUntilClosed(role);
      });
      if (agreed == "RFB 005.000\n") return;
      vwrtest::readUntilUpdateRequest(peer);
      if (c.closeReason) {
        peer.closeReason("Server shutting down", 3, "ServerShutdown");
        vwrtest::readUntilClosed(peer);
      }
      peer.drop();
    });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); }))
        << t.server.error() << " " << t.session.closeReason().msg();
    vwrtest::settle(t.loop);
    EXPECT_TRUE(t.server.wait()) << t.server.error();
    EXPECT_EQ(agreed, c.agreed);
    EXPECT_EQ(t.module.started, 1);
    EXPECT_EQ(t.owner.ended, 1);
    EXPECT_STREQ(t.session.closeType(), "ServerClosed");
    if (c.closeReason) {
      EXPECT_STREQ(t.session.closeReason().msg(), "Server shutting down");
      EXPECT_STREQ(t.session.closeReason().type(), "ServerShutdown");
    } else {
      EXPECT_STREQ(t.session.closeReason().type(), "EndOfStream");
    }
    EXPECT_EQ(t.session.conn(), nullptr);
    EXPECT_FALSE(t.session.wasConnected() && t.session.reconnecting());
  }
}

TEST(CSessionTcp, ModuleCallOrder) {
  TcpSession t;
  vwr::CConn* upConn = nullptr;
  bool ioAtUp = true;
  t.module.onServerVersionKnown = [&] { upConn = t.session.conn(); };
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    vwrtest::readUntilUpdateRequest(peer);
    peer.drop();
  });
  t.session.connect();
  ioAtUp = t.session.currentIo() != nullptr;
  ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); })) << t.server.error();
  EXPECT_FALSE(ioAtUp);
  EXPECT_NE(upConn, nullptr);
  EXPECT_EQ(t.trace, (Trace{"m up", "m makeConnector", "m connectionInfo", "m serverVersionKnown",
                            "m sessionStarted", "m connectFailed EndOfStream", "m down"}));
  EXPECT_TRUE(t.session.wasConnected());  // set once the established connection went
}

TEST(CSessionTcp, ConnectionInfoMayEndTheSession) {
  TcpSession t;
  t.module.onConnectionInfo = [] {
    throw rfb::ConnClose("Not allowed here", "Policy", rfb::ConnClose::kConfig);
  };
  t.server.run([&](Peer& peer) { vwrtest::readUntilClosed(peer); });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); }));
  EXPECT_STREQ(t.session.closeReason().msg(), "Not allowed here");
  EXPECT_STREQ(t.session.closeReason().type(), "Policy");
  EXPECT_EQ(t.module.started, 0);
  vwrtest::settle(t.loop);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// A module that defers the close holds the session open until it agrees;
// the server then hears why the viewer went.
TEST(CSessionTcp, CloseDeferredByAModuleThenToldToThePeer) {
  TcpSession t;
  rfbtest::ClientRecord bye;
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type == 19) {
        bye = r;
        break;
      }
    }
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; })) << t.server.error();
  t.module.allowClose = false;
  t.session.close();
  EXPECT_TRUE(t.session.closeDeferred());
  EXPECT_FALSE(t.runUntil([&] { return t.session.ended(); }, 300));
  ASSERT_NE(t.session.conn(), nullptr);
  t.module.allowClose = true;
  t.session.close();
  ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); }));
  vwrtest::settle(t.loop);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
  EXPECT_EQ(bye.text, "Tessaly Rezuroz closed the connection.");
  EXPECT_STREQ(t.session.closeType(), "ViewerClosed");
  EXPECT_EQ(t.owner.closing, 1);
}

TEST(CSessionTcp, CloseAtOnceWhileTheConnectorRuns) {
  TcpSession t;
  t.session.connect();
  t.session.close(false, true);
  EXPECT_TRUE(t.session.ended());
  EXPECT_EQ(t.session.conn(), nullptr);
  EXPECT_EQ(t.trace, (Trace{"m up", "m makeConnector", "m canClose yes", "m down"}));
  // The connector is gone: nothing comes back from it.
  EXPECT_FALSE(t.runUntil([&] { return t.trace.size() > 4; }, 300));
}

TEST(CSessionTcp, KeepAliveEchoedKeepsTheConnectionAndSilenceEndsIt) {
  for (bool echo : {true, false}) {
    SCOPED_TRACE(echo ? "echoing peer" : "silent peer");
    TcpSession t;
    t.session.config().set("KeepAliveInterval", "1", 10);
    t.session.config().set("KeepAliveResponseTimeout", "1", 10);
    int syncs = 0;
    t.server.run([&](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      peer.autoAnswerSyncs = echo;
      peer.answerKeepAlive = echo;
      try {
        for (;;)
          if (peer.readClientMessage().type == 20) syncs++;
      } catch (const plat::Exception&) {
      }
    });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; }));
    EXPECT_EQ(t.session.conn()->keepAliveTimerMs(), 1000);
    if (echo) {
      // Changed settings reach the running connection.
      t.session.config().set("KeepAliveInterval", "2", 10);
      t.session.settingsChanged();
      EXPECT_EQ(t.session.conn()->keepAliveTimerMs(), 2000);
      t.session.config().set("KeepAliveInterval", "1", 10);
      t.session.settingsChanged();
    }
    if (echo) {
      EXPECT_FALSE(t.runUntil([&] { return t.session.ended(); }, 3500));
      t.session.close(false, true);
    } else {
      ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); }, 10000));
      EXPECT_STREQ(t.session.closeReason().type(), "NoKeepAliveResponse");
    }
    vwrtest::settle(t.loop);
    EXPECT_TRUE(t.server.wait()) << t.server.error();
    if (!echo) {
      EXPECT_GE(syncs, 1);
    }
  }
}

// A loopback port where nothing listens.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// After a drop the session reconnects by itself, unless a module has
// declared the failure final or the server said why it closed; a
// reconnection that the host refuses (a server being restarted) is tried
// again.
TEST(CSessionTcp, ReconnectsAfterADropUnlessAModuleForbidsOrTheServerSaidWhy) {
  enum Kind { kDrop, kForbid, kCloseReason, kRefused };
  for (Kind kind : {kDrop, kForbid, kCloseReason, kRefused}) {
    const char* names[] = {"drop", "forbidden", "close reason", "refused"};
    SCOPED_TRACE(names[kind]);
    TcpSession t;
    t.session.setAutoReconnectAllowed(true);
    t.session.setReconnectDelayMs(10);
    ScriptedRfbServer second(ScriptedRfbServer::Transport::Loopback);
    const int refusing = closedPort();
    int attempt = 0;
    t.module.connector = [&] {
      const int n = attempt++;
      if (n == 0) return vwrtest::loopbackConnector(t.server.port());
      return vwrtest::loopbackConnector(kind == kRefused && n < 3 ? refusing : second.port());
    };
    if (kind == kForbid)
      t.module.onConnectFailed = [&](const plat::Exception&, rfb::ConnClose&) {
        t.session.setAutoReconnectAllowed(false);
        return true;
      };
    t.server.run([&](Peer& peer) {
      if (kind == kCloseReason) {
        vwrtest::serveHandshake(peer, 4, 1);
        vwrtest::readUntilUpdateRequest(peer);
        peer.closeReason("Server shutting down", 3, "ServerShutdown");
        vwrtest::readUntilClosed(peer);
        return;
      }
      vwrtest::serveHandshake(peer, 3, 8);
      vwrtest::readUntilUpdateRequest(peer);
      peer.drop();
    });
    second.run([&](Peer& peer) {
      vwrtest::serveHandshake(peer, 3, 8);
      vwrtest::readUntilClosed(peer);
    });
    t.session.connect();
    if (kind == kForbid || kind == kCloseReason) {
      ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); }));
      EXPECT_EQ(t.session.attempts(), 1);
      EXPECT_FALSE(t.session.reconnecting());
      continue;
    }
    ASSERT_TRUE(t.runUntil([&] { return t.module.started == 2 || t.session.ended(); }))
        << second.error();
    ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg();
    EXPECT_TRUE(t.session.wasConnected());
    EXPECT_TRUE(t.session.reconnecting());
    EXPECT_TRUE(t.session.autoReconnectAllowed());
    EXPECT_EQ(t.session.attempts(), kind == kRefused ? 4 : 2);
    t.session.close(false, true);
    vwrtest::settle(t.loop);
    EXPECT_TRUE(second.wait()) << second.error();
  }
}

// Closed by the user while it waits to reconnect, the session ends as the
// user's close, not with the drop's reason (which the window would show).
TEST(CSessionTcp, ClosedWhileWaitingToReconnectEndsAsTheViewersClose) {
  TcpSession t;
  t.session.setAutoReconnectAllowed(true);
  t.session.setReconnectDelayMs(60000);
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    vwrtest::readUntilUpdateRequest(peer);
    peer.drop();
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.reconnecting() && !t.session.conn(); }))
      << "the wait to reconnect after the drop";
  t.session.close(true, false);
  ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); })) << "the session's end";
  EXPECT_EQ(t.session.attempts(), 1);
  EXPECT_STREQ(t.session.closeReason().type(), "ViewerClosed");
  EXPECT_STREQ(t.session.closeType(), "ViewerClosed");
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// A server that breaks the protocol after the handshake would break it
// after every reconnection: the session ends at once and says so.
TEST(CSessionTcp, AProtocolErrorEndsTheSessionWithoutReconnecting) {
  TcpSession t;
  t.session.setAutoReconnectAllowed(true);
  t.session.setReconnectDelayMs(10);
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    vwrtest::readUntilUpdateRequest(peer);
    peer.send({0xEE});
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); })) << "the session's end";
  EXPECT_EQ(t.session.attempts(), 1);
  EXPECT_TRUE(t.session.wasConnected());
  EXPECT_STREQ(t.session.closeReason().msg(),
               "The server sent something this viewer does not understand.");
  EXPECT_STREQ(t.session.closeReason().type(), "ProtocolError");
  ASSERT_NE(t.session.closeReason().detail(), nullptr);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// A server that is gone for good: every reconnection refused is tried a
// few times, each wait longer than the last, then the session says the
// connection was lost (not the last attempt's own refusal).
TEST(CSessionTcp, ReconnectionsAllRefusedEndWithTheConnectionLost) {
  TcpSession t;
  t.session.setAutoReconnectAllowed(true);
  t.session.setReconnectDelayMs(5);
  const int refusing = closedPort();
  int attempt = 0;
  t.module.connector = [&] {
    return vwrtest::loopbackConnector(attempt++ == 0 ? t.server.port() : refusing);
  };
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    vwrtest::readUntilUpdateRequest(peer);
    peer.drop();
  });
  const auto start = std::chrono::steady_clock::now();
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); })) << "the session's end";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(315));
  EXPECT_EQ(t.session.attempts(), 7);
  EXPECT_STREQ(t.session.closeReason().msg(), "The connection to 127.0.0.1 was lost.");
  EXPECT_STREQ(t.session.closeReason().type(), "ConnectionLost");
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// Where the method can try whether the server is back, a server gone for
// good is tried twice a second, no attempt is made while it does not answer,
// and once the limit has passed the session says the connection was lost;
// closed meanwhile, it ends as the user's close.
TEST(CSessionTcp, AServerThatNeverAnswersAgainIsGivenUpAtTheLimit) {
  for (bool userCloses : {false, true}) {
    SCOPED_TRACE(userCloses ? "closed while waiting" : "waited out");
    TcpSession t;
    t.session.setAutoReconnectAllowed(true);
    t.session.setReconnectLimitMs(2500);
    const int refusing = closedPort();
    int tries = 0;
    t.module.probe = [&] {
      tries++;
      return vwrtest::loopbackConnector(refusing);
    };
    t.server.run([&](Peer& peer) {
      vwrtest::serveHandshake(peer, 3, 8);
      vwrtest::readUntilUpdateRequest(peer);
      peer.drop();
    });
    const auto start = std::chrono::steady_clock::now();
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.reconnecting() && tries > 0; }))
        << "the first try after the drop";
    if (userCloses) t.session.close(true, false);
    ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); })) << "the session's end";
    EXPECT_EQ(t.session.attempts(), 1);
    if (userCloses) {
      EXPECT_STREQ(t.session.closeReason().type(), "ViewerClosed");
    } else {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
      EXPECT_GE(tries, 2);
      EXPECT_STREQ(t.session.closeReason().msg(), "The connection to 127.0.0.1 was lost.");
      EXPECT_STREQ(t.session.closeReason().type(), "ConnectionLost");
    }
    EXPECT_TRUE(t.server.wait()) << t.server.error();
  }
}

// A server that takes each reconnection and drops it again is tried a few
// times, each wait longer than the last, then the session ends.
TEST(CSessionTcp, ReconnectionsThatNeverStayUpEndWithTheConnectionLost) {
  TcpSession t;
  t.session.setAutoReconnectAllowed(true);
  t.session.setReconnectDelayMs(5);
  std::vector<std::unique_ptr<ScriptedRfbServer>> servers;
  for (int i = 0; i < 8; i++) {
    servers.push_back(std::make_unique<ScriptedRfbServer>(ScriptedRfbServer::Transport::Loopback));
    servers.back()->run([](Peer& peer) {
      vwrtest::serveHandshake(peer, 3, 8);
      vwrtest::readUntilUpdateRequest(peer);
      peer.drop();
    });
  }
  size_t attempt = 0;
  t.module.connector = [&] { return vwrtest::loopbackConnector(servers.at(attempt++)->port()); };
  const auto start = std::chrono::steady_clock::now();
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); })) << "the session's end";
  // 5 + 10 + 20 + 40 + 80 + 160 ms of waiting at the least.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(315));
  EXPECT_EQ(t.session.attempts(), 7);
  EXPECT_STREQ(t.session.closeReason().msg(), "The connection to 127.0.0.1 was lost.");
  for (size_t i = 0; i < 7; i++) EXPECT_TRUE(servers[i]->wait()) << i << servers[i]->error();
}

// A server that stops making progress in the handshake (silent from the
// start, or after its version line) ends the attempt with a reason a user
// reads, instead of "Connecting to ..." for ever.
TEST(CSessionTcp, AHandshakeWithoutProgressEndsWithTheComputerDidNotAnswer) {
  for (bool afterVersion : {false, true}) {
    SCOPED_TRACE(afterVersion ? "silent after the version line" : "silent from the start");
    TcpSession t;
    t.session.config().set("HandshakeTimeout", "1", 10);
    t.server.run([&](Peer& peer) {
      if (afterVersion) {
        peer.sendVersion(3, 8);
        peer.readVersionLine();
      }
      vwrtest::readUntilClosed(peer);
    });
    const auto start = std::chrono::steady_clock::now();
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); }, 10000)) << "the session's end";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_STREQ(t.session.closeReason().msg(), "The computer did not answer.");
    EXPECT_STREQ(t.session.closeReason().type(), "NoAnswer");
    EXPECT_EQ(t.session.attempts(), 1);
    vwrtest::settle(t.loop);
    EXPECT_TRUE(t.server.wait()) << t.server.error();
  }
}

// A server that stops answering mid-session (here: it reads on but sends
// nothing, as a link that drops one way does) is probed for the picture;
// the probe unanswered shows "Not responding" over the picture, and it goes
// when bytes come again, or with the user's Reconnect.
TEST(CSessionTcp, AServerThatStopsAnsweringIsShownNotRespondingUntilBytesFlow) {
  struct Case {
    int major, minor;
    bool reconnect;
  };
  for (const Case& c : {Case{3, 8, false}, Case{3, 8, true}, Case{4, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) +
                 (c.reconnect ? ": the user reconnects" : ": bytes flow again"));
    const int major = c.major, minor = c.minor;
    const bool reconnect = c.reconnect, v4 = major >= 4;
    TcpSession t;
    t.session.config().set("NotRespondingTimeout", "1", 10);
    std::atomic<bool> answerAgain{false};
    std::atomic<int> probes{0};
    ScriptedRfbServer second(ScriptedRfbServer::Transport::Loopback);
    int attempt = 0;
    t.module.connector = [&] {
      return vwrtest::loopbackConnector(attempt++ == 0 ? t.server.port() : second.port());
    };
    t.server.run([&](Peer& peer) {
      vwrtest::serveHandshake(peer, major, minor);
      vwrtest::readUntilUpdateRequest(peer);
      peer.answerKeepAlive = false;
      try {
        while (!answerAgain) {
          if (!peer.inputReady(20)) continue;
          rfbtest::ClientRecord m = peer.readClientMessage();
          // What asks for an answer: a sync from version 4, else a request
          // that is not incremental.
          if (v4 ? m.type == rfb::msgTypeSync && !m.isReply : m.type == 3 && !m.incremental)
            probes++;
        }
        if (reconnect) return vwrtest::readUntilClosed(peer);
        peer.bell();
        vwrtest::readUntilClosed(peer);
      } catch (const plat::Exception&) {
      }
    });
    if (reconnect)
      second.run([&](Peer& peer) {
        vwrtest::serveHandshake(peer, major, minor);
        vwrtest::readUntilClosed(peer);
      });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; })) << "the first connection";
    EXPECT_FALSE(t.session.notResponding());
    ASSERT_TRUE(t.runUntil([&] { return t.session.notResponding(); }, 10000))
        << "the overlay over the silent server";
    EXPECT_TRUE(t.session.desktop().reconnectOverlay());
    EXPECT_EQ(t.session.desktop().overlayStatus(), "vwr_not_responding");
    EXPECT_GE(probes.load(), 1);
    EXPECT_FALSE(t.session.ended());
    if (reconnect) {
      t.session.reconnectNow();
      answerAgain = true;
      ASSERT_TRUE(t.runUntil([&] { return t.module.started == 2; })) << "the reconnection";
      EXPECT_EQ(t.session.attempts(), 2);
    } else {
      answerAgain = true;
      ASSERT_TRUE(t.runUntil([&] { return t.session.bells() == 1; })) << "the bell";
      EXPECT_EQ(t.session.attempts(), 1);
    }
    EXPECT_FALSE(t.session.notResponding());
    EXPECT_FALSE(t.session.desktop().reconnectOverlay());
    t.session.close(false, true);
    vwrtest::settle(t.loop);
    EXPECT_TRUE(t.server.wait()) << t.server.error();
    if (reconnect) EXPECT_TRUE(second.wait()) << second.error();
  }
}

// A quiet desktop: the probe of each quiet second must leave the server as
// many waiting update requests as before. From version 4 the probe is a
// sync, so a server that answers each request with an update of its own
// (holding incremental ones until something changes) still holds one. A
// version-3 server keeps one requested region and answers it with the probe
// (as Xvnc does): the request that follows must go out, or the next change
// never comes.
TEST(CSessionTcp, QuietSecondsLeaveOneUpdateRequestWaiting) {
  struct Case {
    int major, minor;
    bool eachRequestAnswered;
  };
  for (const Case& c : {Case{4, 1, true}, Case{3, 8, false}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    TcpSession t;
    std::atomic<int> waiting{0}, probes{0}, incremental{0};
    std::atomic<bool> stop{false};
    t.server.run([&](Peer& peer) {
      vwrtest::serveHandshake(peer, c.major, c.minor);
      peer.answerKeepAlive = false;
      int bytesPerPixel = 4;
      try {
        while (!stop) {
          if (!peer.inputReady(20)) continue;
          rfbtest::ClientRecord m = peer.readClientMessage();
          if (m.type == rfb::msgTypeSetPixelFormat) bytesPerPixel = m.pf.bpp / 8;
          if (m.type == rfb::msgTypeSync && !m.isReply) {
            if (m.syncId == rfb::syncIdKeepAlive) probes++;
            peer.sync(m.syncId, true);
          }
          if (m.type != rfb::msgTypeFramebufferUpdateRequest) continue;
          if (m.incremental) {
            incremental++;
            waiting = c.eachRequestAnswered ? waiting + 1 : 1;
            continue;
          }
          if (m.rect == rfb::Rect(0, 0, 1, 1)) probes++;
          peer.rawUpdate({{rfb::Rect(m.rect.tl.x, m.rect.tl.y, m.rect.tl.x + 1, m.rect.tl.y + 1),
                           std::vector<uint8_t>(size_t(bytesPerPixel), 0)}});
          // One requested region: the update answers all of it.
          if (!c.eachRequestAnswered) waiting = 0;
        }
        vwrtest::readUntilClosed(peer);
      } catch (const plat::Exception&) {
      }
    });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; })) << "the connection";
    ASSERT_TRUE(t.runUntil([&] { return incremental.load() >= 1; }))
        << "the first incremental request";
    // Four quiet seconds: a probe each.
    ASSERT_TRUE(t.runUntil([&] { return probes.load() >= 4; }, 8000)) << "four probes";
    // The update request that follows the last probe's answer, if any.
    t.runUntil([] { return false; }, 300);
    EXPECT_EQ(waiting.load(), 1) << "update requests waiting at the server";
    EXPECT_FALSE(t.session.notResponding());
    stop = true;
    t.session.close(false, true);
    vwrtest::settle(t.loop);
    EXPECT_TRUE(t.server.wait()) << t.server.error();
  }
}

// A server that sends faster than the session handles (a download on
// loopback) still leaves the GLib loop its other work: an idle callback,
// which runs only when nothing more urgent is ready (as drawing does), runs
// while the messages go on coming.
TEST(CSessionGlib, AServerThatNeverPausesLeavesTheLoopItsIdleWork) {
  rfbtest::useEnglishTexts();
  io::IoRunLoopManager loop(true);
  Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session(&owner, record());
  vwrtest::TestSecurity security(session);
  RecordingModule module(&session, "m", &trace);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback);
  module.connector = [&] { return vwrtest::loopbackConnector(server.port()); };
  module.onConnectionInfo = [&] { session.currentIo()->setFlag("peerIdVerified"); };
  vwrtest::ModuleRegistration registration(session, module);
  session.setAutoReconnectAllowed(false);
  // Probed after a quiet second, given up a second later.
  session.config().set("NotRespondingTimeout", "1", 10);
  std::atomic<bool> go{false}, flooding{false}, stop{false};
  server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    const std::vector<uint8_t> bells(1 << 16, rfb::msgTypeBell);
    while (!go && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    flooding = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    try {
      while (!stop && std::chrono::steady_clock::now() < end) peer.send(bells);
    } catch (const plat::Exception&) {
      // The session went.
    }
    flooding = false;
  });
  // The loop wakes at least every 10 ms, whatever it waits for.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto runUntil = [&](const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.iterate(true);
    }
    return true;
  };
  session.connect();
  ASSERT_TRUE(runUntil([&] { return module.started == 1; }, 20000)) << server.error();
  go = true;
  while (!flooding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  struct Idle {
    std::atomic<bool>* flooding;
    bool ran = false, whileFlooding = false;
  } idle{&flooding};
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* i = static_cast<Idle*>(p);
        i->ran = true;
        i->whileFlooding = *i->flooding;
        return G_SOURCE_REMOVE;
      },
      &idle);
  ASSERT_TRUE(runUntil([&] { return idle.ran; }, 30000)) << "waited for the idle callback";
  EXPECT_TRUE(idle.whileFlooding) << "the idle callback waited until the server stopped sending";
  // Turns that read without a readable event still show the server there.
  const auto watched = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  runUntil(
      [&] {
        return session.notResponding() || !flooding || std::chrono::steady_clock::now() > watched;
      },
      10000);
  EXPECT_FALSE(session.notResponding()) << "a server that never pauses was taken for silent";
  EXPECT_TRUE(flooding) << "the flood ended before the session had been watched for 3 s";
  stop = true;
  session.close(false, true);
  runUntil([&] { return session.ended(); }, 10000);
  g_source_remove(tick);
  server.wait();
}

// A link that drops every packet for a while: the overlay comes within
// seconds, and goes as soon as the server's bytes pass again.
TEST(CSessionTcp, ALinkThatDropsEveryPacketIsShownNotRespondingUntilItPassesAgain) {
  OwnNetworkNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << ns.why();
  TcpSession t;
  t.session.config().set("NotRespondingTimeout", "1", 10);
  std::atomic<bool> passes{false};
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    vwrtest::readUntilUpdateRequest(peer);
    try {
      while (!passes) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      peer.bell();
      vwrtest::readUntilClosed(peer);
    } catch (const plat::Exception&) {
    }
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; })) << "the first connection";
  ASSERT_TRUE(ns.dropPort(t.server.port(), true)) << "the drop rule";
  const auto dropped = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.runUntil([&] { return t.session.notResponding(); }, 10000))
      << "the overlay over the dead link";
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(5));
  ASSERT_TRUE(ns.dropPort(t.server.port(), false)) << "the rule's removal";
  passes = true;
  ASSERT_TRUE(t.runUntil([&] { return t.session.bells() == 1; }, 10000)) << "the bell";
  EXPECT_FALSE(t.session.notResponding());
  EXPECT_FALSE(t.session.desktop().reconnectOverlay());
  EXPECT_EQ(t.session.attempts(), 1);
  t.session.close(false, true);
  vwrtest::settle(t.loop);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// A server on one loopback port that takes any number of clients at once,
// each with the script on a thread of its own (given the order it came in),
// as a real server does: the session's tries whether the server is back
// and its connections meet the same server.
class ManyClientServer {
 public:
  using Script = std::function<void(Peer&, int)>;
  explicit ManyClientServer(Script script) : script_(std::move(script)) {
    // A client gone mid-write must not end the test with SIGPIPE.
    os::initSocketLayer();
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { acceptLoop(); });
  }
  ~ManyClientServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : clients_) t.join();
    if (listen_ >= 0) close(listen_);
  }
  ManyClientServer(const ManyClientServer&) = delete;
  ManyClientServer& operator=(const ManyClientServer&) = delete;
  int port() const { return port_; }

 private:
  void acceptLoop() {
    int n = 0;
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      clients_.emplace_back([this, fd, index = n++] {
        try {
          Peer peer(fd, 30000);
          script_(peer, index);
        } catch (const plat::Exception&) {
          // The client went (a try leaves after the version line).
        }
        close(fd);
      });
    }
  }

  Script script_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> clients_;
};

// A link cut for a while, in a network namespace of the test's own: over a
// connection that stalls (every packet lost), or one the server closed
// while new connections cannot get through (their SYNs lost). The server
// rings the bell five times a second on each connection, the stand-in for
// a picture that moves. Once the link passes again the bells come within
// 2 s: neither a stalled connection's retransmissions, which over the cut
// back off to seconds apart, nor a connect's SYNs are waited for.
TEST(CSessionTcp, AServerBackAfterALinkCutIsHeardWithinTwoSecondsOfItsReturn) {
  OwnNetworkNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << ns.why();
  ASSERT_TRUE(ns.longPathTimeouts());
  for (bool stalled : {true, false}) {
    SCOPED_TRACE(stalled ? "a stalled connection" : "a closed connection");
    TcpSession t;
    t.session.setAutoReconnectAllowed(true);
    t.session.config().set("NotRespondingTimeout", "1", 10);
    std::atomic<int> handshakes{0};
    std::atomic<bool> dropFirst{false};
    ManyClientServer server([&](Peer& peer, int) {
      vwrtest::serveHandshake(peer, 3, 8);
      const int n = handshakes++;
      vwrtest::readUntilUpdateRequest(peer);
      for (;;) {
        if (n == 0 && dropFirst) {
          peer.drop();
          return;
        }
        peer.bell();
        // The client's messages are read as they come; its close ends this.
        if (peer.inputReady(200)) peer.readClientMessage();
      }
    });
    ASSERT_NE(server.port(), 0);
    t.module.connector = [&] { return vwrtest::loopbackConnector(server.port()); };
    t.module.probe = [&] { return vwrtest::loopbackConnector(server.port()); };
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.bells() > 0; })) << "the first bells";
    if (stalled) {
      ASSERT_TRUE(ns.cutLink(server.port(), false)) << "the cut";
      ASSERT_TRUE(t.runUntil([&] { return t.session.notResponding(); }, 10000))
          << "the overlay over the dead link";
    } else {
      ASSERT_TRUE(ns.cutLink(server.port(), true)) << "the cut";
      dropFirst = true;
      ASSERT_TRUE(t.runUntil([&] { return t.session.reconnecting() && !t.session.conn(); }))
          << "the wait to reconnect after the server closed";
    }
    // Long enough for the retransmissions to back off past the seconds.
    const auto cutEnds = std::chrono::steady_clock::now() + std::chrono::seconds(16);
    t.runUntil([&] { return std::chrono::steady_clock::now() >= cutEnds; }, 20000);
    EXPECT_EQ(t.module.started, 1) << "a connection went through the cut";
    const int bellsBefore = t.session.bells();
    ASSERT_TRUE(ns.restoreLink()) << "the cut's end";
    const auto back = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.runUntil([&] { return t.session.bells() > bellsBefore; }, 60000))
        << "waited for the server's bells once the link passed again";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - back);
    EXPECT_LT(took.count(), 2000) << "the server was heard again " << took.count()
                                  << " ms after the link came back (aim: within 2 s)";
    EXPECT_FALSE(t.session.ended()) << t.session.closeReason().msg();
    EXPECT_FALSE(t.session.notResponding());
    t.session.close(false, true);
    vwrtest::settle(t.loop);
  }
}

// The desktop size comes before the pixel format: the picture has both. A
// format change is one call, and the next update decodes in the new format.
TEST(CSessionTcp, PixelFormatChangeIsOneCallAndThePictureFollows) {
  TcpSession t;
  // A fixed level: the selector makes no format change of its own midway.
  t.session.config().set("Quality", "High", 10);
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type == 0 && r.pf.equal(rfb::PixelFormat::rgb565())) break;
    }
    peer.rawUpdate({{rfb::Rect(1, 1, 5, 3), std::vector<uint8_t>(4 * 2 * 2, 0xA5)}});
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; })) << t.server.error();
  EXPECT_EQ(t.session.framebuffer().getRect(), rfb::Rect(0, 0, 640, 480));
  EXPECT_TRUE(t.session.framebuffer().getPf().equal(t.session.conn()->pixelFormat()));
  t.session.conn()->changePixelFormat(rfb::PixelFormat::rgb565());
  // The cleared buffer is damaged whole; the update's own damage comes next.
  EXPECT_TRUE(t.session.damage() == rfb::Region(rfb::Rect(0, 0, 640, 480)));
  t.session.clearDamage();
  EXPECT_TRUE(t.session.framebuffer().getPf().equal(rfb::PixelFormat::rgb565()));
  EXPECT_EQ(t.session.framebuffer().getRect(), rfb::Rect(0, 0, 640, 480));
  // The update in the new format decodes; the selector may then go back to
  // the format it wants, and the picture follows again.
  ASSERT_TRUE(t.runUntil([&] { return !t.session.damage().isEmpty() || t.session.ended(); }));
  EXPECT_FALSE(t.session.ended()) << t.session.closeReason().msg();
  // A format change back would damage the whole buffer again.
  rfb::Region covered(rfb::Rect(1, 1, 5, 3));
  covered.assignIntersect(t.session.damage());
  EXPECT_TRUE(covered == rfb::Region(rfb::Rect(1, 1, 5, 3)));
  EXPECT_TRUE(t.session.framebuffer().getPf().equal(t.session.conn()->pixelFormat()));
  t.session.close(false, true);
  vwrtest::settle(t.loop);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// The next request reaches the server while an update is still on its way,
// so a frame costs no round trip; and a server that lists neither ZRLE2 nor
// TRLE is offered ZRLE before Hextile at the high level.
TEST(CSessionTcp, NextRequestArrivesBeforeTheUpdateEndsAndHighPrefersZrle) {
  TcpSession t;
  t.session.config().set("Quality", "High", 10);
  std::vector<int32_t> encodings;
  rfbtest::ClientRecord ahead;
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type == 2) encodings = r.encodings;
      if (r.type == 3) break;
    }
    // One Raw rectangle of 4x2: the headers now, the pixels only after the
    // next request has come.
    peer.send({0, 0, 0, 1, 0, 1, 0, 1, 0, 4, 0, 2, 0, 0, 0, 0});
    do ahead = peer.readClientMessage();
    while (ahead.type == 2);
    peer.send(std::vector<uint8_t>(4 * 2 * 4, 0x5A));
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] {
    const rfb::ManagedPixelBuffer& fb = t.session.framebuffer();
    if (t.session.ended()) return true;
    return fb.getRect().width() > 4 && fb.getPixel({4, 2}) == 0x5A5A5A5A;
  })) << "the update's pixels never came: "
      << t.server.error();
  EXPECT_FALSE(t.session.ended()) << t.session.closeReason().msg();
  EXPECT_EQ(ahead.type, 3);
  EXPECT_TRUE(ahead.incremental);
  ASSERT_GE(encodings.size(), 4u);
  EXPECT_EQ(std::vector<int32_t>(encodings.begin(), encodings.begin() + 4),
            (std::vector<int32_t>{24, 16, 15, 5}));
  t.session.close(false, true);
  vwrtest::settle(t.loop);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// Automatic quality starts at the low level's palette format; the server's
// own format stays what ServerInit gave, so a faster level (here forced by
// choosing "High") asks for full colour again.
TEST(CSessionTcp, AutoQualityCanLeaveThePaletteFormatItStartsWith) {
  TcpSession t;
  std::atomic<int> palette{0}, fullColour{0};
  t.server.run([&](Peer& peer) {
    vwrtest::serveHandshake(peer, 3, 8);
    try {
      for (;;) {
        rfbtest::ClientRecord r = peer.readClientMessage();
        // Updates end, so a new format may go out (below 4.0 it waits for
        // the end of one); a small pause keeps the exchange slow.
        if (r.type == 3) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          peer.update({});
        }
        if (r.type != 0) continue;
        if (!r.pf.trueColour && r.pf.bpp == 8) palette++;
        if (r.pf.trueColour && r.pf.depth == 24) fullColour++;
      }
    } catch (const plat::Exception&) {
      // The viewer went away.
    }
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return palette.load() == 1 || t.session.ended(); }));
  ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg();
  ASSERT_TRUE(t.session.serverPixelFormat().has_value());
  EXPECT_TRUE(t.session.serverPixelFormat()->equal(rfb::PixelFormat::rgb888()));
  EXPECT_FALSE(t.session.conn()->qualSelector().usesFullColour());
  t.session.config().set("Quality", "High", 10);
  t.session.settingsChanged();
  ASSERT_TRUE(t.runUntil([&] { return fullColour.load() == 1 || t.session.ended(); }))
      << "the viewer stayed with the palette format";
  EXPECT_TRUE(t.session.conn()->pixelFormat().trueColour);
  t.session.close(false, true);
  vwrtest::settle(t.loop);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

// Security the session cannot or may not use ends it with a reason, never a
// check failure: a type nobody registered, or an unencrypting type when the
// encryption setting demands encryption.
TEST(CSessionTcp, NoAcceptableSecurityTypeEndsWithAReason) {
  struct Case {
    uint32_t offered;
    const char* encryption;
  };
  const Case cases[] = {{2, "Server"}, {1, "AlwaysOn"}, {1, "AlwaysMaximum"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encryption);
    TcpSession t;
    ASSERT_TRUE(t.session.config().set("Encryption", c.encryption, 10));
    t.server.run([&](Peer& peer) {
      peer.sendVersion(3, 8);
      peer.readVersionLine();
      peer.offerTypes({c.offered});
      vwrtest::readUntilClosed(peer);
    });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); })) << t.server.error();
    EXPECT_STREQ(t.session.closeReason().type(), "NoMatchingSecTypes");
    EXPECT_EQ(t.module.started, 0);
    vwrtest::settle(t.loop);
    t.server.wait();
  }
}

// While the verifier has not answered, the connection is suspended: what
// the server sends meanwhile waits in the socket and does not wake the loop.
TEST(CSessionSocketPair, SuspendedConnectionLeavesQueuedInputAlone) {
  rfbtest::useEnglishTexts();
  io::FdSelectManager loop;
  Trace trace;
  vwrtest::Owner owner;
  vwrtest::LaterVerifier verifier;
  vwr::CSession session(&owner, record());
  session.setAutoReconnectAllowed(false);
  vwrtest::TestSecurity security(session, &verifier);
  RecordingModule module(&session, "m", &trace);
  ScriptedRfbServer server;
  const int fd = server.takeClientFd();
  module.connector = [&] {
    return std::make_unique<vwrtest::FdConnector>(
        fd, std::vector<std::string>{"secureTransport", "peerIdVerified"});
  };
  vwrtest::ModuleRegistration registration(session, module);
  server.run([&](Peer& peer) {
    peer.sendVersion(5, 0);
    peer.readVersionLine();
    vwrtest::serveV5(peer, [](rfbtest::V5ServerRole& role) { vwrtest::readUntilClosed(role); });
  });
  session.connect();
  ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return verifier.pending != nullptr; }));
  ASSERT_TRUE(session.conn()->msgsSuspended());
  // The server goes on writing its offer; the loop is not woken for it.
  const int turns = session.readableTurns();
  EXPECT_FALSE(vwrtest::runUntil(
      loop, [] { return false; }, 500));
  EXPECT_EQ(session.readableTurns(), turns);
  verifier.pending->verified();
  ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return module.started == 1; })) << server.error();
  session.close(false, true);
  vwrtest::settle(loop);
  EXPECT_TRUE(server.wait()) << server.error();
}

// A server that goes at any byte of its handshake: the session ends with a
// reason and leaves nothing behind.
TEST(CSessionSocketPair, ServerClosingAtEveryByteOfTheHandshake) {
  rfbtest::useEnglishTexts();
  std::vector<rfbtest::Bytes> scripts(3);
  scripts[0].raw("RFB 003.003\n").u32(1).u16(64).u16(48).pixelFormat32().str32("cut");
  scripts[1].raw("RFB 003.008\n").u8(1).u8(1).u32(0);
  scripts[1].u16(64).u16(48).pixelFormat32().str32("cut");
  scripts[2].raw("RFB 004.001\n").u8(1).u8(1).u32(0);
  scripts[2].raw(rfbtest::Bytes().u16(16).u16(64).u16(48).pixelFormat32().str8("cut").framed());
  for (const rfbtest::Bytes& script : scripts) {
    const std::vector<uint8_t>& all = script.data();
    for (size_t cut = 0; cut < all.size(); cut++) {
      SCOPED_TRACE(std::string(all.begin(), all.begin() + 11) + " cut at " + std::to_string(cut));
      io::FdSelectManager loop;
      Trace trace;
      vwrtest::Owner owner;
      vwr::CSession session(&owner, record());
      vwrtest::TestSecurity security(session);
      RecordingModule module(&session, "m", &trace);
      ScriptedRfbServer server;
      const int fd = server.takeClientFd();
      module.connector = [&] {
        return std::make_unique<vwrtest::FdConnector>(fd, std::vector<std::string>{});
      };
      vwrtest::ModuleRegistration registration(session, module);
      server.run([&](Peer& peer) {
        peer.send(std::vector<uint8_t>(all.begin(), all.begin() + cut));
        peer.drop();
      });
      session.connect();
      ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return session.ended(); }));
      EXPECT_NE(session.closeReason().msg()[0], 0);
      EXPECT_EQ(module.started, 0);
      EXPECT_EQ(session.attempts(), 1);  // never established: no reconnection
      vwrtest::settle(loop);
      EXPECT_TRUE(server.wait()) << server.error();
    }
  }
}

}  // namespace
