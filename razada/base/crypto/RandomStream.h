#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/HmacDrbg.h"
#include "plat/unix/Threading.h"
#include "rdr/InStream.h"

namespace crypto {

// One HMAC_DRBG with its lock, seeded on first use from an entropy source
// (32 bytes, no nonce, no personalisation). It is seeded afresh in a process
// forked after seeding, so parent and child never produce the same bytes.
class RandomGenerator {
 public:
  using EntropySource = void (*)(void* buf, size_t n);
  static constexpr size_t kBlock = 16;

  explicit RandomGenerator(EntropySource source) : source_(source) {}

  // The process generator, seeded from the kernel.
  static RandomGenerator& process();

  plat::Mutex& mutex() { return mutex_; }

  // Under the lock: seeds on first use (a failed seeding is tried again next
  // time), then makes one 16-byte generate request.
  void ensureSeeded();
  void nextBlock(uint8_t (&out)[kBlock]);

 private:
  EntropySource source_;
  plat::Mutex mutex_;  // recursive
  bool seeded_ = false;
  int seededPid_ = 0;  // the process that seeded it
  HmacDrbg drbg_;
};

// Cryptographically random bytes as a byte stream whose window is one
// 16-byte generate request. The generator's lock is held for the stream's
// whole life, so keep streams short-lived and never block while holding one.
// Longer reads are copied across refills by the stream base. The window is
// wiped on destruction; the stream cannot be rewound and its position stays 0.
class RandomStream : public rdr::InStream {
 public:
  RandomStream();
  explicit RandomStream(RandomGenerator& generator);
  ~RandomStream() override;

  int32_t pos() const override { return 0; }

 protected:
  bool overrun(int32_t need) override;

 private:
  void refill();

  RandomGenerator& gen_;
  plat::MutexLock lock_;
  uint8_t window_[RandomGenerator::kBlock];
};

}  // namespace crypto
