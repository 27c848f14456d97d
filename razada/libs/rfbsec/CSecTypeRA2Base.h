#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "rfb/SecVerifier.h"
#include "rfb/Security.h"
#include "rfbsec/SecTypeRA2.h"

namespace crypto {
class RsaPrivateKeyGetter;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfbsec {

// The client's RA2-based security types: the RA2 key exchange with the
// viewer's key, the connection switched to the session streams, the
// session's check of the server's key, then the derived type's own part
// under those streams (ra2Complete, then typeStep until it calls
// completeType), and last the fresh-key step of the "r" numbers (13, 133,
// 14, 134) or, for the numbers without encryption, the plain streams again.
//
// Nothing of the derived part runs before the verifier accepted the
// server; without a verifier the type refuses to go on ("NoSecVerifier").
// While the viewer's key is not ready or the verifier has not answered,
// the connection's message processing is suspended.
class CSecTypeRA2Base : public rfb::CSecType,
                        private crypto::RsaPrivateKeyReady,
                        private rfb::SecVerifierCallback {
 public:
  CSecTypeRA2Base(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
                  crypto::RsaPrivateKeyGetter* keySource);
  ~CSecTypeRA2Base() override;

  // Runs steps until the type is done or a step waits.
  bool processMsg() override;
  // The server's RSA public key in its fixed-width wire form.
  std::vector<uint8_t> getPeerId() const override;

 protected:
  // The server is verified and the session streams are the connection's.
  virtual void ra2Complete() = 0;
  // One step of the derived part; false when it must wait.
  virtual bool typeStep() = 0;
  // The derived part is over: the closing exchange or the plain streams
  // follow.
  void completeType();

  rdr::InStream& sessionIn();
  rdr::OutStream& sessionOut();

 private:
  enum class State {
    kOwnKey,
    kWaitingKey,
    kKeyExchange,
    kVerify,
    kVerifying,
    kType,
    kFreshKey,
    kFinish,
    kDone,
  };
  bool runStep();
  void privateKeyReady(crypto::RsaPrivateKey& key) override;
  void verified() override;

  // Made once the viewer's key is there.
  std::unique_ptr<SecTypeRA2> ra2_;
  rfb::SecVerifier* verifier_;
  crypto::RsaPrivateKeyGetter* keySource_;
  rdr::InStream* plainIn_ = nullptr;
  rdr::OutStream* plainOut_ = nullptr;
  State state_ = State::kOwnKey;
};

}  // namespace rfbsec
