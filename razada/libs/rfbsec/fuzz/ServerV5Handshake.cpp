// The server's reading of a version-5 viewer: its offer (message 21), key
// exchange (23) and key messages (22), and a serialised connection read
// back with the viewer's next bytes. The first byte chooses: bit 0 a
// serialised record instead of a viewer's stream, bit 1 a transport that
// requires pre-shared keys.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "qvauth/SAuthProto.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/SProtoV5.h"
#include "rfb/fuzz/FuzzServer.h"
#include "rfbsec/PskKeys.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"

namespace {

namespace cs = rfb::cipherSuite;

// Key generation is slow; the key holds no stream state.
const crypto::RsaPrivateKey& serverKey() {
  static std::unique_ptr<crypto::RsaPrivateKey> key = [] {
    auto k = std::make_unique<crypto::RsaPrivateKey>();
    while (!k->generateStep(1024, INT64_MAX)) {
    }
    return k;
  }();
  return *key;
}

class NoFlows : public qvauth::SAuthProto, public qvauth::SAuthProtoFactory {
 public:
  explicit NoFlows(qvauth::SAuthProtoCallback* cb = nullptr) : cb_(cb) {}
  void start() override { cb_->authenticated(std::make_unique<rfbfuzz::Granted>()); }
  bool processMsg(int) override { throw plat::ProtocolError("no authentication messages"); }
  std::unique_ptr<qvauth::SAuthProto> create(qvauth::SAuthProtoCallback& cb) override {
    return std::make_unique<NoFlows>(&cb);
  }

 private:
  qvauth::SAuthProtoCallback* cb_;
};

class Owner : public rfbfuzz::ServerOwner {
 public:
  Owner() {
    static rfb::SProtoV5Factory v5;
    static rfb::SProtoV6NoRtpFactory v6;
    rfb::SConnection::registerProtoFactory(5, &v5);
    rfb::SConnection::registerProtoFactory(6, &v6);
    mgr.configured = {cs::kRA4_128, cs::kRA4ne_128, cs::kRA4Psk_128, cs::kRA4PskOnly_128};
  }
  rfb::SCipherFactoryMgr* getCipherFactory(rfb::SConnection*) override { return &mgr; }
  qvauth::SAuthProtoFactory* getAuthProtoFactory(rfb::SConnection*) override { return &auth; }
  bool rekeyAfterAuth(rfb::SConnection*) override { return true; }

  rfbsec::SCipherFactoryMgr mgr;
  rfbsec::SCipherRA4Factory ra4{&mgr, &serverKey()};
  rfbsec::SCipherRA4neFactory ra4ne{&mgr, &serverKey()};
  rfbsec::SCipherRA4PskFactory ra4Psk{&mgr, &serverKey()};
  rfbsec::SCipherPskOnlyFactory pskOnly{&mgr};
  NoFlows auth;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  plat::TimerManager timers(true);
  Owner owner;
  rfbfuzz::PipeIo pipe;
  if (mode & 2) {
    // The keys the seeds' viewer holds.
    pipe.setFlag(rfbsec::kRequiresPsk);
    const std::vector<uint8_t> viewerKey(16, 0x11), serverKeyPsk(24, 0x22);
    plat::StringSet set;
    crypto::writePskEntries(set, crypto::Bytes(serverKeyPsk), crypto::Bytes(viewerKey),
                            crypto::Bytes());
    for (const plat::String& s : set) pipe.setFlag(s.c_str());
  }
  std::unique_ptr<rfb::SConnection> conn = rfbfuzz::makeServer(owner, pipe);
  rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
  try {
    if (mode & 1) {
      conn->unserialise(in);
    } else {
      conn->start();
    }
    // The rest is the viewer's input.
    int32_t rest = in.nUnread();
    pipe.toClient.out().writeBytes(in.getPtr(), rest);
    pipe.toClient.out().flush();
    rfbfuzz::run(*conn, pipe);
    if (conn->state() != rfb::SConnection::kClosing) {
      rdr::MemOutStream again;
      conn->serialise(again);
    }
  } catch (const plat::Exception& e) {
    conn->closeWithError(e);
  }
  conn.reset();
  return 0;
}
