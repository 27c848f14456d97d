/*
 * Turns key material or a password into a key of the requested length. hkdfSha condenses its input
 * into one digest and expands that block by block. Both PBKDF2 functions share Pbkdf2Run:
 * pbkdf2First does the first round of each block, pbkdf2More adds rounds, and finish copies out
 * the key with its parameters. Because rounds can be added in portions, the timed variant
 * continues from where it is instead of starting over.
 */
#include "crypto/Kdf.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/HmacSha.h"
#include "crypto/RandomStream.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"

namespace crypto {

void hkdfSha(plat::MBuf& result, int digestBits, size_t outLen, Bytes salt, Bytes keyMaterial,
             Bytes label) {
  const size_t hl = static_cast<size_t>(digestBits) / 8;
  // The block counter is one byte.
  PLAT_ASSERT(outLen <= 255 * hl);
  // The result is emptied before the inputs are read, so salt, keyMaterial and label must not
  // point into it.
  result.clear();
  result.setSecure(true);
  if (outLen == 0) return;

  uint8_t prk[64];
  HmacSha extract(digestBits, Bytes());
  // Called even for an empty salt, which the constructor would skip; the HMAC is then keyed with a
  // zero block.
  extract.setKey(salt);
  extract.update(keyMaterial);
  extract.final(prk, sizeof prk);

  // Rounds up to whole blocks: 42 bytes with a 32-byte digest give (42 + 31) / 32 = 2 blocks, and
  // the last 22 of the 64 bytes are not copied to the result.
  size_t blocks = (outLen + hl - 1) / hl;
  plat::MBuf out;
  out.setSecure(true);
  out.assign(0, nullptr, static_cast<int32_t>(blocks * hl));
  HmacSha expand(digestBits, Bytes(prk, hl));
  for (size_t i = 0; i < blocks; i++) {
    // Each block is the HMAC of the previous block, the label and the block number from 1. The
    // first has no previous block and uses the HMAC as the constructor left it.
    if (i) {
      expand.reset();
      expand.update(hl, out.data() + (i - 1) * hl);
    }
    uint8_t counter = static_cast<uint8_t>(i + 1);
    expand.update(label);
    expand.update(1, &counter);
    expand.final(out.data() + i * hl, hl);
  }
  plat::secureZero(prk, sizeof prk);
  result.assign(static_cast<int32_t>(outLen), out.data());
}

namespace {

int64_t threadCpuNs() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
    throw plat::SystemException("clock_gettime", errno);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Blocks U_1 of every output block, into key (whole blocks) and u.
void pbkdf2First(HmacSha& h, Bytes salt, plat::MBuf& key, plat::MBuf& u) {
  size_t hl = h.digestLen();
  size_t blocks = static_cast<size_t>(key.size()) / hl;
  for (size_t i = 0; i < blocks; i++) {
    // The block number counts from 1 and follows the salt as four big-endian bytes, so the first
    // block hashes 00 00 00 01.
    uint8_t index[4] = {static_cast<uint8_t>((i + 1) >> 24), static_cast<uint8_t>((i + 1) >> 16),
                        static_cast<uint8_t>((i + 1) >> 8), static_cast<uint8_t>(i + 1)};
    h.reset();
    h.update(salt);
    h.update(sizeof index, index);
    h.final(key.data() + i * hl, hl);
  }
  // After one round the running XOR in key and the latest U are the same; from here on they part.
  u.assign(key.size(), key.data());
}

// n more iterations on every block.
void pbkdf2More(HmacSha& h, uint32_t n, plat::MBuf& key, plat::MBuf& u) {
  size_t hl = h.digestLen();
  size_t blocks = static_cast<size_t>(key.size()) / hl;
  for (size_t b = 0; b < blocks; b++) {
    uint8_t* ub = u.data() + b * hl;
    uint8_t* kb = key.data() + b * hl;
    // Each round replaces U by its HMAC and XORs it into key, so calls with 3 and then 4 rounds
    // equal one call with 7. Zero rounds change nothing.
    for (uint32_t i = 0; i < n; i++) {
      h.reset();
      h.update(hl, ub);
      h.final(ub, hl);
      for (size_t j = 0; j < hl; j++) kb[j] ^= ub[j];
    }
  }
}

// The state of one derivation: the HMAC keyed with the password, the running XOR and the latest U
// of each block. key is sized in whole blocks at once because the block count is later taken from
// it; keyLen 40 with a 32-byte digest makes it 64.
struct Pbkdf2Run {
  HmacSha h;
  plat::MBuf key;
  plat::MBuf u;

  Pbkdf2Run(const char* password, size_t keyLen, int digestBits) : h(digestBits, Bytes()) {
    key.setSecure(true);
    u.setSecure(true);
    h.setKey(
        Bytes(reinterpret_cast<const uint8_t*>(password), password ? std::strlen(password) : 0));
    size_t hl = h.digestLen();
    key.assign(0, nullptr, static_cast<int32_t>((keyLen + hl - 1) / hl * hl));
  }

  void finish(Pbkdf2Key& out, size_t keyLen, Bytes salt, uint32_t iterations) {
    out.key.assign(static_cast<int32_t>(keyLen), key.data());
    out.salt.assign(static_cast<int32_t>(salt.size()), salt.data());
    out.iterations = iterations;
    out.digestLen = static_cast<uint32_t>(h.digestLen());
  }
};

}  // namespace

Pbkdf2Key pbkdf2Sha(const char* password, Bytes salt, uint32_t iterations, size_t keyLen,
                    int digestBits) {
  // With 0 the subtraction below would wrap around to 4294967295 rounds.
  PLAT_ASSERT(iterations >= 1);
  Pbkdf2Run run(password, keyLen, digestBits);
  pbkdf2First(run.h, salt, run.key, run.u);
  pbkdf2More(run.h, iterations - 1, run.key, run.u);
  Pbkdf2Key out;
  run.finish(out, keyLen, salt, iterations);
  return out;
}

Pbkdf2Key pbkdf2ShaTimed(const char* password, size_t keyLen, size_t saltLen, int milliseconds,
                         int digestBits, uint32_t minIterations) {
  constexpr uint32_t kStep = 10000;
  constexpr uint32_t kMax = 10000000;
  plat::MBuf salt;
  salt.setSecure(true);
  salt.assign(0, nullptr, static_cast<int32_t>(saltLen));
  {
    RandomStream random;
    random.copyBytes(salt.data(), static_cast<int32_t>(saltLen));
  }
  Bytes saltBytes(salt.data(), saltLen);

  // The thread's own processor time, not the wall clock: on a busy machine
  // the wall clock runs on while other work has the core, and far fewer
  // rounds would fit.
  const int64_t start = threadCpuNs();
  const int64_t limit = static_cast<int64_t>(milliseconds) * 1000000;
  const uint32_t floor = std::min(std::max(minIterations, kStep), kMax);
  Pbkdf2Run run(password, keyLen, digestBits);
  pbkdf2First(run.h, saltBytes, run.key, run.u);
  pbkdf2More(run.h, kStep - 1, run.key, run.u);
  uint32_t iterations = kStep;
  // The time is looked at only between steps, so a run can pass the limit by the step in progress.
  // The floor holds even when no time is left: minIterations 25000 with 0 milliseconds goes 10000,
  // 20000, 30000 and stops.
  while (iterations < kMax && (iterations < floor || threadCpuNs() - start < limit)) {
    pbkdf2More(run.h, kStep, run.key, run.u);
    iterations += kStep;
  }
  Pbkdf2Key out;
  run.finish(out, keyLen, saltBytes, iterations);
  return out;
}

}  // namespace crypto
