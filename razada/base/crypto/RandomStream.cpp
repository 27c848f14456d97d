/*
 * Serves random bytes through a 16-byte window filled from a shared generator. Building a stream
 * takes the generator's lock and draws the first block; an overrun with an empty window draws
 * another. Each draw passes through ensureSeeded, so a fork is noticed at the next block.
 */
#include "crypto/RandomStream.h"

#include <unistd.h>

#include <cstring>

#include "crypto/SystemRandom.h"
#include "plat/StrUtil.h"

namespace crypto {

RandomGenerator& RandomGenerator::process() {
  static RandomGenerator generator(readSystemRandom);
  return generator;
}

void RandomGenerator::ensureSeeded() {
  int pid = static_cast<int>(getpid());
  if (seeded_ && seededPid_ == pid) return;
  uint8_t seed[32];
  try {
    source_(seed, sizeof seed);
  } catch (...) {
    plat::secureZero(seed, sizeof seed);
    throw;
  }
  drbg_.instantiate(Bytes(seed, sizeof seed));
  plat::secureZero(seed, sizeof seed);
  // Set only after instantiate returns, so an exception leaves the generator marked unseeded.
  seeded_ = true;
  seededPid_ = pid;
}

void RandomGenerator::nextBlock(uint8_t (&out)[kBlock]) {
  ensureSeeded();
  drbg_.generate(out, kBlock);
}

RandomStream::RandomStream() : RandomStream(RandomGenerator::process()) {}

// The lock is taken in the initialiser list, before refill touches the generator.
RandomStream::RandomStream(RandomGenerator& generator) : gen_(generator), lock_(generator.mutex()) {
  setRewindable(false);
  refill();
}

RandomStream::~RandomStream() { plat::secureZero(window_, sizeof window_); }

void RandomStream::refill() {
  gen_.nextBlock(window_);
  ptr_ = window_;
  end_ = window_ + sizeof window_;
}

bool RandomStream::overrun(int32_t) {
  // Bytes still unread go first; the base reads them and comes back for more.
  if (ptr_ == end_) refill();
  return true;
}

}  // namespace crypto
