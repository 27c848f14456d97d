#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "V5ServerSuite.h"
#include "plat/String.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherPsk.h"

namespace hosted::test {

// A viewer's session callback that offers one pre-shared-key suite, accepts
// any identity and answers the user-name prompt, for the cloud connection's
// version-5 handshakes.
class PskViewer {
 public:
  explicit PskViewer(uint32_t suite);

  rfbtest::RecordingCallback cb;

 private:
  class FixedPrompt : public qvauth::UserPasswdPrompt {
   public:
    void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override;
  };
  class AcceptingVerifier : public rfb::SecVerifier {
   public:
    void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override;
  };

  FixedPrompt prompt_;
  AcceptingVerifier verifier_;
  qvauth::CAuthFactoryMgr authMgr_;
  qvauth::CAuthUserPasswdFactory upFactory_{&authMgr_, &prompt_};
  rfbsec::CCipherFactoryMgr cipherMgr_;
  rfbsec::CCipherRA4PskFactory ra4Psk_;
  rfbsec::CCipherRA4PskOnlyFactory pskOnly_{&cipherMgr_, &verifier_};
};

// What the server's end of a pre-shared-key handshake came to.
struct PskServerOutcome {
  std::string refusal;  // the server refused the suite with its keys
  std::atomic<bool> refused{false};
  std::mutex lock;                // guards offered
  std::vector<uint32_t> offered;  // the suites of the viewer's offer
};

// The server's end of a version-5 session on the peer: the suite with the
// keys in serverProps, then user name and password up to ServerInit (desktop
// "clouddesk"). With failureExpected a failed key exchange ends the script
// quietly; a missing key is noted in outcome either way.
// After ServerInit, `then` (when given) goes on with the session.
void servePskSession(rfbtest::ScriptedRfbServer::Peer& peer, const plat::StringSet& serverProps,
                     uint32_t suite, bool failureExpected, PskServerOutcome& outcome,
                     const std::function<void(rfbtest::V5ServerRole&)>& then = nullptr);

// A first update of the whole 2x2 desktop in Raw, then whatever the viewer
// sends is read until it goes.
void sendUpdateAndDrain(rfbtest::V5ServerRole& role);

}  // namespace hosted::test
