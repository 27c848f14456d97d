/*
 * Fetches and sends the credentials the server requests, as the type-specific stage of the RA2
 * base. typeStep reads the request, asks the prompt and, after userPasswd has stored the answer,
 * sends it. The state here is separate from the base's own, which stays in its type stage until
 * completeType moves it on.
 */
#include "rfbsec/CSecTypeRA2.h"

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"

namespace rfbsec {

namespace {
plat::LogSrc vlog("CSecTypeRA2");
}

CSecTypeRA2::CSecTypeRA2(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
                         crypto::RsaPrivateKeyGetter* keySource, qvauth::UserPasswdPrompt* prompt)
    : CSecTypeRA2Base(number, conn, verifier, keySource), prompt_(prompt) {}

CSecTypeRA2::~CSecTypeRA2() {
  // The prompt still holds this object as its callback, so an open question must be withdrawn.
  if (state_ == State::kAsking && prompt_) prompt_->abandon(this);
}

void CSecTypeRA2::ra2Complete() { state_ = State::kCredentials; }

void CSecTypeRA2::userPasswd(const char* user, const char* password) {
  if (state_ != State::kAsking) return;
  // A value the server did not request becomes empty even if the prompt supplied one, and so does
  // a null.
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

bool CSecTypeRA2::typeStep() {
  switch (state_) {
    case State::kCredentials: {
      rdr::InStream& in = sessionIn();
      int request = in.readU8();
      if (request > 3)
        throw plat::ProtocolError("bad RA2 credential request ").appendf("%d", request);
      in.setCheckpoint();
      if (request == 0) {
        completeType();
        return true;
      }
      // (2 x password) xor (3 x user): 1 both, 2 password, 3 user.
      wantUser_ = request == 1 || request == 3;
      wantPasswd_ = request == 1 || request == 2;
      // Having nobody to ask ends the same way as a user who cancels.
      if (!prompt_) throw qvauth::AuthCancelled();
      vlog.debug("fetching username & password");
      // Set before ask, since the answer may arrive inside that call. The state has then already
      // moved on, and returning true makes the base run typeStep again instead of suspending.
      state_ = State::kAsking;
      prompt_->ask(this, wantUser_, wantPasswd_);
      if (state_ != State::kAsking) return true;
      conn().suspendMsgs(true);
      return false;
    }

    case State::kAsking:
      return false;

    case State::kCancelled:
      throw qvauth::AuthCancelled();

    case State::kSending: {
      rdr::OutStream& out = sessionOut();
      conn().writeString(out, user_.c_str());
      conn().writeString(out, passwd_.c_str());
      user_.reset();
      passwd_.reset();
      // Flushed before completeType, because the base may afterwards put the plain streams back on
      // the connection.
      out.flush();
      completeType();
      return true;
    }
  }
  return true;
}

}  // namespace rfbsec
