/*
 * Plays the server's half of version-5 handshakes for tests: it picks key exchange and record
 * protection by suite number, runs the exchange over the role's messages and gives the shared
 * secret to the role's core. The constructors put streams and key-change hooks in place, and
 * establish() has to run before the client's keys are read. After that ServerSuite can work off
 * the client's key changes while it reads on. The free functions script what follows the suite, up
 * to ClientInit and its answer.
 */
#include "V5ServerSuite.h"

#include <cstdint>

#include "AuthServerRole.h"
#include "MemIo.h"
#include "crypto/Sha.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"

namespace rfbsectest {

using rfbtest::V5ServerRole;

const crypto::RsaPrivateKey& testKey(int which) {
  // Filled on first use and kept for the process, so that tests share the cost of generating. The
  // array has two places, so which must be 0 or 1.
  static std::unique_ptr<crypto::RsaPrivateKey> keys[2];
  if (!keys[which]) {
    keys[which] = std::make_unique<crypto::RsaPrivateKey>();
    // Generation is sliced, so the loop repeats until a step reports the key finished.
    while (!keys[which]->generateStep(1024, INT64_MAX)) {
    }
  }
  return *keys[which];
}

MemoryKeyStore::MemoryKeyStore(const crypto::RsaPrivateKey* preset, Callback* callback)
    : RsaPrivateKeyStore(callback, true, false), has_(preset != nullptr) {
  if (preset) key_.assign(*preset);
}

bool MemoryKeyStore::loadKey(crypto::RsaPrivateKey& key) {
  // Without a stored key the caller's key is left untouched and false says so.
  if (has_) key.assign(key_);
  return has_;
}

void MemoryKeyStore::storeKey(const crypto::RsaPrivateKey& key) {
  key_.assign(key);
  has_ = true;
}

void ServerConn::inStreamChanged() { role_.setUnderlying(inStream(), nullptr); }
void ServerConn::outStreamChanged() { role_.setUnderlying(nullptr, outStream()); }

// The suite keeps a reference to role and its hooks capture this, so role has to outlive the suite
// and the suite must stay at its address while role can still call the hooks.
ServerSuite::ServerSuite(V5ServerRole& role, rfbtest::ScriptedRfbServer::Peer& peer, uint32_t suite,
                         const crypto::RsaPrivateKey& key)
    : role(role), conn(role) {
  conn.setInStream(peer.socketIn());
  conn.setOutStream(peer.socketOut());
  // The null suite leaves ra4 and protection empty and sets no hooks. establish() recognises this
  // case by the empty ra4.
  if (suite == rfb::cipherSuite::kNull) return;
  if (suite == rfb::cipherSuite::kRA4ne_128)
    protection = std::make_unique<rfbsec::CipherAesGcmHmacSha1>(conn, 1);
  else
    protection = std::make_unique<rfbsec::CipherAesGcm>(suite, conn, 1);
  ra4 = std::make_unique<rfbsec::CipherRA4>(suite, rfbsec::CipherRA4::kServer, &key);
  role.onOutgoingKeysChanged = [this] { protection->outgoingKeysChanged(this->role.core()); };
  role.onIncomingKeysChanged = [this] { protection->incomingKeysChanged(this->role.core()); };
}

void ServerSuite::establish() {
  if (!ra4) {
    role.establishNull();
    return;
  }
  // The server speaks first: start() writes its opening message, and only then can C1 be awaited.
  ra4->start(role.writer());
  V5ServerRole::Msg c1 = role.readMsg();
  if (c1.type != 23) throw plat::ExceptionFmt("message %d instead of C1", c1.type);
  rdr::MemInStream in(c1.body.data(), static_cast<int32_t>(c1.body.size()));
  // One client message has to finish the exchange. A refused message and an exchange still open
  // after it both end in the exception.
  if (!ra4->processMsg(in, role.writer()) || !ra4->complete())
    throw plat::Exception("RA4 not complete after C1");
  const plat::MBuf& secret = ra4->sharedSecret();
  const plat::MBuf& extra = ra4->transcript();
  role.core().establishSharedSecret(crypto::Bytes(secret.data(), secret.size()),
                                    crypto::Bytes(extra.data(), extra.size()));
  // Kept beyond the exchange because readClientMsg() needs it to process the peer's digest at each
  // later key change.
  role.peerId.assign(ra4->peerKeyBytes().begin(), ra4->peerKeyBytes().end());
  // Comes after the secret, the transcript and the peer's key bytes have been used, since all
  // three are taken from ra4.
  ra4->forgetSecrets();
  role.core().sendNotification(false);
}

V5ServerRole::Msg ServerSuite::readClientMsg() {
  // Runs until a message for the caller arrives. Types 17 and 18 are skipped, and type 22 goes to
  // the core, which may then expect a digest as the very next message.
  for (;;) {
    V5ServerRole::Msg m = role.readMsg();
    if (m.type == 17 || m.type == 18) continue;
    if (m.type != 22) return m;
    rdr::MemInStream in(m.body.data(), static_cast<int32_t>(m.body.size()));
    role.core().processKeyMsg(in);
    if (!role.core().expectingPeerDigest()) continue;
    // Run before the next read, so that the protection has the new incoming keys when the digest
    // arrives. Under the null suite the constructor sets no hook, hence the test.
    if (role.onIncomingKeysChanged) role.onIncomingKeysChanged();
    V5ServerRole::Msg d = role.readMsg();
    rdr::MemInStream din(d.body.data(), static_cast<int32_t>(d.body.size()));
    role.core().processPeerDigest(din, crypto::Bytes(role.peerId));
    // Counts finished changes only: a key message after which no digest is expected does not get
    // here.
    keyChanges++;
  }
}

ServerPskSuite::ServerPskSuite(V5ServerRole& role, rfbtest::ScriptedRfbServer::Peer& peer,
                               uint32_t suite, rfbsec::PskKeys keys,
                               const crypto::RsaPrivateKey& key)
    : role(role), conn(role) {
  conn.setInStream(peer.socketIn());
  conn.setOutStream(peer.socketOut());
  protection = std::make_unique<rfbsec::CipherAesGcm>(suite, conn, 1);
  // keys is moved into whichever exchange is built. The PSK-only one takes no RSA key, so key has
  // no effect there.
  if (rfbsec::isRA4PskSuite(suite))
    kex = std::make_unique<rfbsec::CipherRA4Psk>(suite, rfbsec::CipherRA4::kServer, &key,
                                                 std::move(keys));
  else
    kex =
        std::make_unique<rfbsec::CipherPskOnly>(suite, rfbsec::CipherRA4::kServer, std::move(keys));
  role.onOutgoingKeysChanged = [this] { protection->outgoingKeysChanged(this->role.core()); };
  role.onIncomingKeysChanged = [this] { protection->incomingKeysChanged(this->role.core()); };
}

void ServerPskSuite::establish() {
  kex->start(role.writer());
  V5ServerRole::Msg c1 = role.readMsg();
  if (c1.type != 23) throw plat::ExceptionFmt("message %d instead of C1", c1.type);
  rdr::MemInStream in(c1.body.data(), static_cast<int32_t>(c1.body.size()));
  // As in ServerSuite, a single client message must complete the exchange.
  if (!kex->processMsg(in, role.writer()) || !kex->complete())
    throw plat::Exception("exchange not complete after C1");
  const plat::MBuf& secret = kex->sharedSecret();
  const plat::MBuf& extra = kex->transcript();
  role.core().establishSharedSecret(crypto::Bytes(secret.data(), secret.size()),
                                    crypto::Bytes(extra.data(), extra.size()));
  role.peerId.assign(kex->peerKeyBytes().begin(), kex->peerKeyBytes().end());
  kex->forgetSecrets();
  role.core().sendNotification(false);
}

std::vector<uint8_t> publicKeyHash(const crypto::RsaKey& key) {
  rdr::MemOutStream mem;
  // The hash covers exactly the bytes written here, so both sides must use this same encoding to
  // get equal hashes.
  key.writePublic(mem, false);
  uint8_t digest[32];
  crypto::Sha sha(256);
  sha.update(size_t(mem.length()), mem.data());
  sha.final(digest, sizeof digest);
  return std::vector<uint8_t>(digest, digest + 32);
}

void serveUserPasswdToInit(V5ServerRole& role, const char* desktopName) {
  qvauth::AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  role.offerAuth(offers);
  if (role.readAuthChoice() != 1) throw plat::Exception("client did not choose method 1");
  if (role.readUserPasswd().password != "right") throw plat::Exception("wrong password");
  // The re-key is asked for before completion is announced. The loop below reads straight from the
  // role, so a key message (22) arriving there would throw instead of being worked off as in
  // readClientMsg().
  role.renegotiate();
  role.authComplete();
  V5ServerRole::Msg init;
  do init = role.readMsg();
  while (init.type == 17 || init.type == 18);
  if (init.type != 16) throw plat::ExceptionFmt("message %d instead of ClientInit", init.type);
  rfbtest::Bytes si;
  si.u16(320).u16(200).pixelFormat32().str8(desktopName);
  role.sendMsg(16, si);
  role.sendMsg(2, {});
}

Ra4ServerStart::Ra4ServerStart(rfbtest::ScriptedRfbServer::Peer& peer,
                               const crypto::RsaPrivateKey& key, uint32_t suiteNumber) {
  // The version lines pass over the peer itself, before the role takes its streams for framed
  // messages.
  peer.sendVersion(5, 0);
  peer.readVersionLine();
  role_ = std::make_unique<V5ServerRole>(peer.socketIn(), peer.socketOut());
  V5ServerRole::Offer offer = role_->readOffer();
  offered_ = offer.suites;
  role_->choose(offer, suiteNumber);
  // Must get the same number as choose(), or the two ends would run different suites.
  suite_ = std::make_unique<ServerSuite>(*role_, peer, suiteNumber, key);
  suite_->establish();
  role_->readClientKeys();
}

void serveAuthenticatedSession(V5ServerRole& role, ServerSuite& suite,
                               rfbtest::ScriptedRfbServer::Peer& peer, const char* desktopName,
                               std::atomic<bool>& opened, bool dropAfterInit) {
  role.renegotiate();
  role.authComplete();
  // Read through the suite, so that the client's key messages after the re-key are processed
  // before ClientInit is returned.
  V5ServerRole::Msg init = suite.readClientMsg();
  if (init.type != 16) throw plat::ExceptionFmt("message %d instead of ClientInit", init.type);
  rfbtest::Bytes si;
  si.u16(64).u16(48).pixelFormat32().str8(desktopName);
  role.sendMsg(16, si);
  // Set once the answer is sent and before any drop, so a waiting test sees true in both cases.
  opened = true;
  if (dropAfterInit) {
    peer.drop();
    return;
  }
  try {
    // Messages are discarded, but key changes among them are still processed. Only an exception
    // ends the loop.
    for (;;) suite.readClientMsg();
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

}  // namespace rfbsectest
