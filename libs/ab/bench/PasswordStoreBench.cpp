// Saved passwords under a master key: 1,000 entries sealed and opened
// again, against as many bare X25519 agreements in OpenSSL in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "ab/PasswordStoreLocal.h"
#include "crypto/EcKey.h"

namespace {

constexpr int kEntries = 1000;

// The master key pair of a store that is unlocked.
struct MasterKeys {
  crypto::EcKey privateKey = crypto::EcKey::create(crypto::kCurve25519);
  crypto::EcKey publicKey = crypto::EcKey::create(crypto::kCurve25519);
  std::vector<std::string> names;
  MasterKeys() {
    uint8_t seed[32];
    for (int i = 0; i < 32; i++) seed[i] = static_cast<uint8_t>(7 * i + 1);
    privateKey.setFromNcwSeed(seed, sizeof seed, false);
    publicKey.setPublic(privateKey);
    for (int i = 0; i < kEntries; i++)
      names.push_back("0b2f9a4e-4c1d-4e3b-9a52-" + std::to_string(100000000000 + i));
  }
};

// A thousand entries sealed to the master key and opened again: an
// ephemeral key pair and two X25519 agreements each, with HKDF and AES-GCM.
void BM_SealOpenEntries(benchmark::State& state) {
  MasterKeys k;
  for (auto _ : state) {
    for (int i = 0; i < kEntries; i++) {
      const char* name = k.names[static_cast<size_t>(i)].c_str();
      plat::String sealed =
          ab::PasswordStoreLocal::sealEntry(k.publicKey, name, "a saved password");
      plat::SecureString opened =
          ab::PasswordStoreLocal::openEntry(k.privateKey, name, sealed.c_str());
      benchmark::DoNotOptimize(opened.c_str());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}

// As many bare X25519 agreements in OpenSSL.
void BM_OpenSslX25519Agreements(benchmark::State& state) {
  EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  EVP_PKEY* b = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(a, nullptr);
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer(ctx, b);
  uint8_t out[32];
  for (auto _ : state) {
    for (int i = 0; i < kEntries; i++) {
      size_t len = sizeof out;
      EVP_PKEY_derive(ctx, out, &len);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(a);
  EVP_PKEY_free(b);
}

}  // namespace

BENCHMARK(BM_SealOpenEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslX25519Agreements)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_SealOpenEntries", "BM_OpenSslX25519Agreements");
