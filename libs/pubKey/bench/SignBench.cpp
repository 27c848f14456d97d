// The signature a key store makes for method 3: the data to sign and one
// RSA-2048 PSS or P-256 ECDSA signature through the project's crypto,
// against the bare OpenSSL operations on the same keys and data.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "crypto/EcKey.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/MBuf.h"
#include "pubKey/CAuthPubkey.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

struct Keys {
  crypto::RsaPrivateKey rsa;
  crypto::EcKey ec;
  EVP_PKEY* osslRsa = nullptr;
  EVP_PKEY* osslEc = nullptr;
  plat::MBuf sid;

  Keys() {
    while (!rsa.generateStep(2048, INT64_MAX)) {
    }
    ec = crypto::EcKey::create(crypto::kCurveP256);
    ec.generate();
    std::vector<uint8_t> s(32, 0x5a);
    sid.assign(32, s.data());
    // The same RSA key in OpenSSL, from the private wire form: N, E, D,
    // then P, Q, DP, DQ, QP.
    rdr::MemOutStream priv;
    rsa.writePrivate(priv);
    rdr::MemInStream in(priv.data(), priv.length());
    const uint32_t bits = in.readU32();
    const int32_t len = int32_t((bits + 7) / 8), half = rsa.halfLength();
    auto bn = [&in](int32_t n) {
      std::vector<uint8_t> b(static_cast<size_t>(n));
      in.copyBytes(b.data(), n);
      return BN_bin2bn(b.data(), n, nullptr);
    };
    BIGNUM* parts[8] = {bn(len),  bn(len),  bn(len),  bn(half),
                        bn(half), bn(half), bn(half), bn(half)};
    const char* names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                            OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                            OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                            OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    for (int i = 0; i < 8; i++) OSSL_PARAM_BLD_push_BN(bld, names[i], parts[i]);
    osslRsa = fromData("RSA", bld);
    for (BIGNUM* b : parts) BN_clear_free(b);
    // The same P-256 key: the private value and the point.
    rdr::MemOutStream ecPriv, point;
    ec.writePrivateKey(ecPriv);
    ec.writePublicPoint(point);
    rdr::MemInStream ein(ecPriv.data(), ecPriv.length());
    const uint16_t dlen = ein.readU16();
    std::vector<uint8_t> db(dlen);
    ein.copyBytes(db.data(), dlen);
    BIGNUM* d = BN_bin2bn(db.data(), dlen, nullptr);
    bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                     size_t(point.length()));
    osslEc = fromData("EC", bld);
    BN_clear_free(d);
  }
  static EVP_PKEY* fromData(const char* kind, OSSL_PARAM_BLD* bld) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, kind, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return key;
  }
};

Keys& keys() {
  static Keys k;
  return k;
}

void osslSign(EVP_PKEY* key, bool pss, const plat::MBuf& data, benchmark::State& state) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key);
  if (pss) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
  }
  uint8_t sig[512];
  size_t n = sizeof sig;
  if (EVP_DigestSign(ctx, sig, &n, data.data(), size_t(data.size())) != 1)
    state.SkipWithError("OpenSSL did not sign");
  benchmark::DoNotOptimize(sig);
  EVP_MD_CTX_free(ctx);
}

// The method's data for each signature, then the signature.
template <typename Sign>
void projectSigns(benchmark::State& state, Sign sign) {
  // Made before the timing starts.
  const plat::MBuf& sid = keys().sid;
  for (auto _ : state) {
    plat::MBuf data;
    pubKey::makeSignedData(sid, "jdoe@example.org", data);
    rdr::MemOutStream out;
    sign(out, data);
    benchmark::DoNotOptimize(out.data());
  }
}

void opensslSigns(benchmark::State& state, EVP_PKEY* key, bool pss) {
  plat::MBuf data;
  pubKey::makeSignedData(keys().sid, "jdoe@example.org", data);
  for (auto _ : state) osslSign(key, pss, data, state);
}

void BM_SignRsaPss(benchmark::State& state) {
  projectSigns(state, [](rdr::OutStream& out, const plat::MBuf& data) {
    keys().rsa.signPss(out, size_t(data.size()), data.data(), 256);
  });
}
BENCHMARK(BM_SignRsaPss);

void BM_OpenSslRsaPss(benchmark::State& state) { opensslSigns(state, keys().osslRsa, true); }
BENCHMARK(BM_OpenSslRsaPss);
QTM_BENCH_RATIO("BM_SignRsaPss", "BM_OpenSslRsaPss");

void BM_SignP256(benchmark::State& state) {
  projectSigns(state, [](rdr::OutStream& out, const plat::MBuf& data) {
    keys().ec.sign(out, size_t(data.size()), data.data(), 256);
  });
}
BENCHMARK(BM_SignP256);

void BM_OpenSslP256(benchmark::State& state) { opensslSigns(state, keys().osslEc, false); }
BENCHMARK(BM_OpenSslP256);
QTM_BENCH_RATIO("BM_SignP256", "BM_OpenSslP256");

}  // namespace
