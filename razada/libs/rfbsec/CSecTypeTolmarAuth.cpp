#include "rfbsec/CSecTypeTolmarAuth.h"

#include <cstring>

#include "crypto/Des.h"
#include "plat/StrUtil.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"

namespace rfbsec {

CSecTypeTolmarAuth::~CSecTypeTolmarAuth() {
  if (state_ == State::kAsking && prompt_) prompt_->abandon(this);
}

void CSecTypeTolmarAuth::encryptChallenge(const char* password, const uint8_t challenge[16],
                                          uint8_t response[16]) {
  uint8_t key[8] = {};
  size_t n = std::strlen(password);
  std::memcpy(key, password, n < 8 ? n : 8);
  // The DES layer numbers key bits from each byte's low bit, which is this
  // challenge's own key convention.
  crypto::DesSchedule schedule;
  schedule.setEncryptKey(key);
  crypto::DesSchedule::cryptBlock(schedule, challenge, response);
  crypto::DesSchedule::cryptBlock(schedule, challenge + 8, response + 8);
  plat::secureZero(key, sizeof key);
}

void CSecTypeTolmarAuth::verified() {
  if (state_ != State::kVerifying) return;
  state_ = State::kAsk;
  conn().suspendMsgs(false);
}

void CSecTypeTolmarAuth::userPasswd(const char*, const char* password) {
  if (state_ != State::kAsking) return;
  passwd_ = plat::SecureString(plat::String(password ? password : ""));
  state_ = State::kRespond;
  conn().suspendMsgs(false);
}

void CSecTypeTolmarAuth::cancelled() {
  if (state_ != State::kAsking) return;
  state_ = State::kCancelled;
  conn().suspendMsgs(false);
}

bool CSecTypeTolmarAuth::processMsg() {
  while (state_ != State::kDone)
    if (!runStep()) return false;
  return true;
}

bool CSecTypeTolmarAuth::runStep() {
  switch (state_) {
    case State::kVerify:
      if (!verifier_)
        throw rfb::ConnClose("The server's identity cannot be checked", "NoSecVerifier", 1);
      state_ = State::kVerifying;
      verifier_->verify(conn(), this);
      if (state_ != State::kVerifying) return true;
      conn().suspendMsgs(true);
      return false;

    case State::kAsk:
      if (!prompt_) throw qvauth::AuthCancelled();
      state_ = State::kAsking;
      prompt_->ask(this, false, true);
      if (state_ != State::kAsking) return true;
      conn().suspendMsgs(true);
      return false;

    case State::kVerifying:
    case State::kAsking:
      return false;

    case State::kCancelled:
      throw qvauth::AuthCancelled();

    case State::kRespond: {
      rdr::InStream& in = *conn().inStream();
      uint8_t challenge[16];
      in.copyBytes(challenge, sizeof challenge);
      in.setCheckpoint();
      uint8_t response[16];
      encryptChallenge(passwd_.c_str(), challenge, response);
      passwd_.reset();
      rdr::OutStream& out = *conn().outStream();
      out.writeBytes(response, sizeof response);
      out.flush();
      plat::secureZero(response, sizeof response);
      state_ = State::kDone;
      return true;
    }

    case State::kDone:
      return true;
  }
  return true;
}

}  // namespace rfbsec
