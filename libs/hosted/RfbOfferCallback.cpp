#include "hosted/RfbOfferCallback.h"

#include <algorithm>

#include "crypto/PskEntries.h"
#include "crypto/RandomStream.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "crypto/Sha.h"
#include "hosted/Bed.h"
#include "io/Io.h"
#include "plat/Assert.h"
#include "rdr/MemOutStream.h"

namespace hosted {

HostedAppDataCallback::~HostedAppDataCallback() = default;
HostedOfferCallback::~HostedOfferCallback() = default;

RfbOfferCallback::RfbOfferCallback(crypto::RsaPublicKeyGetter* keySource)
    : keySource_(keySource), keyTimer_(this) {}

RfbOfferCallback::~RfbOfferCallback() {
  keyTimer_.cancel();
  if (keySource_) keySource_->cancelGetPublicKey(this);
  // Newest first; a callback may not call back into this object now.
  std::vector<ConnPtr> conns;
  conns.swap(conns_);
  waiting_.clear();
  for (auto it = conns.rbegin(); it != conns.rend(); ++it) (*it)->callback->appDataDetached();
}

void RfbOfferCallback::encode(const plat::MBuf& psk, const plat::MBuf* digest, plat::MBuf& out) {
  BedMap map;
  map.set(kPskKey, BedPtr(new BedOpaque(psk.data(), psk.size(), true)));
  if (digest) map.set(kRsaDigestKey, BedPtr(new BedOpaque(digest->data(), digest->size())));
  rdr::MemOutStream mem;
  mem.setSecure(true);
  BedWriter writer(mem);
  map.write(writer);
  out.setSecure(true);
  mem.releaseInto(out);
}

void RfbOfferCallback::requestAppData(HostedAppDataCallback* callback) {
  ConnPtr conn(new Conn);
  conn->callback = callback;
  conn->psk.setSecure(true);
  conn->psk.resize(kPskSize);
  crypto::RandomStream random;
  random.copyBytes(conn->psk.data(), kPskSize);
  conns_.push_back(conn);
  if (keySource_) {
    // The key source is asked from the loop, never inside this call.
    keyTimer_.start(0);
    return;
  }
  plat::MBuf data;
  encode(conn->psk, nullptr, data);
  conn->dataSent = true;
  callback->appData(data);
}

bool RfbOfferCallback::timerExpired(plat::Timer*) {
  try {
    keySource_->getPublicKey(this);
  } catch (const plat::Exception& e) {
    collectWaiting();
    while (!waiting_.empty()) {
      ConnPtr conn = waiting_.back();
      waiting_.pop_back();
      conn->callback->appDataFailed(e);
    }
  }
  return false;
}

void RfbOfferCallback::collectWaiting() {
  for (const ConnPtr& conn : conns_) {
    if (conn->dataSent) continue;
    conn->dataSent = true;
    waiting_.push_back(conn);
  }
}

void RfbOfferCallback::publicKeyReady(const crypto::RsaKey& key) {
  rdr::MemOutStream mem;
  key.writePublic(mem, false);
  plat::MBuf digest;
  digest.resize(kDigestSize);
  crypto::Sha sha(256);
  sha.update(size_t(mem.length()), mem.data());
  sha.final(digest.data(), size_t(kDigestSize));
  collectWaiting();
  while (!waiting_.empty()) {
    ConnPtr conn = waiting_.back();
    waiting_.pop_back();
    plat::MBuf data;
    encode(conn->psk, &digest, data);
    conn->callback->appData(data);
  }
}

namespace {

// The bytes of an opaque value, which the decoded tree's release wipes.
const plat::MBuf& secretBytes(const BedValue& value) {
  const plat::MBuf& bytes = value.asOpaque().bytes();
  // The tree is this call's own copy of the peer's data.
  const_cast<plat::MBuf&>(bytes).setSecure(true);
  return bytes;
}

}  // namespace

void RfbOfferCallback::checkPeerAppData(HostedAppDataCallback* callback, io::Io* connection,
                                        const uint8_t* data, size_t length) {
  auto it = std::find_if(conns_.begin(), conns_.end(),
                         [&](const ConnPtr& c) { return c->callback == callback; });
  PLAT_ASSERT(it != conns_.end() && !(*it)->io);
  connection->setFlag("requiresPsk");
  BedReader reader(data, length);
  BedPtr decoded = bedDecode(reader, nullptr, true);
  const BedMap& map = decoded->asMap();

  auto psk = map.find(kPskKey);
  if (psk == map.end()) throw plat::Exception("No RFB encryption key provided");
  const plat::MBuf& peerPsk = secretBytes(*psk->value);
  // The suites refuse shorter keys only when the handshake runs.
  if (peerPsk.size() < kPskSize) throw plat::Exception("RFB encryption key too short");
  if (peerPsk.size() > kMaxPeerPsk) throw plat::Exception("RFB encryption key too long");

  const plat::MBuf* peerDigest = nullptr;
  if (keySource_) {
    auto digest = map.find(kRsaDigestKey);
    if (digest == map.end()) throw plat::Exception("No RFB RSA key provided");
    peerDigest = &secretBytes(*digest->value);
    if (peerDigest->size() != kDigestSize)
      throw plat::Exception("RFB RSA key digest has the wrong length");
  }

  plat::StringSet entries;
  const plat::MBuf& own = (*it)->psk;
  crypto::writePskEntries(
      entries, crypto::Bytes(own.data(), size_t(own.size())),
      crypto::Bytes(peerPsk.data(), size_t(peerPsk.size())),
      peerDigest ? crypto::Bytes(peerDigest->data(), size_t(peerDigest->size())) : crypto::Bytes());
  connection->takeFlags(entries);
  (*it)->io = connection;
}

void RfbOfferCallback::detach(HostedAppDataCallback* callback) {
  auto match = [&](const ConnPtr& c) { return c->callback == callback; };
  auto it = std::find_if(conns_.begin(), conns_.end(), match);
  if (it != conns_.end()) conns_.erase(it);
  auto w = std::find_if(waiting_.begin(), waiting_.end(), match);
  if (w != waiting_.end()) waiting_.erase(w);
}

}  // namespace hosted
