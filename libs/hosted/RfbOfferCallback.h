#pragma once

#include <vector>

#include "crypto/RsaKey.h"
#include "hosted/HostedOfferCallback.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace crypto {
class RsaPublicKeyGetter;
}

namespace hosted {

// The RFB security offer of cloud connections: a fresh 16-byte pre-shared
// key per connection and, with a key source, the SHA-256 digest of this
// side's RSA public key. Once the peer's data is accepted, both keys (and
// the peer's digest) become the connection's properties, where the RFB
// layer's pre-shared-key suites take them.
class RfbOfferCallback : public HostedOfferCallback,
                         private crypto::RsaPublicKeyReady,
                         private plat::Timer::Callback {
 public:
  static constexpr int32_t kPskSize = 16;
  static constexpr int32_t kDigestSize = 32;
  // Peer keys above this are refused: the suites take at most a u16 length.
  static constexpr int32_t kMaxPeerPsk = 1024;

  static constexpr const char* kPskKey = "any/rfb-psk";
  static constexpr const char* kRsaDigestKey = "any/rfb-rsa-sha256";

  // keySource (not owned) may be null: then no RSA digest is offered or asked for.
  explicit RfbOfferCallback(crypto::RsaPublicKeyGetter* keySource);
  ~RfbOfferCallback() override;

  void requestAppData(HostedAppDataCallback* callback) override;
  void checkPeerAppData(HostedAppDataCallback* callback, io::Io* connection, const uint8_t* data,
                        size_t length) override;
  void detach(HostedAppDataCallback* callback) override;

  size_t connectionCount() const { return conns_.size(); }

 private:
  struct Conn {
    HostedAppDataCallback* callback = nullptr;
    plat::MBuf psk;
    bool dataSent = false;
    io::Io* io = nullptr;
  };
  using ConnPtr = plat::SharedPtr<Conn>;

  void publicKeyReady(const crypto::RsaKey& key) override;
  bool timerExpired(plat::Timer* timer) override;

  // Records not yet answered move to waiting, in request order.
  void collectWaiting();
  void dropWaiting(const ConnPtr& conn);
  static void encode(const plat::MBuf& psk, const plat::MBuf* digest, plat::MBuf& out);

  std::vector<ConnPtr> conns_;
  std::vector<ConnPtr> waiting_;
  crypto::RsaPublicKeyGetter* keySource_;
  plat::Timer keyTimer_;
};

}  // namespace hosted
