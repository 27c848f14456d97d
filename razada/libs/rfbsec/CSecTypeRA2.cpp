#include "rfbsec/CSecTypeRA2.h"

#include "crypto/RsaPrivateKeyStore.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"
#include "rfb/SecTypes.h"

namespace rfbsec {

namespace {
plat::LogSrc vlog("CSecTypeRA2");
}

CSecTypeRA2::CSecTypeRA2(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
                         crypto::RsaPrivateKeyGetter* keySource, qvauth::UserPasswdPrompt* prompt)
    : CSecType(number, conn), verifier_(verifier), keySource_(keySource), prompt_(prompt) {
  plainIn_ = conn.inStream();
  plainOut_ = conn.outStream();
}

CSecTypeRA2::~CSecTypeRA2() {
  // An answer still to come must not reach a type that is gone.
  if (state_ == State::kWaitingKey && keySource_) keySource_->cancelGetPrivateKey(this);
  if (state_ == State::kAsking && prompt_) prompt_->abandon(this);
}

std::vector<uint8_t> CSecTypeRA2::getPeerId() const {
  if (!ra2_) return {};
  const plat::MBuf& key = ra2_->peerKeyBytes();
  return std::vector<uint8_t>(key.begin(), key.end());
}

void CSecTypeRA2::privateKeyReady(crypto::RsaPrivateKey& key) {
  if (state_ != State::kWaitingKey) return;
  // The exchange keeps its own copy: the key is lent for this call only.
  ra2_ = std::make_unique<SecTypeRA2>(getNumber(), SecTypeRA2::kClient, plainIn_, plainOut_, &key);
  state_ = State::kKeyExchange;
  conn().suspendMsgs(false);
}

void CSecTypeRA2::verified() {
  if (state_ != State::kVerifying) return;
  vlog.debug("Server verified");
  state_ = State::kCredentials;
  conn().suspendMsgs(false);
}

void CSecTypeRA2::userPasswd(const char* user, const char* password) {
  if (state_ != State::kAsking) return;
  user_ = plat::SecureString(plat::String(wantUser_ && user ? user : ""));
  passwd_ = plat::SecureString(plat::String(wantPasswd_ && password ? password : ""));
  state_ = State::kSending;
  conn().suspendMsgs(false);
}

void CSecTypeRA2::cancelled() {
  if (state_ != State::kAsking) return;
  // The close takes the owner's usual error path on the next turn.
  state_ = State::kCancelled;
  conn().suspendMsgs(false);
}

CSecTypeRA2::State CSecTypeRA2::afterCredentials() const {
  return rfb::secTypeIsRorNeVariant(getNumber()) && isEncrypted() ? State::kFreshKey
                                                                  : State::kFinish;
}

bool CSecTypeRA2::processMsg() {
  while (state_ != State::kDone)
    if (!runStep()) return false;
  return true;
}

bool CSecTypeRA2::runStep() {
  switch (state_) {
    case State::kOwnKey:
      if (!keySource_) throw plat::Exception("No RSA private key");
      state_ = State::kWaitingKey;
      keySource_->getPrivateKey(this);
      if (state_ != State::kWaitingKey) return true;
      vlog.debug("Waiting for the viewer's RSA key");
      conn().suspendMsgs(true);
      return false;

    case State::kKeyExchange:
      if (!ra2_->step()) return false;
      if (ra2_->complete()) {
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
    case State::kAsking:
      return false;

    case State::kCredentials: {
      rdr::InStream& in = *ra2_->sessionIn();
      int request = in.readU8();
      if (request > 3)
        throw plat::ProtocolError("bad RA2 credential request ").appendf("%d", request);
      in.setCheckpoint();
      if (request == 0) {
        state_ = afterCredentials();
        return true;
      }
      // (2 x password) xor (3 x user): 1 both, 2 password, 3 user.
      wantUser_ = request == 1 || request == 3;
      wantPasswd_ = request == 1 || request == 2;
      if (!prompt_) throw qvauth::AuthCancelled();
      vlog.debug("fetching username & password");
      state_ = State::kAsking;
      prompt_->ask(this, wantUser_, wantPasswd_);
      if (state_ != State::kAsking) return true;
      conn().suspendMsgs(true);
      return false;
    }

    case State::kCancelled:
      throw qvauth::AuthCancelled();

    case State::kSending: {
      rdr::OutStream& out = *ra2_->sessionOut();
      conn().writeString(out, user_.c_str());
      conn().writeString(out, passwd_.c_str());
      user_.reset();
      passwd_.reset();
      out.flush();
      state_ = afterCredentials();
      return true;
    }

    case State::kFreshKey:
      ra2_->receiveFresh();
      state_ = State::kFinish;
      return true;

    case State::kFinish:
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
