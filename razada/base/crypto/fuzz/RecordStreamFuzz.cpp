// Authenticated record stream readers against hostile input. The first byte
// picks the kind of stream (HMAC, AES-GCM, AES-EAX) and what the rest is:
//   0: raw bytes on the wire;
//   1: plaintext sealed by a matching writer, then changed at a few places and
//      cut short: unchanged input must come back whole and trickled in
//      arrival by arrival, and anything else may only end in a plat::Exception;
//   2: a reader's saved state taken in the middle of a message, changed at a
//      few places and restored into a fresh reader that reads on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/AesEaxStream.h"
#include "crypto/AesGcm.h"
#include "crypto/HmacShaStream.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

const uint8_t kKey[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kNonce[16] = {0xa0, 0xa1, 0xa2};

std::unique_ptr<crypto::TaggedOutStream> writer(int kind, rdr::OutStream* out, int32_t bufSize) {
  switch (kind) {
    case 0: {
      auto w = std::make_unique<crypto::HmacShaOutStream>(out, 160, bufSize);
      w->setKey(crypto::Bytes(kKey, 64), crypto::Bytes(kNonce, 16));
      return w;
    }
    case 1: {
      auto w = std::make_unique<crypto::AesGcmOutStream>(out, bufSize);
      w->setKey(crypto::Bytes(kKey, 16), crypto::Bytes(kNonce, 12));
      return w;
    }
    default:
      return std::make_unique<crypto::AesEaxOutStream>(out, crypto::Bytes(kKey, 32), bufSize);
  }
}

std::unique_ptr<crypto::TaggedInStream> reader(int kind, rdr::InStream* in, int32_t bufSize,
                                               bool keyed = true) {
  switch (kind) {
    case 0: {
      auto r = std::make_unique<crypto::HmacShaInStream>(in, 160, bufSize);
      if (keyed) r->setKey(crypto::Bytes(kKey, 64), crypto::Bytes(kNonce, 16));
      return r;
    }
    case 1: {
      auto r = std::make_unique<crypto::AesGcmInStream>(in, bufSize);
      if (keyed) r->setKey(crypto::Bytes(kKey, 16), crypto::Bytes(kNonce, 12));
      return r;
    }
    default:
      return std::make_unique<crypto::AesEaxInStream>(
          in, keyed ? crypto::Bytes(kKey, 32) : crypto::Bytes(), bufSize);
  }
}

// A source that adds `chunk` bytes per refill and blocks before every other one.
class ChunkSource : public rdr::InStream {
 public:
  ChunkSource(const uint8_t* data, size_t size, int32_t chunk)
      : data_(data), size_(size), chunk_(chunk) {
    buf_.assign(1, 0);
    ptr_ = end_ = checkpointPtr_ = buf_.data();
  }
  int32_t pos() const override { return offset_ + int32_t(ptr_ - buf_.data()); }

 protected:
  bool overrun(int32_t) override {
    if ((block_ = !block_)) return false;
    if (served_ == size_) throw rdr::EndOfStream();
    size_t n = size_ - served_ < size_t(chunk_) ? size_ - served_ : size_t(chunk_);
    std::vector<uint8_t> fresh(checkpointPtr_, end_);
    fresh.insert(fresh.end(), data_ + served_, data_ + served_ + n);
    offset_ += int32_t(checkpointPtr_ - buf_.data());
    size_t at = size_t(ptr_ - checkpointPtr_);
    buf_.swap(fresh);
    checkpointPtr_ = buf_.data();
    ptr_ = buf_.data() + at;
    end_ = buf_.data() + buf_.size();
    served_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  int32_t chunk_;
  size_t served_ = 0;
  bool block_ = false;
  int32_t offset_ = 0;
  std::vector<uint8_t> buf_;
};

// All its data at once, then it waits for more that never comes.
class HeldSource : public rdr::InStream {
 public:
  HeldSource(const uint8_t* data, size_t size) : start_(data) {
    ptr_ = checkpointPtr_ = data;
    end_ = data + size;
  }
  int32_t pos() const override { return int32_t(ptr_ - start_); }

 protected:
  bool overrun(int32_t) override { return false; }

 private:
  const uint8_t* start_;
};

// Everything the reader releases until the input ends or is refused; with
// wait, a would-block is retried (the source always gets further).
std::string drain(rdr::InStream& r, bool wait, bool* refused) {
  std::string got;
  *refused = false;
  try {
    for (;;) {
      if (r.nUnread() == 0 && !r.check(false, 1)) {
        if (!wait) break;
        continue;
      }
      int32_t n = r.nUnread();
      got.append(reinterpret_cast<const char*>(r.consume(n)), static_cast<size_t>(n));
      r.setCheckpoint();
    }
  } catch (const rdr::EndOfStream&) {
  } catch (const plat::Exception&) {
    *refused = true;
  }
  return got;
}

std::vector<uint8_t> seal(int kind, const uint8_t* plain, size_t n, int32_t bufSize,
                          size_t pieces) {
  rdr::MemOutStream out;
  auto w = writer(kind, &out, bufSize);
  size_t step = n / pieces + 1;
  for (size_t at = 0; at < n; at += step) {
    w->writeBytes(plain + at, static_cast<int32_t>(n - at < step ? n - at : step));
    w->flushMessage();
  }
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// Input bytes after the plaintext: pairs (position, xor) and a cut.
void tamper(std::vector<uint8_t>& bytes, const uint8_t* edits, size_t n) {
  for (size_t i = 0; i + 2 < n && !bytes.empty(); i += 3) {
    size_t at = (size_t(edits[i]) << 8 | edits[i + 1]) % bytes.size();
    if (edits[i + 2] == 0) {
      bytes.resize(at);
    } else {
      bytes[at] ^= edits[i + 2];
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int kind = data[0] % 3;
  const int mode = (data[0] / 3) % 3;
  const int32_t readBuf = 32 + data[1] * 80;
  const int32_t writeBuf = 1 + data[2] * 64;
  const size_t pieces = 1 + data[3] % 4;
  const int32_t chunk = 1 + data[4] % 37;
  const size_t splitSeed = data[5];
  data += 6;
  size -= 6;

  if (mode == 0) {
    rdr::MemInStream in(data, static_cast<int32_t>(size));
    auto r = reader(kind, &in, readBuf);
    bool refused;
    drain(*r, false, &refused);
    return 0;
  }

  // The plaintext is the first half; the rest says what to change.
  size_t plainLen = size / 2;
  std::vector<uint8_t> wire = seal(kind, data, plainLen, writeBuf, pieces);
  const std::string plain(reinterpret_cast<const char*>(data), plainLen);

  if (mode == 1) {
    bool changed = size - plainLen >= 3;
    tamper(wire, data + plainLen, size - plainLen);
    // A reader buffer at least as large as any message sees every message.
    rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
    auto r = reader(kind, &in, writeBuf);
    bool refused;
    std::string got = drain(*r, false, &refused);
    if (!changed && (refused || got != plain)) abort();
    if (got.size() > plain.size() || plain.compare(0, got.size(), got) != 0) abort();

    ChunkSource src(wire.data(), wire.size(), chunk);
    auto r2 = reader(kind, &src, writeBuf);
    std::string got2 = drain(*r2, true, &refused);
    if (got2 != got) abort();
    return 0;
  }

  // Mode 2: stop the first reader partway, save it, change the state and go on.
  if (wire.size() < 4) return 0;
  size_t split = (splitSeed * 7919) % wire.size();
  HeldSource in1(wire.data(), split);
  auto r1 = reader(kind, &in1, writeBuf);
  bool refused;
  std::string got = drain(*r1, false, &refused);
  if (refused) abort();
  // The reader has taken the input up to the source's checkpoint.
  const size_t resume = static_cast<size_t>(in1.pos());
  rdr::MemOutStream state;
  r1->serialize(state);
  std::vector<uint8_t> saved(state.data(), state.data() + state.length());
  bool changed = size - plainLen >= 3;
  tamper(saved, data + plainLen, size - plainLen);

  rdr::MemInStream stateIn(saved.data(), static_cast<int32_t>(saved.size()));
  rdr::MemInStream in2(wire.data() + resume, static_cast<int32_t>(wire.size() - resume));
  auto r2 = reader(kind, &in2, 0, false);
  try {
    r2->deserialize(stateIn);
  } catch (const plat::Exception&) {
    if (!changed) abort();
    return 0;
  }
  got += drain(*r2, false, &refused);
  if (!changed && got != plain) abort();
  return 0;
}
