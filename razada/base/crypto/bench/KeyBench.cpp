// Public-key operations against OpenSSL's libcrypto on the same keys.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BenchRatio.h"
#include "crypto/EcKey.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/ConfigParameter.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

const uint8_t kMessage[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Returns a key number as big-endian bytes, padded in front with zeros to width, because the forms
// built below have fixed-size fields. An exponent of 65537 at width 256 becomes 253 zeros followed
// by 1, 0, 1.
std::vector<uint8_t> bnBytes(EVP_PKEY* pkey, const char* name, size_t width) {
  BIGNUM* bn = nullptr;
  // With bn null on entry, the call allocates the number and the caller must free it.
  EVP_PKEY_get_bn_param(pkey, name, &bn);
  std::vector<uint8_t> out(width);
  BN_bn2binpad(bn, out.data(), static_cast<int>(width));
  // Wipes the number as it frees it, since some of the values fetched here are private.
  BN_clear_free(bn);
  return out;
}

// One RSA-2048 key made by OpenSSL (cheap), in both libraries.
struct RsaPair {
  EVP_PKEY* ossl = nullptr;
  crypto::RsaPrivateKey ours;

  RsaPair() {
    // The arguments after the key type are variadic, so the bit count must be passed as a size_t.
    // A plain int would not be converted.
    ossl = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    rdr::MemOutStream form;
    // The form is the modulus size in bits, three fields of 256 bytes and five of 128: 4 + 768 +
    // 640 = 1412 bytes. The order of both lists is the order in which readPrivate takes the
    // fields.
    form.writeU32(2048);
    for (const char* n : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D}) {
      std::vector<uint8_t> b = bnBytes(ossl, n, 256);
      form.writeBytes(b.data(), 256);
    }
    // The primes have half the modulus's bits, 1024, so they and the values reduced by them fit in
    // 128 bytes.
    for (const char* n :
         {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
      std::vector<uint8_t> b = bnBytes(ossl, n, 128);
      form.writeBytes(b.data(), 128);
    }
    rdr::MemInStream in(form.data(), form.length());
    ours.readPrivate(in);
    ours.check();
  }
};

// The key is made on the first call and shared from then on. The RSA benchmarks call this before
// their loops, so generation is not timed, and a run without them makes no key.
RsaPair& rsa() {
  static RsaPair pair;
  return pair;
}

// One P-256 key made by OpenSSL, in both libraries.
struct EcPair {
  EVP_PKEY* ossl = nullptr;
  crypto::EcKey ours = crypto::EcKey::create(crypto::kCurveP256);

  EcPair() {
    ossl = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    // The fixed width keeps leading zeros, so a scalar that happens to be short still fills its 32
    // bytes.
    std::vector<uint8_t> d = bnBytes(ossl, OSSL_PKEY_PARAM_PRIV_KEY, 32);
    rdr::MemOutStream form;
    // A 2-byte length and the private scalar are the whole form; the public point is not handed
    // over.
    form.writeU16(32);
    form.writeBytes(d.data(), 32);
    rdr::MemInStream in(form.data(), form.length());
    ours.readPrivateKey(in);
  }
};

EcPair& ec() {
  static EcPair pair;
  return pair;
}

// Signs kMessage with SHA-256, for RSA and EC keys alike. The context is made and freed per call,
// so its cost is part of the OpenSSL figure.
std::vector<uint8_t> osslSign(EVP_PKEY* key) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  size_t len = 0;
  // With no output buffer, the call gives the largest size a signature can have. The second call
  // stores the real size in len.
  EVP_DigestSign(ctx, nullptr, &len, kMessage, sizeof kMessage);
  std::vector<uint8_t> sig(len);
  EVP_DigestSign(ctx, sig.data(), &len, kMessage, sizeof kMessage);
  // An ECDSA signature is DER-encoded and may be shorter than the maximum, so the unused tail is
  // cut off. An RSA-2048 signature keeps its 256 bytes.
  sig.resize(len);
  EVP_MD_CTX_free(ctx);
  return sig;
}

bool osslVerify(EVP_PKEY* key, const std::vector<uint8_t>& sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  // Only 1 means a good signature. A mismatch gives 0 and other failures may give a negative
  // value, so testing for non-zero would accept errors.
  bool ok = EVP_DigestVerify(ctx, sig.data(), sig.size(), kMessage, sizeof kMessage) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

void BM_RsaSign2048(benchmark::State& state) {
  RsaPair& k = rsa();
  rdr::MemOutStream out;
  for (auto _ : state) {
    // Empties the stream so that signatures do not pile up in memory from one iteration to the
    // next.
    out.clear();
    k.ours.signPkcs1v15(out, sizeof kMessage, kMessage, 256);
  }
}

void BM_OpenSslRsaSign2048(benchmark::State& state) {
  RsaPair& k = rsa();
  for (auto _ : state) benchmark::DoNotOptimize(osslSign(k.ossl));
}

void BM_RsaVerify2048(benchmark::State& state) {
  RsaPair& k = rsa();
  rdr::MemOutStream out;
  k.ours.signPkcs1v15(out, sizeof kMessage, kMessage, 256);
  // The first 256 is the signature's length in bytes, 2048 / 8. Adding 2 skips the two bytes that
  // signPkcs1v15 writes before the signature.
  for (auto _ : state) k.ours.verifyPkcs1v15(256, out.data() + 2, sizeof kMessage, kMessage, 256);
}

void BM_OpenSslRsaVerify2048(benchmark::State& state) {
  RsaPair& k = rsa();
  std::vector<uint8_t> sig = osslSign(k.ossl);
  for (auto _ : state)
    if (!osslVerify(k.ossl, sig)) state.SkipWithError("verify failed");
}

void BM_EcdsaSignP256(benchmark::State& state) {
  EcPair& k = ec();
  rdr::MemOutStream out;
  for (auto _ : state) {
    out.clear();
    k.ours.sign(out, sizeof kMessage, kMessage, 256);
  }
}

void BM_OpenSslEcdsaSignP256(benchmark::State& state) {
  EcPair& k = ec();
  for (auto _ : state) benchmark::DoNotOptimize(osslSign(k.ossl));
}

void BM_EcdsaVerifyP256(benchmark::State& state) {
  EcPair& k = ec();
  rdr::MemOutStream out;
  k.ours.sign(out, sizeof kMessage, kMessage, 256);
  for (auto _ : state) {
    // Verification reads the signature from a stream and uses it up, so each iteration starts a
    // new reader on the same bytes.
    rdr::MemInStream in(out.data(), out.length());
    k.ours.verify(in, sizeof kMessage, kMessage, 256);
  }
}

void BM_OpenSslEcdsaVerifyP256(benchmark::State& state) {
  EcPair& k = ec();
  std::vector<uint8_t> sig = osslSign(k.ossl);
  for (auto _ : state)
    if (!osslVerify(k.ossl, sig)) state.SkipWithError("verify failed");
}

// X25519 between two fixed key pairs.
void BM_X25519(benchmark::State& state) {
  crypto::EcKey a = crypto::EcKey::create(crypto::kCurve25519);
  crypto::EcKey b = crypto::EcKey::create(crypto::kCurve25519);
  a.generate();
  b.generate();
  plat::MBuf secret;
  // The secret buffer is shared by the iterations, and both key pairs are generated before timing
  // starts.
  for (auto _ : state) a.agree(b, secret);
}

void BM_OpenSslX25519(benchmark::State& state) {
  EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  EVP_PKEY* b = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(a, nullptr);
  EVP_PKEY_derive_init(ctx);
  // The context must be initialised for derivation before it is given the peer. Both steps are
  // done once, so the loop times the derivation alone.
  EVP_PKEY_derive_set_peer(ctx, b);
  uint8_t out[32];
  for (auto _ : state) {
    // The length is the buffer's size on entry and the secret's size on return, so it is set again
    // before each call.
    size_t len = sizeof out;
    EVP_PKEY_derive(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(a);
  EVP_PKEY_free(b);
}

// RSA-2048 generation in slices from the loop's timers; reports the longest
// turn of the loop. Only on request (QTM_BENCH_KEYGEN=1): a key per
// iteration is too slow for the routine single pass.
struct KeyDone : crypto::RsaPrivateKeyReady {
  void privateKeyReady(crypto::RsaPrivateKey&) override { done = true; }
  bool done = false;
};

void BM_RsaKeyGen2048Slices(benchmark::State& state) {
  // Set before generate is called, so that the key gets a 2048-bit modulus.
  crypto::rsaModulusBits.setInt(2048, 1000);
  plat::TimerManager timers(true);
  double longest = 0, slices = 0, keys = 0;
  for (auto _ : state) {
    crypto::RsaPrivateKey key;
    KeyDone ready;
    key.generate(&ready, true);
    // Generation moves on inside processTimers, so this loop stands in for an application's event
    // loop and times its turns one by one.
    while (!ready.done) {
      const int64_t start = plat::monotonicNow();
      timers.processTimers();
      // Converted to double before dividing, so that a slice shorter than a millisecond does not
      // come out as 0.
      const double ms = static_cast<double>(plat::monotonicNow() - start) / plat::kTicksPerMs;
      if (ms > longest) longest = ms;
      ++slices;
    }
    ++keys;
  }
  // The maximum over all keys of the run, while the next counter is an average per key: 300 slices
  // for 10 keys gives 30.
  state.counters["longest_slice_ms"] = longest;
  state.counters["slices_per_key"] = slices / keys;
}

// The variable exists to run this lambda during static initialisation, so the benchmark is
// registered before main starts. An unset variable gives null and registers nothing; just the
// first character is tested.
const int kKeyGenRegistered = [] {
  const char* on = std::getenv("QTM_BENCH_KEYGEN");
  if (on && on[0] == '1')
    benchmark::RegisterBenchmark("BM_RsaKeyGen2048Slices", BM_RsaKeyGen2048Slices)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
  return 0;
}();

}  // namespace

BENCHMARK(BM_RsaSign2048);
BENCHMARK(BM_OpenSslRsaSign2048);
BENCHMARK(BM_RsaVerify2048);
BENCHMARK(BM_OpenSslRsaVerify2048);
BENCHMARK(BM_EcdsaSignP256);
BENCHMARK(BM_OpenSslEcdsaSignP256);
BENCHMARK(BM_EcdsaVerifyP256);
BENCHMARK(BM_OpenSslEcdsaVerifyP256);
BENCHMARK(BM_X25519);
BENCHMARK(BM_OpenSslX25519);
QTM_BENCH_RATIO("BM_RsaSign2048", "BM_OpenSslRsaSign2048");
QTM_BENCH_RATIO("BM_RsaVerify2048", "BM_OpenSslRsaVerify2048");
QTM_BENCH_RATIO("BM_EcdsaSignP256", "BM_OpenSslEcdsaSignP256");
QTM_BENCH_RATIO("BM_EcdsaVerifyP256", "BM_OpenSslEcdsaVerifyP256");
QTM_BENCH_RATIO("BM_X25519", "BM_OpenSslX25519");
