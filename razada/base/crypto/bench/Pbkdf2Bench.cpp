#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>

#include "BenchRatio.h"
#include "crypto/Kdf.h"

namespace {

constexpr int kRounds = 1000;
const char kPassword[] = "correct horse battery staple";
const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// One stored-password key: 64 bytes of PBKDF2-HMAC-SHA-512.
void BM_Pbkdf2Sha512(benchmark::State& state) {
  for (auto _ : state) {
    crypto::Pbkdf2Key key =
        crypto::pbkdf2Sha(kPassword, crypto::Bytes(kSalt, sizeof kSalt), kRounds, 64, 512);
    benchmark::DoNotOptimize(key.key.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
}

void BM_OpenSslPbkdf2Sha512(benchmark::State& state) {
  uint8_t out[64];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, kRounds, EVP_sha512(),
                      sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
}

}  // namespace

BENCHMARK(BM_Pbkdf2Sha512);
BENCHMARK(BM_OpenSslPbkdf2Sha512);
QTM_BENCH_RATIO("BM_Pbkdf2Sha512", "BM_OpenSslPbkdf2Sha512");
