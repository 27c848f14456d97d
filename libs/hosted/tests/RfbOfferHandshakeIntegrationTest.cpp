// Two offer providers exchange their application data as a cloud connection
// would; the properties they add to each end must let the pre-shared-key
// suites complete a version-5 handshake, and nothing else.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "PskSession.h"
#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "V5ServerSuite.h"
#include "hosted/RfbOfferCallback.h"
#include "io/Io.h"
#include "rfb/CConnection.h"
#include "rfb/CipherSuites.h"

namespace hosted {
namespace {

using rfbtest::ScriptedRfbServer;
namespace cs = rfb::cipherSuite;

// One side's connection as the provider sees it: where its data went and
// the connection whose properties get the keys.
struct Side : HostedAppDataCallback {
  std::string data;
  std::string failure;
  void appData(const plat::MBuf& d) override {
    data.assign(reinterpret_cast<const char*>(d.data()), size_t(d.size()));
  }
  void appDataFailed(const plat::Exception& e) override { failure = e.msg(); }
  void appDataDetached() override {}
};

class PropertyIo : public io::Io {
 public:
  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  const char* displayName() override { return "server end"; }
  const char* peerEndpoint() override { return ""; }
  const char* peerAddress() override { return ""; }
  const char* myEndpoint() override { return ""; }
  void setTimeout(int32_t) override {}
};

struct Case {
  const char* what;
  bool keySources;  // both providers offer their RSA key digest
  uint32_t suite;
  // Tampering with the accepted properties before the handshake: the
  // prefix of the entry that gets another value, on the viewer or the server.
  const char* replaceEntry;
  bool onViewer;
  const char* closeText;  // null: the session reaches ServerInit
};

void exchangeAndHandshake(const Case& c) {
  SCOPED_TRACE(c.what);
  rfbsectest::MemoryKeyStore viewerKeys(&rfbsectest::testKey(1));
  rfbsectest::MemoryKeyStore serverKeys(&rfbsectest::testKey(0));

  test::PskViewer viewer(c.suite);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::SocketPair, 5000);
  const int clientFd = server.takeClientFd();
  rfbtest::ClientDriver driver(clientFd);
  PropertyIo serverIo;

  Side viewerSide, serverSide;
  {
    RfbOfferCallback viewerOffers(c.keySources ? &viewerKeys : nullptr);
    RfbOfferCallback serverOffers(c.keySources ? &serverKeys : nullptr);
    viewerOffers.requestAppData(&viewerSide);
    serverOffers.requestAppData(&serverSide);
    // The key sources answer from the loop.
    ASSERT_TRUE(driver.runUntil([&] {
      return !viewerSide.data.empty() && !serverSide.data.empty();
    })) << "waited for both sides' application data: "
        << viewerSide.failure << serverSide.failure;
    viewerOffers.checkPeerAppData(&viewerSide, &driver.io(),
                                  reinterpret_cast<const uint8_t*>(serverSide.data.data()),
                                  serverSide.data.size());
    serverOffers.checkPeerAppData(&serverSide, &serverIo,
                                  reinterpret_cast<const uint8_t*>(viewerSide.data.data()),
                                  viewerSide.data.size());
    viewerOffers.detach(&viewerSide);
    serverOffers.detach(&serverSide);
  }
  ASSERT_TRUE(driver.io().hasFlag("requiresPsk"));
  plat::StringSet serverProps = serverIo.flags();
  if (c.replaceEntry) {
    // The entry keeps its length, with its last digit changed.
    const plat::StringSet& props = c.onViewer ? driver.io().flags() : serverProps;
    std::string old, changed;
    for (const plat::String& f : props)
      if (std::string(f.get()).rfind(c.replaceEntry, 0) == 0) old = f.get();
    ASSERT_FALSE(old.empty()) << "no entry " << c.replaceEntry;
    changed = old;
    changed.back() = changed.back() == '0' ? '1' : '0';
    if (c.onViewer) {
      driver.io().clearFlag(old.c_str());
      driver.io().setFlag(changed.c_str());
    } else {
      serverProps.erase(plat::String(old.c_str()));
      serverProps.insert(plat::String(changed.c_str()));
    }
  }
  test::PskServerOutcome outcome;
  rfb::CConnection conn(&viewer.cb);
  conn.startProtocol();
  driver.attach(conn);
  server.run([&](ScriptedRfbServer::Peer& peer) {
    test::servePskSession(peer, serverProps, c.suite, c.closeText != nullptr, outcome);
  });

  if (c.closeText) {
    ASSERT_TRUE(driver.runUntil([&] {
      return outcome.refused || conn.state() == rfb::CConnection::kClosed;
    })) << "waited for the viewer to close or the server to refuse: "
        << viewer.cb.joined() << " " << server.error();
    // The viewer's closed connection lets go of its socket on a later loop
    // turn; end it for the server's blocked read now.
    ::shutdown(clientFd, SHUT_RDWR);
    server.wait();
    const std::string reason = outcome.refusal.empty() ? conn.closeReason().msg() : outcome.refusal;
    EXPECT_NE(reason.find(c.closeText), std::string::npos) << reason;
    EXPECT_FALSE(viewer.cb.has("bell"));
    return;
  }
  ASSERT_TRUE(driver.runUntil([&] { return viewer.cb.has("bell"); }))
      << viewer.cb.joined() << " " << server.error();
  ASSERT_TRUE(server.wait()) << server.error();
  EXPECT_STREQ(conn.desktopName(), "clouddesk");
  EXPECT_EQ(conn.getSecurity()->getNumber(), c.suite);
  // The cipher took the keys: no key text is left on the connection.
  for (const plat::String& f : driver.io().flags())
    EXPECT_EQ(std::string(f.get()).find("Psk="), std::string::npos) << f.get();
}

TEST(RfbOfferHandshakeIntegrationTest, ProvidersDataSecuresTheVersion5Handshake) {
  const Case cases[] = {
      {"RA4-PSK with both key sources", true, cs::kRA4Psk_128, nullptr, false, nullptr},
      {"RA4-PSK 256", true, cs::kRA4Psk_256, nullptr, false, nullptr},
      {"PSK-only without key sources", false, cs::kRA4PskOnly_128, nullptr, false, nullptr},
      // A digest on the connection reserves it for RA4-PSK, and its absence
      // for PSK-only.
      {"PSK-only with key sources", true, cs::kRA4PskOnly_256, nullptr, false,
       "PSK not available for connection"},
      {"RA4-PSK without key sources", false, cs::kRA4Psk_128, nullptr, false,
       "PSK not available for connection"},
      {"viewer holds another digest of the server's key", true, cs::kRA4Psk_128,
       "peerRsaHash=", true, "Bad peer identity"},
      {"server holds another viewer key", true, cs::kRA4Psk_128, "peerPsk=", false,
       "AES authentication failure"},
      {"viewer holds another server key", false, cs::kRA4PskOnly_128, "peerPsk=", true,
       "AES authentication failure"},
  };
  for (const Case& c : cases) exchangeAndHandshake(c);
}

}  // namespace
}  // namespace hosted
