/*
 * Completes a security type without any exchange, once the verifier has called back.
 */
#include "rfbsec/CSecTypeNone.h"

#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"

namespace rfbsec {

void CSecTypeNone::verified() {
  if (state_ != State::kVerifying) return;
  state_ = State::kDone;
  conn().suspendMsgs(false);
}

bool CSecTypeNone::processMsg() {
  if (state_ == State::kVerify) {
    if (!verifier_)
      throw rfb::ConnClose("The server's identity cannot be checked", "NoSecVerifier", 1);
    // Set before verify, which may call verified() at once; messages are then not suspended after
    // that answer.
    state_ = State::kVerifying;
    verifier_->verify(conn(), this);
    if (state_ == State::kVerifying) conn().suspendMsgs(true);
  }
  return state_ == State::kDone;
}

}  // namespace rfbsec
