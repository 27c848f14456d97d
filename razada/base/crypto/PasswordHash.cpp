/*
 * Makes and checks stored password records. hashPassword draws a salt, derives a key and packs
 * both with the round count; checkPassword derives the key again from the rounds and salt in the
 * record, so changing the setting leaves existing records usable. The setting reaches hashing
 * threads through an atomic copy.
 */
#include "crypto/PasswordHash.h"

#include <atomic>
#include <cstring>

#include "crypto/Kdf.h"
#include "crypto/RandomStream.h"
#include "plat/StrUtil.h"

namespace crypto {

namespace {

constexpr uint8_t kMagic[3] = {'P', '2', 'a'};
constexpr size_t kSaltLen = 16;
constexpr size_t kKeyLen = 64;

plat::IntParameter gPasswordHashRounds(
    "PasswordHashRounds", "Number of rounds to use when generating hashes for new passwords",
    kPasswordHashDefaultRounds, false, nullptr, kPasswordHashMinRounds, kPasswordHashMaxRounds);

// Passwords are hashed on any thread; they read this copy, kept by a callback.
std::atomic<int> gPasswordHashRoundsValue{kPasswordHashDefaultRounds};

class PasswordHashRoundsChanged : public plat::ParameterChangedCallback {
 public:
  void parameterChanged(plat::ConfigParameter* param, int) override {
    gPasswordHashRoundsValue = param->getInt();
  }
};

PasswordHashRoundsChanged gPasswordHashRoundsChanged;
// Defined after the parameter, the atomic and the callback, so these exist before registration and
// outlive it.
plat::ParamCallbackReg gPasswordHashRoundsReg(&gPasswordHashRounds, &gPasswordHashRoundsChanged);

}  // namespace

plat::IntParameter& passwordHashRoundsParam() { return gPasswordHashRounds; }

// Relaxed order is enough, as no other data is published with the number.
int passwordHashRounds() { return gPasswordHashRoundsValue.load(std::memory_order_relaxed); }

plat::MBuf hashPassword(const char* password, int rounds) {
  plat::MBuf out;
  out.setSecure(true);
  if (!password) return out;
  if (rounds < 1) rounds = passwordHashRounds();
  if (rounds > kPasswordHashMaxRounds) rounds = kPasswordHashMaxRounds;

  uint8_t salt[kSaltLen];
  {
    // The inner scope ends the stream, and with it the generator's lock, before the slow key
    // derivation starts.
    RandomStream random;
    random.copyBytes(salt, sizeof salt);
  }
  Pbkdf2Key key =
      pbkdf2Sha(password, Bytes(salt, sizeof salt), static_cast<uint32_t>(rounds), kKeyLen, 512);

  // 3 magic + 4 rounds + 16 salt + 64 key bytes make 87.
  out.assign(0, nullptr, kPasswordHashSize);
  uint8_t* p = out.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  p += sizeof kMagic;
  // Most significant byte first: 20000 is stored as 00 00 4E 20.
  uint32_t r = static_cast<uint32_t>(rounds);
  *p++ = static_cast<uint8_t>(r >> 24);
  *p++ = static_cast<uint8_t>(r >> 16);
  *p++ = static_cast<uint8_t>(r >> 8);
  *p++ = static_cast<uint8_t>(r);
  std::memcpy(p, salt, sizeof salt);
  p += sizeof salt;
  std::memcpy(p, key.key.data(), kKeyLen);
  plat::secureZero(salt, sizeof salt);
  return out;
}

bool isPasswordHash(Bytes stored) {
  // The size is tested first, which keeps this comparison and the fixed offsets in checkPassword
  // within the bytes.
  return stored.size() == size_t(kPasswordHashSize) &&
         std::memcmp(stored.data(), kMagic, sizeof kMagic) == 0;
}

bool checkPassword(const char* password, Bytes stored) {
  if (!password || !isPasswordHash(stored)) return false;
  const uint8_t* p = stored.data() + sizeof kMagic;
  uint32_t rounds = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  // Bounds the work before deriving: four stored bytes could otherwise ask for over four billion
  // rounds.
  if (rounds == 0 || rounds > uint32_t(kPasswordHashMaxRounds)) return false;
  Bytes salt(p + 4, kSaltLen);
  const uint8_t* storedKey = p + 4 + kSaltLen;
  Pbkdf2Key key = pbkdf2Sha(password, salt, rounds, kKeyLen, 512);
  // Constant time, so that the time taken tells nothing about the key.
  return plat::secureEqual(key.key.data(), storedKey, kKeyLen);
}

}  // namespace crypto
