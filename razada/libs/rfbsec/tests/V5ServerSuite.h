#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ScriptedRfbServer.h"
#include "V5ServerRole.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "qvutil/SecNums.h"
#include "rfb/CipherSuites.h"
#include "rfb/Connection.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4.h"
#include "rfbsec/CipherRA4Psk.h"
#include "rfbsec/PskKeys.h"

namespace rfbsectest {

// RSA keys made once per process: 0 the server's, 1 the viewer's.
const crypto::RsaPrivateKey& testKey(int which);

// The viewer's key store in memory: a key at once, or none until one has
// been generated in slices on the loop.
class MemoryKeyStore : public crypto::RsaPrivateKeyStore {
 public:
  explicit MemoryKeyStore(const crypto::RsaPrivateKey* preset, Callback* callback = nullptr);
  bool loadKey(crypto::RsaPrivateKey& key) override;
  void storeKey(const crypto::RsaPrivateKey& key) override;
  const crypto::RsaPrivateKey* stored() const { return has_ ? &key_ : nullptr; }

 private:
  crypto::RsaPrivateKey key_;
  bool has_;
};

// The server's connection face for its record protection: stream changes
// go under the server role's framing.
class ServerConn : public rfb::Connection {
 public:
  explicit ServerConn(rfbtest::V5ServerRole& role) : rfb::Connection(nullptr), role_(role) {}
  void inStreamChanged() override;
  void outStreamChanged() override;

 private:
  rfbtest::V5ServerRole& role_;
};

// The server's end of a suite (null or RA4): its key exchange and record
// protection on top of the role's core.
struct ServerSuite {
  ServerSuite(rfbtest::V5ServerRole& role, rfbtest::ScriptedRfbServer::Peer& peer, uint32_t suite,
              const crypto::RsaPrivateKey& key = testKey(0));

  void establish();
  // The next client message that is neither a key message nor an
  // extension's; key messages (the client's level change after
  // authentication) are run through the core.
  rfbtest::V5ServerRole::Msg readClientMsg();

  rfbtest::V5ServerRole& role;
  ServerConn conn;
  std::unique_ptr<rfbsec::CipherRA4> ra4;
  std::unique_ptr<rfbsec::CipherAesGcm> protection;
  int keyChanges = 0;
};

// The server's side of a version-5 connection up to its methods: the
// version lines, the viewer's offer answered with the suite (RA4-256), the exchange
// under the given identity key, and the viewer's keys.
class Ra4ServerStart {
 public:
  explicit Ra4ServerStart(rfbtest::ScriptedRfbServer::Peer& peer,
                          const crypto::RsaPrivateKey& key = testKey(0),
                          uint32_t suiteNumber = rfb::cipherSuite::kRA4_256);
  rfbtest::V5ServerRole& role() { return *role_; }
  ServerSuite& suite() { return *suite_; }
  // What the viewer offered.
  const qvutil::SecNums& offeredSuites() const { return offered_; }

 private:
  std::unique_ptr<rfbtest::V5ServerRole> role_;
  std::unique_ptr<ServerSuite> suite_;  // before the role it holds goes
  qvutil::SecNums offered_;
};

// SHA-256 of the fixed-width public key as the exchange carries it: what the
// cloud's offer hands each side as "peerRsaHash=".
std::vector<uint8_t> publicKeyHash(const crypto::RsaKey& key);

// After the suite: the user name and password method (1) offered and
// "right" checked, then ClientInit answered with a ServerInit of the given
// desktop name and a bell.
void serveUserPasswdToInit(rfbtest::V5ServerRole& role, const char* desktopName);

// After a method let the viewer in under the suite: the re-key, the
// completion, ClientInit answered with a 64 x 48 ServerInit of the desktop
// name (`opened` set then); then the connection dropped at once, or read
// until the viewer goes.
void serveAuthenticatedSession(rfbtest::V5ServerRole& role, ServerSuite& suite,
                               rfbtest::ScriptedRfbServer::Peer& peer, const char* desktopName,
                               std::atomic<bool>& opened, bool dropAfterInit);

// The server's end of a pre-shared-key suite (RA4-PSK with the given RSA
// key, or PSK-only): the exchange with its own keys and the suite's record
// protection over the role's core.
struct ServerPskSuite {
  ServerPskSuite(rfbtest::V5ServerRole& role, rfbtest::ScriptedRfbServer::Peer& peer,
                 uint32_t suite, rfbsec::PskKeys keys,
                 const crypto::RsaPrivateKey& key = testKey(0));

  void establish();

  rfbtest::V5ServerRole& role;
  ServerConn conn;
  std::unique_ptr<rfbsec::PskExchange> kex;
  std::unique_ptr<rfbsec::CipherAesGcm> protection;
};

}  // namespace rfbsectest
