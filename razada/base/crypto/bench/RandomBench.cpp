/*
 * Compares the cost of random bytes from the kernel, from crypto::RandomStream and from the bare
 * HMAC DRBG. The stream is measured against getrandom for small and larger requests, with its
 * construction and destruction included. The DRBG is seeded once and timed on 16-byte requests,
 * against both getrandom and mbedtls's own HMAC_DRBG.
 */
#include <benchmark/benchmark.h>
#include <mbedtls/hmac_drbg.h>
#include <sys/random.h>

#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "crypto/HmacDrbg.h"
#include "crypto/RandomStream.h"

namespace {

// The kernel's generator, the source we seed from.
void BM_Getrandom(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, or -1 when interrupted. Only positive
    // results are added, and the loop asks again for the rest.
    while (got < buf.size()) {
      ssize_t n = getrandom(buf.data() + got, buf.size() - got, 0);
      if (n > 0) got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

// A short-lived stream per job, as callers use it (lock, refills, wipe).
void BM_RandomStream(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Built inside the loop on purpose: set-up and destruction are part of what a short job pays.
    crypto::RandomStream random;
    random.copyBytes(buf.data(), static_cast<int32_t>(buf.size()));
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

// The DRBG core alone, in the stream's 16-byte requests.
void BM_HmacDrbg16(benchmark::State& state) {
  crypto::HmacDrbg drbg;
  // Fixed, so that runs repeat exactly; the mbedtls benchmark uses the same 32 bytes.
  uint8_t seed[32] = {1, 2, 3};
  drbg.instantiate(crypto::Bytes(seed, sizeof seed));
  uint8_t out[16];
  for (auto _ : state) {
    drbg.generate(out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeof out));
}

// mbedtls's HMAC_DRBG making the same requests.
void BM_MbedtlsHmacDrbg16(benchmark::State& state) {
  mbedtls_hmac_drbg_context ctx;
  mbedtls_hmac_drbg_init(&ctx);
  uint8_t seed[32] = {1, 2, 3};
  mbedtls_hmac_drbg_seed_buf(&ctx, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), seed, sizeof seed);
  // Sets the interval to 2^30 requests, so that reseeding plays no part in the time of a run up to
  // that length.
  mbedtls_hmac_drbg_set_reseed_interval(&ctx, 1 << 30);
  uint8_t out[16];
  for (auto _ : state) {
    mbedtls_hmac_drbg_random(&ctx, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  mbedtls_hmac_drbg_free(&ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeof out));
}

}  // namespace

BENCHMARK(BM_Getrandom)->Arg(16)->Arg(1024);
BENCHMARK(BM_RandomStream)->Arg(16)->Arg(1024);
BENCHMARK(BM_HmacDrbg16);
BENCHMARK(BM_MbedtlsHmacDrbg16);
QTM_BENCH_RATIO("BM_RandomStream/16", "BM_Getrandom/16");
QTM_BENCH_RATIO("BM_RandomStream/1024", "BM_Getrandom/1024");
// The DRBG has two yardsticks: the kernel at the same request size, and another implementation of
// the same algorithm.
QTM_BENCH_RATIO("BM_HmacDrbg16", "BM_Getrandom/16");
QTM_BENCH_RATIO("BM_HmacDrbg16", "BM_MbedtlsHmacDrbg16");
