// A peer's data as the cloud relays it: bit 0 of the first byte chooses a
// connect action's attributes (PeerUser) or the application data of an offer
// (RfbOfferCallback, bit 1: with a key source). Bad data must end in an
// exception; accepted keys must be within the checked lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/RsaPrivateKeyStore.h"
#include "hosted/Bed.h"
#include "hosted/PeerUser.h"
#include "hosted/RfbOfferCallback.h"
#include "io/Io.h"
#include "plat/Timer.h"

namespace {

struct NoKeys : crypto::RsaPublicKeyGetter {
  void getPublicKey(crypto::RsaPublicKeyReady*) override {}
  void cancelGetPublicKey(crypto::RsaPublicKeyReady*) override {}
};

struct Conn : hosted::HostedAppDataCallback {
  void appData(const plat::MBuf&) override {}
  void appDataFailed(const plat::Exception&) override {}
  void appDataDetached() override {}
};

class FlagIo : public io::Io {
 public:
  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  const char* displayName() override { return ""; }
  const char* peerEndpoint() override { return ""; }
  const char* peerAddress() override { return ""; }
  const char* myEndpoint() override { return ""; }
  void setTimeout(int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  data++;
  size--;
  if (mode & 1) {
    try {
      hosted::BedReader reader(data, size);
      hosted::BedPtr action = hosted::bedDecode(reader, nullptr, true);
      hosted::PeerUser user(action->asMap());
      hosted::PeerUser copy;
      copy = user;
    } catch (const plat::Exception&) {
    }
    return 0;
  }
  plat::TimerManager timers(true);
  NoKeys keys;
  Conn conn;
  FlagIo io;
  {
    hosted::RfbOfferCallback offers(mode & 2 ? &keys : nullptr);
    offers.requestAppData(&conn);
    try {
      offers.checkPeerAppData(&conn, &io, data, size);
      for (const plat::String& flag : io.flags()) {
        if (std::strncmp(flag.get(), "peerPsk=", 8) == 0) {
          size_t hex = std::strlen(flag.get()) - 8;
          if (hex < 2 * size_t(hosted::RfbOfferCallback::kPskSize) ||
              hex > 2 * size_t(hosted::RfbOfferCallback::kMaxPeerPsk))
            std::abort();
        }
        if (std::strncmp(flag.get(), "peerRsaHash=", 12) == 0 && std::strlen(flag.get()) != 12 + 64)
          std::abort();
      }
    } catch (const plat::Exception&) {
    }
    offers.detach(&conn);
  }
  return 0;
}
