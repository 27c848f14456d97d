// Sealing and opening datagrams through crypto::AesGcmDgram against the
// same AES-GCM calls made directly on OpenSSL, the library under it, for the
// same payload sizes: the ratio is the wrapper's overhead.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "crypto/AesGcmDgram.h"
#include "crypto/ByteCounter.h"
#include "io/Dgram.h"

namespace {

// Number of datagrams sealedBatch makes, and the number an opening pass must get back. The two
// opening benchmarks multiply their byte counts by it, because one iteration there covers a whole
// batch.
constexpr int kBatch = 256;  // datagrams per receiver

// Sixteen key bytes select AES-128, matching the EVP_aes_128_gcm used in the direct calls. The
// 12-byte IV is GCM's default length, so those calls need no step to set an IV length.
const std::vector<uint8_t> kKey(16, 0x42);
const std::vector<uint8_t> kIv(12, 0x17);

// Forgets what it is sent; hands out the datagrams it was given, in turn.
class BenchDgram : public io::Dgram {
 public:
  // Looks at the first buffer alone. Keeping its pointer alive stops the compiler from dropping
  // the sealing work as unused.
  void send(int, const io::DgramBuf* bufs) override { benchmark::DoNotOptimize(bufs[0].data); }
  io::DgramBuf receive() override {
    // The opening loop ends on a buffer with null data, so running out of datagrams is how a pass
    // finishes.
    if (next_ == queue_.size()) return io::DgramBuf();
    // Taken by reference because the returned buffer points straight into queue_. It stays valid
    // as long as the queue is not changed.
    const std::vector<uint8_t>& d = queue_[next_++];
    return io::DgramBuf{static_cast<uint32_t>(d.size()), d.data()};
  }
  void setHandler(io::DgramHandler*) override {}
  const char* peerEndpoint() override { return nullptr; }
  const char* myEndpoint() override { return nullptr; }

  // Moves back to the first datagram without touching the queue, so one sealed batch serves every
  // iteration.
  void rewind() { next_ = 0; }
  std::vector<std::vector<uint8_t>> queue_;

 private:
  size_t next_ = 0;
};

void BM_AesGcmDgramSeal(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> plain(size, 0x33);
  BenchDgram inner;
  crypto::AesGcmDgram d(&inner);
  d.setKey(kKey, kIv, crypto::TaggedDgram::DIR_OUT);
  const io::DgramBuf buf{size, plain.data()};
  // The same object seals throughout, so setting the key stays outside the timing, as it does in
  // BM_OpenSslGcmSealDgram.
  for (auto _ : state) d.send(1, &buf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// The library calls alone, writing the same 4 + size + 16 bytes.
void BM_OpenSslGcmSealDgram(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> plain(size, 0x33), out(4 + size + 16);
  uint8_t iv[12];
  std::memcpy(iv, kIv.data(), sizeof iv);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Sets cipher and key once. The init call inside the loop passes null for both, which keeps the
  // expanded key and changes just the IV.
  EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey.data(), nullptr);
  uint32_t seq = 0;
  int len = 0;
  for (auto _ : state) {
    // The sequence number goes in front, most significant byte first: 258 is written as 0, 0, 1,
    // 2.
    out[0] = static_cast<uint8_t>(seq >> 24);
    out[1] = static_cast<uint8_t>(seq >> 16);
    out[2] = static_cast<uint8_t>(seq >> 8);
    out[3] = static_cast<uint8_t>(seq);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    // A null output pointer makes these four bytes additional authenticated data. The tag covers
    // them, but they are sent unencrypted.
    EVP_EncryptUpdate(ctx, nullptr, &len, out.data(), 4);
    EVP_EncryptUpdate(ctx, out.data() + 4, &len, plain.data(), static_cast<int>(size));
    // GCM has no padding, so the final call writes no ciphertext here. It has to come before the
    // tag is fetched, because it completes the tag.
    EVP_EncryptFinal_ex(ctx, out.data() + 4 + size, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 4 + size);
    // GCM must not use an IV twice with one key, so the IV steps forward after each datagram.
    crypto::incrementLe(iv, sizeof iv);
    seq++;
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

std::vector<std::vector<uint8_t>> sealedBatch(uint32_t size) {
  std::vector<uint8_t> plain(size, 0x33);
  struct Capture : BenchDgram {
    void send(int, const io::DgramBuf* bufs) override {
      // Copies the bytes, so the batch does not depend on the sender's buffer once send has
      // returned.
      queue_.emplace_back(bufs[0].data, bufs[0].data + bufs[0].length);
    }
  } inner;
  crypto::AesGcmDgram d(&inner);
  d.setKey(kKey, kIv, crypto::TaggedDgram::DIR_OUT);
  // The order matters: BM_OpenSslGcmOpenDgram opens datagram i with kIv stepped i times, so the
  // batch has to be kept as it was sent.
  for (int i = 0; i < kBatch; i++) d.sendBytes(plain.data(), size);
  return inner.queue_;
}

// A receiver per batch (key set up included), checking sequence, window and tag.
void BM_AesGcmDgramOpen(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  BenchDgram inner;
  inner.queue_ = sealedBatch(size);
  for (auto _ : state) {
    inner.rewind();
    // The rewound queue repeats the same sequence numbers, so a receiver that had already taken
    // them could not be used for a second pass.
    crypto::AesGcmDgram d(&inner);
    d.setKey(kKey, kIv, crypto::TaggedDgram::DIR_IN);
    int got = 0;
    for (io::DgramBuf b = d.receive(); b.data; b = d.receive()) got++;
    // A datagram that does not come through leaves the count short of 256, and the run is then
    // reported as an error instead of as a fast time.
    if (got != kBatch) state.SkipWithError("datagrams lost");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * size);
}

// A context per batch, as the receiver makes one.
void BM_OpenSslGcmOpenDgram(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const std::vector<std::vector<uint8_t>> batch = sealedBatch(size);
  std::vector<uint8_t> out(size);
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey.data(), nullptr);
    uint8_t iv[12];
    std::memcpy(iv, kIv.data(), sizeof iv);
    int len = 0;
    for (const std::vector<uint8_t>& m : batch) {
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
      EVP_DecryptUpdate(ctx, nullptr, &len, m.data(), 4);
      // Skips the 4-byte sequence number. A payload of 100 makes a datagram of 120 bytes: 4, then
      // 100 of ciphertext, then the tag at offset 104.
      EVP_DecryptUpdate(ctx, out.data(), &len, m.data() + 4, static_cast<int>(size));
      // The expected tag must be in place before the final call, which does the comparison. The
      // cast is there because the control call takes a non-const pointer.
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(m.data() + 4 + size));
      // Returns 1 only when the tag matches. Until then the bytes in out are decrypted but not
      // authenticated.
      if (EVP_DecryptFinal_ex(ctx, out.data(), &len) != 1) state.SkipWithError("decrypt failed");
      crypto::incrementLe(iv, sizeof iv);
      benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * size);
}

}  // namespace

BENCHMARK(BM_AesGcmDgramSeal)->Arg(100)->Arg(1200);
BENCHMARK(BM_OpenSslGcmSealDgram)->Arg(100)->Arg(1200);
BENCHMARK(BM_AesGcmDgramOpen)->Arg(100)->Arg(1200);
BENCHMARK(BM_OpenSslGcmOpenDgram)->Arg(100)->Arg(1200);
// These names include the argument suffix that the benchmark library adds, so a change to the Arg
// sizes above has to be made here too.
QTM_BENCH_RATIO("BM_AesGcmDgramSeal/100", "BM_OpenSslGcmSealDgram/100");
QTM_BENCH_RATIO("BM_AesGcmDgramSeal/1200", "BM_OpenSslGcmSealDgram/1200");
QTM_BENCH_RATIO("BM_AesGcmDgramOpen/100", "BM_OpenSslGcmOpenDgram/100");
QTM_BENCH_RATIO("BM_AesGcmDgramOpen/1200", "BM_OpenSslGcmOpenDgram/1200");
