// Key-exchange messages of the pre-shared-key suites from arbitrary bytes,
// read by either role, and the same bytes as a PSK hint. The first byte picks
// the role and the suite; the rest is a sequence of messages, each a u16
// length and its body.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CipherRA4Psk.h"
#include "rfbsec/PskKeys.h"

namespace {

// Key generation is slow; the key holds no stream state.
const crypto::RsaPrivateKey& fuzzKey() {
  // The key is made on the first call and kept for all later inputs. generateStep is repeated
  // until it reports that the key is finished.
  static std::unique_ptr<crypto::RsaPrivateKey> key = [] {
    auto k = std::make_unique<crypto::RsaPrivateKey>();
    while (!k->generateStep(1024, INT64_MAX)) {
    }
    return k;
  }();
  return *key;
}

class MemWriter : public rfb::MsgWriter {
 public:
  // The base is built before mem_ exists, so it gets null and out_ is pointed at the buffer
  // afterwards.
  MemWriter() : MsgWriter(nullptr, nullptr) { out_ = &mem_; }
  rdr::OutStream& startMsg(int type) override {
    mem_.writeU16(static_cast<uint16_t>(type));
    return mem_;
  }
  void endMsg(bool) override {}

 private:
  rdr::MemOutStream mem_;
};

rfbsec::PskKeys fuzzKeys() {
  static const uint8_t viewer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const uint8_t server[16] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};
  rfbsec::PskKeys keys;
  keys.viewerKey.assign(16, viewer);
  keys.serverKey.assign(16, server);
  keys.peerRsaHash.resize(32);
  return keys;
}

// The first input byte selects by position, so a new order would change what stored inputs
// exercise.
const uint32_t kSuites[] = {rfb::cipherSuite::kRA4PskOnly_128,  rfb::cipherSuite::kRA4PskOnly_256,
                            rfb::cipherSuite::kRA4bPskOnly_256, rfb::cipherSuite::kRA4Psk_128,
                            rfb::cipherSuite::kRA4Psk_256,      rfb::cipherSuite::kRA4bPsk_256};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  auto role = (mode & 1) ? rfbsec::CipherRA4::kServer : rfbsec::CipherRA4::kClient;
  // Bit 0 is the role and the bits above it the suite: 7 means the server with index 3,
  // kRA4Psk_128.
  uint32_t suite = kSuites[(mode >> 1) % 6];
  MemWriter writer;
  try {
    std::unique_ptr<rfbsec::PskExchange> kex;
    // Only the suites that also use RSA take the key; the others run on the pre-shared keys alone.
    if (rfbsec::isRA4PskSuite(suite))
      kex = std::make_unique<rfbsec::CipherRA4Psk>(suite, role, &fuzzKey(), fuzzKeys());
    else
      kex = std::make_unique<rfbsec::CipherPskOnly>(suite, role, fuzzKeys());
    kex->start(writer);
    size_t pos = 1;
    for (int i = 0; i < 4 && pos + 2 <= size; i++) {
      size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
      pos += 2;
      // A length beyond the input is cut to what is left, so a truncated message still reaches the
      // exchange: with 7 bytes left, 500 becomes 7.
      if (len > size - pos) len = size - pos;
      // Each message has a stream of its own, so reading past its end cannot run into the next
      // one.
      rdr::MemInStream msg(data + pos, static_cast<int32_t>(len));
      pos += len;
      kex->processMsg(msg, writer);
    }
  } catch (const plat::Exception&) {
  }

  // The hint is the whole input, first byte included, and is tried even when the exchange above
  // ended in an exception.
  rfbsec::PskHint hint{rfbsec::kPskHintName, crypto::Bytes(data, size)};
  plat::StringSet props;
  props.insert(plat::String("myPsk=000102030405060708090a0b0c0d0e0f"));
  props.insert(plat::String("peerPsk=0f0e0d0c0b0a09080706050403020100"));
  rfbsec::pskAvailable(rfbsec::kPskServer, std::span<const rfbsec::PskHint>(&hint, 1), props,
                       false);
  return 0;
}
