// Key, signature and ciphertext wire forms from a peer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/EcKey.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// One generated key per curve, to check signatures against.
crypto::EcKey& signer(uint32_t curve) {
  // The keys are static, so each is generated by the first input that needs its curve and reused
  // by later ones. The index is not checked here: callers must pass a curve below kEcCurveCount.
  static crypto::EcKey keys[crypto::kEcCurveCount];
  if (!keys[curve].valid()) {
    keys[curve] = crypto::EcKey::create(curve);
    keys[curve].generate();
  }
  return keys[curve];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // One byte chooses both the case and its options. For example 20 gives 20 % 6 = 2, the public
  // key case, with curve index (20 >> 3) % kEcCurveCount, that is 2 % kEcCurveCount.
  const uint8_t mode = data[0];
  rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
  try {
    switch (mode % 6) {
      case 0: {
        crypto::RsaKey key;
        key.readPublic(in, mode & 0x40);
        break;
      }
      case 1: {
        crypto::RsaPrivateKey key;
        if (key.readPrivate(in) && !key.empty()) key.check();
        break;
      }
      case 2: {
        crypto::EcKey key = crypto::EcKey::create((mode >> 3) % crypto::kEcCurveCount);
        plat::MBuf raw;
        key.readPublicKey(in, &raw);
        // Agreement runs for Montgomery curves alone, against the generated key of the same curve.
        if (crypto::EcKey::isMontgomery(key.curve())) {
          plat::MBuf secret;
          signer(key.curve()).agree(key, secret);
        }
        break;
      }
      case 3: {
        crypto::EcKey key = crypto::EcKey::create((mode >> 3) % crypto::kEcCurveCount);
        key.readPrivateKey(in);
        break;
      }
      case 4: {
        // Picks one of four consecutive curve numbers from kCurveP224 on: mode 28 gives 28 >> 3 =
        // 3, so kCurveP224 + 3.
        const uint32_t curve = crypto::kCurveP224 + (mode >> 3) % 4;
        signer(curve).verify(in, 4, "data", 256);
        break;
      }
      default: {
        // The key's public half, generated once. Each input reads it into a
        // fresh key: a block read left half-done must not outlive its stream.
        static const std::vector<uint8_t> publicKey = [] {
          crypto::RsaPrivateKey k;
          crypto::rsaModulusBits.setInt(512, 1000);
          struct Ready : crypto::RsaPrivateKeyReady {
            void privateKeyReady(crypto::RsaPrivateKey&) override {}
          };
          Ready ready;
          // The callback does nothing because the key is written out directly afterwards, which
          // needs it complete when generate returns.
          k.generate(&ready, false);
          rdr::MemOutStream out;
          k.writePublic(out, true);
          return std::vector<uint8_t>(out.data(), out.data() + out.length());
        }();
        crypto::RsaKey key;
        rdr::MemInStream keyIn(publicKey.data(), static_cast<int32_t>(publicKey.size()));
        key.readPublic(keyIn, true);
        crypto::RsaKey* rsa = &key;
        plat::MBuf out;
        rsa->recoverPkcs1v15(in, out);
        break;
      }
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
