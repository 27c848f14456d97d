/*
 * Drives the client stages shared by the RA2 types: obtaining our RSA key, the key exchange,
 * verifying the server, the subclass's own stage and the finish. processMsg runs runStep until it
 * is done or must wait. The key source and the verifier answer through callbacks that advance
 * state_ and resume message processing. A subclass works in typeStep and calls completeType when
 * finished.
 */
#include "rfbsec/CSecTypeRA2Base.h"

#include "crypto/RsaPrivateKeyStore.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"
#include "rfb/SecTypes.h"

namespace rfbsec {

namespace {
plat::LogSrc vlog("CSecTypeRA2");
}

CSecTypeRA2Base::CSecTypeRA2Base(uint32_t number, rfb::CConnection& conn,
                                 rfb::SecVerifier* verifier, crypto::RsaPrivateKeyGetter* keySource)
    : CSecType(number, conn), verifier_(verifier), keySource_(keySource) {
  // Kept because the key exchange replaces the connection's streams and kFinish may need the
  // originals back.
  plainIn_ = conn.inStream();
  plainOut_ = conn.outStream();
}

CSecTypeRA2Base::~CSecTypeRA2Base() {
  // An answer still to come must not reach a type that is gone.
  if (state_ == State::kWaitingKey && keySource_) keySource_->cancelGetPrivateKey(this);
}

std::vector<uint8_t> CSecTypeRA2Base::getPeerId() const {
  // Before the private key has arrived there is no exchange, and the result is empty.
  if (!ra2_) return {};
  const plat::MBuf& key = ra2_->peerKeyBytes();
  return std::vector<uint8_t>(key.begin(), key.end());
}

// Usable only after the key exchange, as ra2_ is null until privateKeyReady creates it.
rdr::InStream& CSecTypeRA2Base::sessionIn() { return *ra2_->sessionIn(); }
rdr::OutStream& CSecTypeRA2Base::sessionOut() { return *ra2_->sessionOut(); }

void CSecTypeRA2Base::privateKeyReady(crypto::RsaPrivateKey& key) {
  if (state_ != State::kWaitingKey) return;
  // The exchange keeps its own copy: the key is lent for this call only.
  ra2_ = std::make_unique<SecTypeRA2>(getNumber(), SecTypeRA2::kClient, plainIn_, plainOut_, &key);
  state_ = State::kKeyExchange;
  conn().suspendMsgs(false);
}

void CSecTypeRA2Base::verified() {
  if (state_ != State::kVerifying) return;
  vlog.debug("Server verified");
  state_ = State::kType;
  ra2Complete();
  conn().suspendMsgs(false);
}

void CSecTypeRA2Base::completeType() {
  // Only encrypted types of this variant take the extra kFreshKey step; the others go straight to
  // kFinish.
  state_ =
      rfb::secTypeIsRorNeVariant(getNumber()) && isEncrypted() ? State::kFreshKey : State::kFinish;
}

bool CSecTypeRA2Base::processMsg() {
  // True from runStep means go on at once, false means leave until the next call.
  while (state_ != State::kDone)
    if (!runStep()) return false;
  return true;
}

bool CSecTypeRA2Base::runStep() {
  switch (state_) {
    case State::kOwnKey:
      if (!keySource_) throw plat::Exception("No RSA private key");
      // Set first because the key may be delivered inside getPrivateKey. The check below then
      // finds kKeyExchange and continues, rather than suspending after the resume has already
      // happened.
      state_ = State::kWaitingKey;
      keySource_->getPrivateKey(this);
      if (state_ != State::kWaitingKey) return true;
      vlog.debug("Waiting for the viewer's RSA key");
      conn().suspendMsgs(true);
      return false;

    case State::kKeyExchange:
      if (!ra2_->step()) return false;
      if (ra2_->complete()) {
        // From here the connection itself uses the session streams, so the type stage runs over
        // them even for types that end unencrypted.
        conn().setInStream(ra2_->sessionIn());
        conn().setOutStream(ra2_->sessionOut());
        state_ = State::kVerify;
      }
      return true;

    case State::kVerify:
      if (!verifier_)
        throw rfb::ConnClose("The server's identity cannot be checked", "NoSecVerifier", 1);
      // The server's next bytes stay buffered until the user has decided.
      vlog.debug("RA2 key exchange done, verifying the server");
      state_ = State::kVerifying;
      verifier_->verify(conn(), this);
      if (state_ != State::kVerifying) return true;
      conn().suspendMsgs(true);
      return false;

    case State::kWaitingKey:
    case State::kVerifying:
      return false;

    case State::kType:
      return typeStep();

    case State::kFreshKey:
      ra2_->receiveFresh();
      state_ = State::kFinish;
      return true;

    case State::kFinish:
      // Unencrypted types return to the plain streams only now, after the subclass has finished
      // its stage.
      if (!isEncrypted()) {
        conn().setInStream(plainIn_);
        conn().setOutStream(plainOut_);
      }
      state_ = State::kDone;
      return true;

    case State::kDone:
      return true;
  }
  return true;
}

}  // namespace rfbsec
