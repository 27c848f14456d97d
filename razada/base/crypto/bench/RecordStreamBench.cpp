/*
 * Measures sealing and opening 8 KiB messages through the AES-GCM and AES-EAX record streams. GCM
 * is compared with direct mbedtls calls that handle the same message layout, EAX with two passes
 * of plain AES. Sealing writes to a sink that discards its data; opening reads a batch sealed once
 * before timing, with a new reader for each pass because the readers go through the messages in
 * order. A last benchmark runs the EAX functions without a stream, which shows how much the stream
 * adds.
 */
#include <benchmark/benchmark.h>
#include <mbedtls/aes.h>
#include <mbedtls/gcm.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "crypto/AesEaxStream.h"
#include "crypto/AesGcm.h"
#include "crypto/ByteCounter.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// Also the buffer size given to the writers, so one write of this length makes one full message.
constexpr int32_t kMsg = 8192;
constexpr int kBatch = 64;  // messages per reader

// A sink with a socket-sized window that forgets what it was given.
class NullOutStream : public rdr::OutStream {
 public:
  NullOutStream() {
    ptr_ = buf_.data();
    end_ = buf_.data() + buf_.size();
  }
  int32_t length() const override { return 0; }
  int32_t space() override { return INT32_MAX; }

 protected:
  // Starts the window again from the beginning, which overwrites what was there, and returns the
  // whole items that fit: 65536 for a request of 100000 single bytes, or the request itself when
  // it is smaller.
  int32_t overrun(int32_t itemSize, int32_t nItems) override {
    ptr_ = buf_.data();
    int32_t fit = static_cast<int32_t>(buf_.size()) / itemSize;
    return fit < nItems ? fit : nItems;
  }

 private:
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(65536);
};

// 16 bytes give AES-128, which is why the direct mbedtls calls below pass 128 as the key size.
const std::vector<uint8_t> kKey(16, 0x42);
const std::vector<uint8_t> kIv(12, 0x17);

std::vector<uint8_t> plaintext() {
  std::vector<uint8_t> p(kMsg);
  // The product is cut to its low 8 bits: byte 9 is 279 - 256 = 23.
  for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<uint8_t>(i * 31);
  return p;
}

// Sealing 8 KiB messages through the stream: copy in, encrypt in place, copy out.
void BM_GcmStreamSeal(benchmark::State& state) {
  std::vector<uint8_t> plain = plaintext();
  NullOutStream sink;
  crypto::AesGcmOutStream w(&sink, kMsg);
  // The key is set once before the loop, as in BM_MbedtlsGcmSeal, so both figures leave out key
  // set-up.
  w.setKey(kKey, kIv);
  for (auto _ : state) {
    w.writeBytes(plain.data(), kMsg);
    w.flushMessage();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsg);
}

// The same work as direct library calls.
void BM_MbedtlsGcmSeal(benchmark::State& state) {
  std::vector<uint8_t> plain = plaintext(), out(kMsg);
  // The additional data is the message's length field: 8192 is 0x2000, so 0x20, 0x00. It has to
  // match what the stream authenticates for the work to be equal.
  uint8_t iv[12], tag[16], aad[2] = {0x20, 0x00};
  std::memcpy(iv, kIv.data(), sizeof iv);
  mbedtls_gcm_context gcm;
  mbedtls_gcm_init(&gcm);
  mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, kKey.data(), 128);
  for (auto _ : state) {
    mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, kMsg, iv, sizeof iv, aad, sizeof aad,
                              plain.data(), out.data(), sizeof tag, tag);
    // Gives the next message a new IV, which GCM requires under one key.
    crypto::incrementLe(iv, sizeof iv);
    benchmark::DoNotOptimize(out.data());
  }
  mbedtls_gcm_free(&gcm);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsg);
}

// Seals 64 messages of 2 + 8192 + 16 = 8210 bytes, 525440 in all. Both GCM opening benchmarks read
// this layout.
std::vector<uint8_t> sealedBatch() {
  std::vector<uint8_t> plain = plaintext();
  rdr::MemOutStream sink;
  crypto::AesGcmOutStream w(&sink, kMsg);
  w.setKey(kKey, kIv);
  for (int i = 0; i < kBatch; i++) {
    w.writeBytes(plain.data(), kMsg);
    w.flushMessage();
  }
  return std::vector<uint8_t>(sink.data(), sink.data() + sink.length());
}

// Opening: a reader per batch of 64 messages (buffers and key included),
// the consumer reading each message from the window.
void BM_GcmStreamOpen(benchmark::State& state) {
  std::vector<uint8_t> wire = sealedBatch();
  for (auto _ : state) {
    rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
    crypto::AesGcmInStream r(&in, 18432);
    // Sets the IV back to the one the first message was sealed with. A reader that had already
    // gone through the batch would expect a later one.
    r.setKey(kKey, kIv);
    for (int i = 0; i < kBatch; i++) {
      // With a null destination the caller uses the returned pointer, and so pays for no copy of
      // its own.
      const uint8_t* p = r.readBytes(nullptr, kMsg);
      benchmark::DoNotOptimize(p);
      r.setCheckpoint();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * kMsg);
}

void BM_MbedtlsGcmOpen(benchmark::State& state) {
  std::vector<uint8_t> wire = sealedBatch(), out(kMsg);
  // Distance from one message to the next: length field, body and tag, 8210 bytes. Message 2
  // therefore starts at 16420.
  const size_t step = 2 + kMsg + 16;
  for (auto _ : state) {
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    // Done per batch, not once, because the stream reader it is compared with also sets its key
    // per batch.
    mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, kKey.data(), 128);
    uint8_t iv[12];
    std::memcpy(iv, kIv.data(), sizeof iv);
    for (int i = 0; i < kBatch; i++) {
      const uint8_t* m = wire.data() + i * step;
      // Authenticates the 2-byte length field, decrypts the body behind it and checks the tag that
      // follows the body. The result is 0 only if the tag matches.
      int rc = mbedtls_gcm_auth_decrypt(&gcm, kMsg, iv, sizeof iv, m, 2, m + 2 + kMsg, 16, m + 2,
                                        out.data());
      if (rc != 0) state.SkipWithError("decrypt failed");
      crypto::incrementLe(iv, sizeof iv);
      benchmark::DoNotOptimize(out.data());
    }
    mbedtls_gcm_free(&gcm);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * kMsg);
}

void BM_EaxStreamSeal(benchmark::State& state) {
  std::vector<uint8_t> plain = plaintext();
  NullOutStream sink;
  // Unlike the GCM writer, this one gets its key in the constructor and is given no IV.
  crypto::AesEaxOutStream w(&sink, kKey, kMsg);
  for (auto _ : state) {
    w.writeBytes(plain.data(), kMsg);
    w.flushMessage();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsg);
}

void BM_EaxStreamOpen(benchmark::State& state) {
  std::vector<uint8_t> plain = plaintext();
  rdr::MemOutStream sink;
  {
    // The scope ends the writer before the batch is read. Sealing stays outside the timed loop.
    crypto::AesEaxOutStream w(&sink, kKey, kMsg);
    for (int i = 0; i < kBatch; i++) {
      w.writeBytes(plain.data(), kMsg);
      w.flushMessage();
    }
  }
  for (auto _ : state) {
    rdr::MemInStream in(sink.data(), sink.length());
    // A new reader per pass starts again at the first message; its set-up is spread over 64
    // messages.
    crypto::AesEaxInStream r(&in, kKey);
    for (int i = 0; i < kBatch; i++) {
      const uint8_t* p = r.readBytes(nullptr, kMsg);
      benchmark::DoNotOptimize(p);
      r.setCheckpoint();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * kMsg);
}

// EAX costs two block encryptions per block (CTR and OMAC): its yardstick is
// two passes of plain ECB over the message.
void BM_AesEcbTwoPasses(benchmark::State& state) {
  std::vector<uint8_t> buf = plaintext();
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, kKey.data(), 128);
  for (auto _ : state) {
    // 8192 / 16 = 512 blocks per pass, so 1024 block encryptions. The second pass encrypts the
    // first one's output, as both work in place.
    for (int pass = 0; pass < 2; pass++)
      for (int32_t at = 0; at < kMsg; at += 16)
        mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, buf.data() + at, buf.data() + at);
    benchmark::DoNotOptimize(buf.data());
  }
  mbedtls_aes_free(&aes);
  // Counts the message once although it is passed over twice, so the rate is per message byte, as
  // for EAX.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsg);
}

}  // namespace

BENCHMARK(BM_GcmStreamSeal);
BENCHMARK(BM_MbedtlsGcmSeal);
BENCHMARK(BM_GcmStreamOpen);
BENCHMARK(BM_MbedtlsGcmOpen);
BENCHMARK(BM_EaxStreamSeal);
BENCHMARK(BM_EaxStreamOpen);
BENCHMARK(BM_AesEcbTwoPasses);
QTM_BENCH_RATIO("BM_GcmStreamSeal", "BM_MbedtlsGcmSeal");
QTM_BENCH_RATIO("BM_GcmStreamOpen", "BM_MbedtlsGcmOpen");
// A ratio near 1 would mean that EAX costs little beyond its block encryptions.
QTM_BENCH_RATIO("BM_EaxStreamSeal", "BM_AesEcbTwoPasses");
QTM_BENCH_RATIO("BM_EaxStreamOpen", "BM_AesEcbTwoPasses");

namespace {

// The mode engine alone, without the stream's copies.
void BM_EaxEncrypt(benchmark::State& state) {
  std::vector<uint8_t> buf = plaintext();
  crypto::EaxContext ctx;
  // The key is prepared once, outside the timing, as in BM_AesEcbTwoPasses.
  crypto::eaxSetKey(kKey.data(), kKey.size(), ctx);
  uint8_t nonce[16] = {}, tag[16];
  for (auto _ : state) {
    // The three calls make one message and depend on this order: start takes the nonce, encryption
    // feeds the running tag, and the tag is read last.
    crypto::eaxStartMessage(nonce, sizeof nonce, ctx);
    // Works in place, so the next iteration encrypts this one's ciphertext. The amount of work
    // stays the same.
    crypto::eaxEncrypt(buf.data(), buf.size(), ctx);
    crypto::eaxComputeTag(tag, sizeof tag, ctx);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsg);
}

}  // namespace

BENCHMARK(BM_EaxEncrypt);
// Uses the same yardstick as BM_EaxStreamSeal, so the gap between the two ratios is the stream's
// share of the cost.
QTM_BENCH_RATIO("BM_EaxEncrypt", "BM_AesEcbTwoPasses");
