/*
 * Couples a framed message stream to the cipher core, the key exchange and the record protection,
 * so that a test can run one end of a connection. Incoming messages go through processOne, which
 * picks the handler by message type and by how far the handshake has come; outgoing ones leave
 * through the writer. Both directions run over conn_, whose streams can be replaced, and the
 * framing follows each replacement. Call start before pumping.
 */
#include "CipherEndpoint.h"

#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rfb/CipherSuites.h"
#include "rfbsec/CCipherRA4.h"

namespace rfbtest {

namespace {
crypto::Bytes bytes(const plat::MBuf& b) {
  return crypto::Bytes(b.data(), static_cast<size_t>(b.size()));
}
}  // namespace

// The framing holds on to the stream below it, so a replacement must be passed on here or reads
// would go on from the old stream.
void CipherEndpoint::Conn::inStreamChanged() { ep_->framedIn_.setUnderlying(inStream()); }

void CipherEndpoint::Conn::outStreamChanged() { ep_->writer_.framed_.setUnderlying(outStream()); }

rdr::OutStream& CipherEndpoint::Writer::startMsg(int type) {
  framed_.startMsg();
  framed_.writeU16(static_cast<uint16_t>(type));
  return framed_;
}

CipherEndpoint::CipherEndpoint(uint32_t suite, int role, const crypto::RsaPrivateKey* key,
                               rdr::InStream* in, rdr::OutStream* out)
    : suite_(suite), conn_(this), writer_(&conn_) {
  core_ = std::make_unique<rfb::CipherCore>(suite, role == 1, this);
  ra4_ = std::make_unique<rfbsec::CipherRA4>(
      suite, role == 1 ? rfbsec::CipherRA4::kServer : rfbsec::CipherRA4::kClient, key);
  if (suite == rfb::cipherSuite::kRA4ne_128)
    protection_ = std::make_unique<rfbsec::CipherAesGcmHmacSha1>(conn_, role);
  else
    protection_ = std::make_unique<rfbsec::CipherAesGcm>(suite, conn_, role);
  // Set in the body, once writer_ and framedIn_ exist, because the change hooks reach into both.
  conn_.setInStream(in);
  conn_.setOutStream(out);
}

CipherEndpoint::~CipherEndpoint() = default;

void CipherEndpoint::start(const std::vector<uint8_t>& clientRandom,
                           const std::vector<uint8_t>& serverRandom,
                           const std::vector<uint8_t>& transcript) {
  bool server = core_->isServer();
  // Own random first, the peer's second: the two ends pass the same pair in opposite order.
  core_->setInitialCookies(server ? serverRandom : clientRandom,
                           server ? clientRandom : serverRandom, transcript);
  ra4_->start(writer_);
}

void CipherEndpoint::outgoingKeysChanged() { protection_->outgoingKeysChanged(*core_); }

void CipherEndpoint::checkIncomingAlgorithm(uint32_t index) {
  if (suite_ == rfb::cipherSuite::kRA4ne_128)
    rfbsec::checkRA4neLevel(core_->inAlgorithm(), index, authenticated_);
  else if (index != core_->inAlgorithm())
    throw plat::ProtocolError("level not defined");
}

bool CipherEndpoint::processOne() {
  try {
    if (!framedIn_.startMsg(false)) return false;
    // The type of a body begun earlier is already consumed; reading one here would eat two bytes
    // of data.
    if (bodyType_ >= 0) return readBody();
    int type = framedIn_.readU16();
    bool switchIn = false;
    // Tested first: while a digest is due only type 22 gets in, not even a key-exchange message.
    if (core_->expectingPeerDigest()) {
      if (type != 22) throw plat::ProtocolError("invalid message type during digest");
      const plat::MBuf& peer = ra4_->peerKeyBytes();
      core_->processPeerDigest(framedIn_, bytes(peer));
      established_ = true;
    } else if (type == rfbsec::CipherRA4::kMsgType) {
      ra4_->processMsg(framedIn_, writer_);
      if (ra4_->complete() && !keysMade_) {
        keysMade_ = true;
        // The core takes the secret and the transcript before forgetSecrets runs; keysMade_ keeps
        // this from happening twice.
        core_->establishSharedSecret(bytes(ra4_->sharedSecret()), bytes(ra4_->transcript()));
        ra4_->forgetSecrets();
        core_->sendNotification(false);
      }
    } else if (type == 22) {
      core_->processKeyMsg(framedIn_);
      // Only noted here. The incoming keys change after endMsg, so that this message is finished
      // under the old ones.
      switchIn = core_->expectingPeerDigest();
    } else {
      if (!established_) throw plat::ProtocolError("invalid message type before the keys");
      framedIn_.setCheckpoint();
      bodyType_ = type;
      return readBody();
    }
    framedIn_.endMsg();
    if (switchIn) protection_->incomingKeysChanged(*core_);
    return true;
  } catch (const rdr::BlockException&) {
    return false;
  }
}

// A body larger than the record buffer is taken in pieces, each behind a
// checkpoint, as the protocol's own readers of large data do.
bool CipherEndpoint::readBody() {
  while (!framedIn_.atEnd()) {
    body_.push_back(static_cast<char>(framedIn_.readU8()));
    if (body_.size() % 1024 == 0) framedIn_.setCheckpoint();
  }
  framedIn_.endMsg();
  received.push_back(Received{bodyType_, std::move(body_)});
  body_.clear();
  // Makes the next call read a type again.
  bodyType_ = -1;
  return true;
}

void CipherEndpoint::saveState(rdr::OutStream& out) {
  // loadState must read the three parts in this same order.
  core_->saveState(out);
  ra4_->serialise(out);
  protection_->serialise(out);
}

void CipherEndpoint::loadState(rdr::InStream& in) {
  core_->loadState(in);
  ra4_->unserialise(in);
  protection_->unserialise(in);
  // These flags are not in the saved state, which comes from an established end. With established_
  // false, application data would be refused.
  keysMade_ = established_ = true;
}

int CipherEndpoint::pump() {
  int n = 0;
  while (processOne()) n++;
  return n;
}

void CipherEndpoint::sendData(int type, const std::string& body) {
  rdr::OutStream& out = writer_.startMsg(type);
  out.writeBytes(body.data(), static_cast<int32_t>(body.size()));
  writer_.endMsg(true);
}

}  // namespace rfbtest
