// HMAC-SHA-1 record protection (integrity only) through the tagged streams
// against OpenSSL's one-call HMAC over the same bytes per record.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "crypto/ByteCounter.h"
#include "crypto/HmacShaStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// Also given to the writers as their buffer size, so one write of this length fills exactly one
// record.
constexpr int32_t kMsg = 8192;
constexpr int kBatch = 64;
// 160 bits are 20 bytes, the whole SHA-1 output, so the tag is not truncated.
constexpr int kDigestBits = 160;

// 64 bytes is SHA-1's block size, so HMAC uses the key as it is, without hashing it down first.
const std::vector<uint8_t> kKey(64, 0x42);
const std::vector<uint8_t> kCounter(16, 0x07);

std::vector<uint8_t> plaintext() {
  std::vector<uint8_t> p(kMsg);
  for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<uint8_t>(i * 31);
  return p;
}

// A sink with a socket-sized window that forgets what it was given.
class Sink : public rdr::OutStream {
 public:
  Sink() {
    ptr_ = buf_.data();
    end_ = buf_.data() + buf_.size();
  }
  int32_t length() const override { return 0; }
  int32_t space() override { return INT32_MAX; }

 protected:
  // Discards the window by starting again at its beginning, then reports how many whole items fit.
  // With 1-byte items, a request for 100000 gets 65536 and a request for 10 gets 10.
  int32_t overrun(int32_t itemSize, int32_t nItems) override {
    ptr_ = buf_.data();
    int32_t fit = static_cast<int32_t>(buf_.size()) / itemSize;
    return fit < nItems ? fit : nItems;
  }

 private:
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(65536);
};

void BM_HmacSha1StreamSeal(benchmark::State& state) {
  std::vector<uint8_t> plain = plaintext();
  Sink sink;
  crypto::HmacShaOutStream w(&sink, kDigestBits, kMsg);
  w.setKey(kKey, kCounter);
  for (auto _ : state) {
    w.writeBytes(plain.data(), kMsg);
    // Ends the record so that the next write starts a new one. It sends nothing if no plaintext is
    // waiting.
    w.flushMessage();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsg);
}

// The tag of one record as the stream computes it: counter, length field, body.
void BM_OpenSslHmacSha1Record(benchmark::State& state) {
  std::vector<uint8_t> plain = plaintext();
  // 16 + 2 + 8192 = 8210 bytes, laid out once before timing. The loop then changes only the
  // counter at the front.
  std::vector<uint8_t> record(16 + 2 + kMsg);
  std::memcpy(record.data(), kCounter.data(), 16);
  // Big-endian length: 8192 is 0x2000, so the two bytes are 0x20 and 0x00.
  record[16] = uint8_t(kMsg >> 8);
  record[17] = uint8_t(kMsg);
  std::memcpy(record.data() + 18, plain.data(), kMsg);
  uint8_t tag[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    HMAC(EVP_sha1(), kKey.data(), int(kKey.size()), record.data(), record.size(), tag, &len);
    // Steps the counter in place, lowest byte first, so the first byte goes from 7 to 8 and the
    // next HMAC covers a new input.
    crypto::incrementLe(record.data(), 16);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsg);
}

void BM_HmacSha1StreamOpen(benchmark::State& state) {
  std::vector<uint8_t> plain = plaintext();
  rdr::MemOutStream wire;
  {
    // The records are made once, outside the timing. The writer does not own wire, which is
    // declared first and so outlives it.
    crypto::HmacShaOutStream w(&wire, kDigestBits, kMsg);
    w.setKey(kKey, kCounter);
    for (int i = 0; i < kBatch; i++) {
      w.writeBytes(plain.data(), kMsg);
      w.flushMessage();
    }
  }
  for (auto _ : state) {
    rdr::MemInStream in(wire.data(), wire.length());
    // The records were tagged with counters running up from kCounter, so reading them again from
    // the start takes a reader with its counter set back.
    crypto::HmacShaInStream r(&in, kDigestBits, 18432);
    r.setKey(kKey, kCounter);
    for (int i = 0; i < kBatch; i++) {
      const uint8_t* p = r.readBytes(nullptr, kMsg);
      benchmark::DoNotOptimize(p);
      r.setCheckpoint();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * kMsg);
}

}  // namespace

BENCHMARK(BM_HmacSha1StreamSeal);
BENCHMARK(BM_HmacSha1StreamOpen);
BENCHMARK(BM_OpenSslHmacSha1Record);
// Sealing and opening share one yardstick, since either way one HMAC is computed over the record.
QTM_BENCH_RATIO("BM_HmacSha1StreamSeal", "BM_OpenSslHmacSha1Record");
QTM_BENCH_RATIO("BM_HmacSha1StreamOpen", "BM_OpenSslHmacSha1Record");
