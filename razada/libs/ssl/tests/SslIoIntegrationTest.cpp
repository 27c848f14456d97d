/*
 * Runs SslConnector and SslIo over real loopback sockets, mostly against an openssl s_server
 * process that presents certificates from the test PKI. Session is both the connect callback and
 * the I/O handler: it sends its request once connected, gathers the plaintext, and notes how the
 * stream ended. The tests turn its loop with runUntil until one of its flags is set, then compare
 * the text and the reason. Everything on the client side happens inside those loop turns, so
 * nothing moves while a test does not run the loop.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "PeerServer.h"
#include "TestPki.h"
#include "io/FdManager.h"
#include "io/TcpIo.h"
#include "rdr/InStream.h"
#include "rdr/MemIoStream.h"
#include "rdr/OutStream.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslConnector.h"
#include "ssl/SslIo.h"
#include "ssl/SslVerifier.h"

using namespace ssl;
using ssltest::PeerServer;
using ssltest::pkiFile;

namespace {

// The server sends the intermediate along with the leaf, because the client's lookup holds just
// the root and could not complete the chain alone. Extra options go last.
std::vector<std::string> sServer(const std::string& leaf, std::vector<std::string> extra) {
  std::vector<std::string> argv = {"openssl",     "s_server",
                                   "-accept",     "127.0.0.1:{port}",
                                   "-cert",       pkiFile(leaf + ".crt"),
                                   "-key",        pkiFile(leaf + ".key"),
                                   "-cert_chain", pkiFile("intermediate.crt")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// Connects through an SslConnector on the loop, then speaks plaintext over
// the SslIo the way a user of the connection does.
class Session : public io::IoConnected, public io::IoHandler {
 public:
  io::FdSelectManager loop;
  std::unique_ptr<MbedTlsTrustManager> tm = MbedTlsTrustManager::create(ssltest::testRoots());
  std::unique_ptr<SslConnector> connector;
  // Set by ioConnected and null again after ioShutdown, so tests may use it only between connected
  // and ended.
  SslIo* io = nullptr;
  std::string failure, received, end;
  bool connected = false, failed = false, ended = false, sawReadableBeforeReady = false;
  std::string request;
  // While set, readability is only noted: the plaintext stays unread.
  bool holdBack = false;
  bool sawEndUnread = false;

  explicit Session(int port) {
    int fd = ssltest::connectLoopback(port);
    auto* tcp = new io::TcpIo(fd, true);
    connector = std::make_unique<SslConnector>(static_cast<io::Io*>(tcp),
                                               &SslPublicHttpsVerifier::instance(), tm.get(),
                                               "localhost", nullptr);
    // Tests fill in request after this constructor returns. That works because ioConnected comes
    // from a later turn of the loop, not from inside connect.
    connector->connect(this);
  }

  // Waits by the clock, not by turns of the loop: through a slow relay every
  // turn may bring only a few bytes.
  bool runUntil(const bool& flag) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!flag && std::chrono::steady_clock::now() < deadline) loop.runOnce(100);
    // Returns the flag rather than whether time ran out, so a flag set in the very last turn still
    // counts. The flag is taken by reference because the callbacks change it during runOnce.
    return flag;
  }

  void ioConnected(io::IoConnector*, io::Io* connection) override {
    connected = true;
    io = static_cast<SslIo*>(connection);
    io->setHandler(this, true);
    // With an empty request the client stays silent, as the tests that only wait for a failure or
    // a close need.
    if (!request.empty()) {
      io->out().writeBytes(request.data(), static_cast<int32_t>(request.size()));
      io->out().flush();
    }
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& reason) override {
    failed = true;
    failure = reason.msg();
  }
  void ioReadable(io::Io*) override {
    if (holdBack) {
      auto* pipe = dynamic_cast<rdr::MemIoStream*>(&io->in());
      // If the input is not a MemIoStream the cast gives null and the flag stays false, so the
      // waiting test fails instead of crashing.
      sawEndUnread = pipe && pipe->closed();
      return;
    }
    try {
      // Drains everything available before returning, since one call may stand for many bytes.
      // When check finds nothing without blocking, the method returns and waits for the next call;
      // the end of the stream or an error leaves the loop as an exception.
      for (;;) {
        rdr::InStream& in = io->in();
        if (in.nUnread() == 0 && !in.check(false, 1)) return;
        received.append(reinterpret_cast<const char*>(in.getPtr()), in.nUnread());
        in.consume(in.nUnread());
        in.setCheckpoint();
      }
    } catch (const rdr::EndOfStream&) {
      // A proper end is stored as the word "end", any other failure as its message, which lets
      // tests tell a close from a truncation.
      end = "end";
    } catch (const plat::Exception& e) {
      end = e.msg();
    }
    // Reached only after an exception, so both a normal end and an error close the connection and
    // lead to ioShutdown.
    io->shutdown(true, true);
  }
  void ioShutdown(io::Io*) override {
    ended = true;
    io = nullptr;
  }
};

class SslIoPeers : public ::testing::Test {
 protected:
  // Builds the PKI before the first test, so its key generation does not eat into a connection's
  // deadline.
  static void SetUpTestSuite() { ssltest::pkiDir(); }
};

TEST_F(SslIoPeers, RequestAndCloseNotify) {
  PeerServer server(sServer("good", {"-www"}));
  ASSERT_TRUE(server.ready()) << server.output();
  Session s(server.port());
  s.request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(s.runUntil(s.connected)) << s.failure;
  // The flags are read before waiting for the end, because io is null by then.
  EXPECT_TRUE(s.io->hasFlag(io::Io::kSecureTransport));
  EXPECT_FALSE(s.io->clientCertificateUsed());
  ASSERT_TRUE(s.runUntil(s.ended));
  // rfind with position 0 can match only at the start, so this asks whether the reply begins with
  // the status line.
  EXPECT_EQ(s.received.rfind("HTTP/1.0 200 ok", 0), 0u) << s.received.substr(0, 60);
  EXPECT_EQ(s.end, "end");
}

TEST_F(SslIoPeers, OneByteAtATime) {
  PeerServer server(sServer("good", {"-www"}));
  ASSERT_TRUE(server.ready()) << server.output();
  ssltest::ByteRelay relay(server.port());
  Session s(relay.port());
  s.request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(s.runUntil(s.connected)) << s.failure;
  ASSERT_TRUE(s.runUntil(s.ended)) << s.received.size() << " [" << s.end << "]";
  EXPECT_EQ(s.received.rfind("HTTP/1.0 200 ok", 0), 0u);
  // The closing tag shows that the tail of the page survived the splitting too, not just its first
  // bytes.
  EXPECT_NE(s.received.find("</HTML>"), std::string::npos) << s.received.size();
  EXPECT_EQ(s.end, "end");
}

// A handler that takes over a connection whose reply (and its end) an
// earlier handler left unread hears of it at once: the transport has
// nothing more to announce, and its end must not keep the loop busy.
TEST_F(SslIoPeers, NewHandlerHearsPlaintextLeftUnread) {
  PeerServer server(sServer("good", {"-www"}));
  ASSERT_TRUE(server.ready()) << server.output();
  Session s(server.port());
  s.request = "GET / HTTP/1.0\r\n\r\n";
  s.holdBack = true;
  ASSERT_TRUE(s.runUntil(s.connected)) << s.failure;
  ASSERT_TRUE(s.runUntil(s.sawEndUnread));
  s.holdBack = false;
  // Installing the same object again counts as a new handler. No further bytes come from the
  // server, so only this call can cause the ioReadable that ends the test.
  s.io->setHandler(&s, true);
  ASSERT_TRUE(s.runUntil(s.ended));
  EXPECT_EQ(s.received.rfind("HTTP/1.0 200 ok", 0), 0u) << s.received.substr(0, 60);
  EXPECT_EQ(s.end, "end");
}

// One write larger than a record and than a pipe buffer reaches the peer
// whole and in order.
TEST_F(SslIoPeers, LargeWriteArrivesWhole) {
  PeerServer server(sServer("good", {}));
  ASSERT_TRUE(server.ready()) << server.output();
  Session s(server.port());
  // Numbered lines make a lost, repeated or swapped piece visible in the search below. A TLS
  // record carries at most 16384 bytes, so 40000 bytes need at least three.
  for (int i = 0; s.request.size() < 40000; i++) s.request += "line " + std::to_string(i) + "\n";
  s.request.resize(40000);
  s.request.back() = '\n';
  ASSERT_TRUE(s.runUntil(s.connected)) << s.failure;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Without -www the server prints what it receives, so its output is searched for the whole
  // request. The loop must keep turning meanwhile, as data that did not fit at once is sent from
  // it.
  while (server.output().find(s.request) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    s.loop.runOnce(100);
  std::string out = server.output();
  EXPECT_NE(out.find(s.request), std::string::npos) << out.size();
  // The server keeps the connection open here, so the client has to end it.
  s.io->shutdown(true, true);
  ASSERT_TRUE(s.runUntil(s.ended));
}

TEST_F(SslIoPeers, ConnectorReportsVerificationFailures) {
  struct Case {
    const char* leaf;
    const char* expected;
  } cases[] = {
      {"wronghost", "SSL Error: SSL certificate does not match intended host"},
      {"expired", "X.509 Error: Certificate expired"},
      {"noeku", "X.509 Error: Certificate usage not correct: missing serverAuth ext usage"},
  };
  // Each leaf gets its own server and session. A rejected certificate must surface as
  // ioConnectFailed, with ioConnected never called.
  for (const Case& k : cases) {
    PeerServer server(sServer(k.leaf, {"-www"}));
    ASSERT_TRUE(server.ready()) << server.output();
    Session s(server.port());
    ASSERT_TRUE(s.runUntil(s.failed)) << k.leaf;
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.failure, k.expected);
  }
}

TEST_F(SslIoPeers, ServerClosingDuringTheHandshake) {
  // A listener that takes the connection and closes it unanswered.
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lfd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  // The session can connect before accept is called: the kernel completes the TCP connection in
  // the listen queue, so one thread plays both sides.
  Session s(ntohs(a.sin_port));
  int accepted = accept(lfd, nullptr, nullptr);
  close(accepted);
  close(lfd);
  ASSERT_TRUE(s.runUntil(s.failed));
  EXPECT_EQ(s.failure, "SSL Error: SSL Connection Closed");
  EXPECT_FALSE(s.connected);
}

TEST_F(SslIoPeers, TruncatedTransportAfterTheHandshake) {
  // With -rev the server only answers lines sent to it, so the connection stays idle until it is
  // killed.
  PeerServer server(sServer("good", {"-rev"}));
  ASSERT_TRUE(server.ready()) << server.output();
  Session s(server.port());
  ASSERT_TRUE(s.runUntil(s.connected)) << s.failure;
  server.kill();
  ASSERT_TRUE(s.runUntil(s.ended));
  // The killed server sends no close_notify, so the bare end of TCP must not pass for an orderly
  // end.
  EXPECT_EQ(s.end, "SSL Error: Underlying stream truncated");
}

TEST(SslOutStream, SpaceLeavesRoomForRecords) {
  struct Out : rdr::OutStream {
    int32_t room = 0;
    int32_t length() const override { return 0; }
    int32_t space() override { return room; }
    int32_t overrun(int32_t, int32_t) override { return 1; }
  } inner;
  SslIo::SslOutStream out(nullptr, &inner);
  // The expected values hold back 2048 bytes and offer four fifths of the rest: 2058 leaves 10 and
  // gives 8, 12048 leaves 10000 and gives 8000. 2057 leaves 9, too few to offer anything.
  for (auto [room, expected] : {std::pair{0, 0}, {2048, 0}, {2057, 0}, {2058, 8}, {12048, 8000}}) {
    inner.room = room;
    EXPECT_EQ(out.space(), expected) << room;
  }
  EXPECT_FALSE(out.closeOutput());
}

}  // namespace
