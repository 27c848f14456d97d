#include "crypto/RandomStream.h"

#include <cstring>

#include "crypto/SystemRandom.h"
#include "plat/StrUtil.h"

namespace crypto {

RandomGenerator& RandomGenerator::process() {
  static RandomGenerator generator(readSystemRandom);
  return generator;
}

void RandomGenerator::ensureSeeded() {
  if (seeded_) return;
  uint8_t seed[32];
  try {
    source_(seed, sizeof seed);
  } catch (...) {
    plat::secureZero(seed, sizeof seed);
    throw;
  }
  drbg_.instantiate(Bytes(seed, sizeof seed));
  plat::secureZero(seed, sizeof seed);
  seeded_ = true;
}

void RandomGenerator::nextBlock(uint8_t (&out)[kBlock]) {
  ensureSeeded();
  drbg_.generate(out, kBlock);
}

RandomStream::RandomStream() : RandomStream(RandomGenerator::process()) {}

RandomStream::RandomStream(RandomGenerator& generator)
    : gen_(generator), lock_(generator.mutex()) {
  refill();
}

RandomStream::~RandomStream() { plat::secureZero(window_, sizeof window_); }

void RandomStream::refill() {
  gen_.nextBlock(window_);
  pos_ = 0;
}

void RandomStream::read(void* buf, size_t n) {
  auto out = static_cast<uint8_t*>(buf);
  while (n) {
    if (pos_ == sizeof window_) refill();
    size_t take = sizeof window_ - pos_;
    if (take > n) take = n;
    std::memcpy(out, window_ + pos_, take);
    pos_ += take;
    out += take;
    n -= take;
  }
}

uint8_t RandomStream::readU8() {
  uint8_t b;
  read(&b, 1);
  return b;
}

uint32_t RandomStream::readU32() {
  uint8_t b[4];
  read(b, 4);
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

}  // namespace crypto
