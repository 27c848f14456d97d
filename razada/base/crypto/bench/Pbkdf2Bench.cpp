/*
 * Measures PBKDF2 with HMAC-SHA-512 in two ways. The fixed-round pair derives a key from the same
 * password, salt and round count through crypto::pbkdf2Sha and through OpenSSL, and the two are
 * compared as a ratio. The calibration benchmark instead lets pbkdf2ShaTimed choose the rounds and
 * reports their average, first undisturbed and then with a spinning thread pinned to the same
 * core.
 */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "BenchRatio.h"
#include "crypto/Kdf.h"

namespace {

// Counted as the items of one iteration, so the reported rate is rounds per second.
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
  // 64 bytes is exactly one SHA-512 output, so PBKDF2 computes a single block and the rounds are
  // run once.
  uint8_t out[64];
  for (auto _ : state) {
    // Subtracting 1 leaves out the string's terminating zero, which would otherwise count as part
    // of the password.
    PKCS5_PBKDF2_HMAC(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, kRounds, EVP_sha512(),
                      sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
}

// The master password's calibration, idle and with a busy thread on the
// same core: the rounds it picks should not drop when the core is shared.
void BM_Pbkdf2Calibration(benchmark::State& state) {
  const bool shared = state.range(0) != 0;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  cpu_set_t before;
  // Saved before any pinning, so that the thread's own mask can be put back at the end and later
  // benchmarks are not held to one core.
  sched_getaffinity(0, sizeof before, &before);
  if (shared) sched_setaffinity(0, sizeof one, &one);
  std::atomic<bool> stop{false};
  std::thread busy;
  if (shared)
    busy = std::thread([&] {
      pthread_setaffinity_np(pthread_self(), sizeof one, &one);
      // Relaxed order is enough, because the flag guards no other data and join does the
      // synchronising.
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  uint64_t rounds = 0;
  for (auto _ : state) {
    crypto::Pbkdf2Key key = crypto::pbkdf2ShaTimed(kPassword, 32, 16, 100, 512, 0);
    rounds += key.iterations;
  }
  // Must come before the join, or the spinning thread would not end. Without sharing no thread was
  // started, so it is not joinable.
  stop = true;
  if (busy.joinable()) busy.join();
  sched_setaffinity(0, sizeof before, &before);
  state.counters["rounds"] =
      benchmark::Counter(static_cast<double>(rounds) / static_cast<double>(state.iterations()));
}

}  // namespace

// Uses wall-clock time, because CPU time would leave out the periods in which the other thread
// holds the core.
BENCHMARK(BM_Pbkdf2Calibration)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pbkdf2Sha512);
BENCHMARK(BM_OpenSslPbkdf2Sha512);
QTM_BENCH_RATIO("BM_Pbkdf2Sha512", "BM_OpenSslPbkdf2Sha512");
