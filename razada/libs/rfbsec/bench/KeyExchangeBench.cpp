// Whole RA4 and RA2 key exchanges (both ends in one thread) against the bare
// OpenSSL operations they are made of, on the same RSA-2048 keys.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemIoStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CipherRA4.h"
#include "rfbsec/SecTypeRA2.h"

namespace {

std::vector<uint8_t> bnBytes(EVP_PKEY* pkey, const char* name, size_t width) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(pkey, name, &bn);
  std::vector<uint8_t> out(width);
  BN_bn2binpad(bn, out.data(), static_cast<int>(width));
  BN_clear_free(bn);
  return out;
}

// An RSA-2048 key made by OpenSSL (cheap), in both libraries.
struct RsaPair {
  EVP_PKEY* ossl = nullptr;
  crypto::RsaPrivateKey ours;

  RsaPair() {
    ossl = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    rdr::MemOutStream form;
    form.writeU32(2048);
    for (const char* n : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D}) {
      std::vector<uint8_t> b = bnBytes(ossl, n, 256);
      form.writeBytes(b.data(), 256);
    }
    for (const char* n :
         {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
      std::vector<uint8_t> b = bnBytes(ossl, n, 128);
      form.writeBytes(b.data(), 128);
    }
    rdr::MemInStream in(form.data(), form.length());
    ours.readPrivate(in);
  }
  ~RsaPair() { EVP_PKEY_free(ossl); }
};

RsaPair& rsa(int which) {
  static RsaPair pairs[2];
  return pairs[which];
}

// The keys are made before any timing starts.
void makeKeys() {
  rsa(0);
  rsa(1);
}

// Messages straight onto a pipe.
class Writer : public rfb::MsgWriter {
 public:
  explicit Writer(rfb::Connection* conn) : rfb::MsgWriter(conn, nullptr) {}
  rdr::OutStream& startMsg(int type) override {
    rdr::OutStream& out = *conn_->outStream();
    out.writeU16(static_cast<uint16_t>(type));
    return out;
  }
  void endMsg(bool flush) override {
    if (flush) conn_->outStream()->flush();
  }
};

// One RA4 exchange of the suite with X25519, both ends.
void BM_Ra4Exchange(benchmark::State& state) {
  makeKeys();
  for (auto _ : state) {
    rdr::MemIoStream toClient, toServer;
    rfb::Connection serverConn(nullptr), clientConn(nullptr);
    serverConn.setOutStream(&toClient);
    clientConn.setOutStream(&toServer);
    Writer serverOut(&serverConn), clientOut(&clientConn);
    rfbsec::CipherRA4 server(rfb::cipherSuite::kRA4_128, rfbsec::CipherRA4::kServer,
                             &rsa(0).ours);
    rfbsec::CipherRA4 client(rfb::cipherSuite::kRA4_128, rfbsec::CipherRA4::kClient,
                             &rsa(1).ours);
    server.start(serverOut);
    for (int i = 0; i < 4 && !(server.complete() && client.complete()); i++) {
      if (toClient.hasData()) {
        toClient.readU16();
        client.processMsg(toClient, clientOut);
        toClient.setCheckpoint();
      }
      if (toServer.hasData()) {
        toServer.readU16();
        server.processMsg(toServer, serverOut);
        toServer.setCheckpoint();
      }
    }
    if (!server.complete() || !client.complete()) state.SkipWithError("exchange did not finish");
  }
}

// RSA-OAEP with SHA-256 as the exchanges use it, each call on a fresh context.
std::vector<uint8_t> osslEncrypt(EVP_PKEY* key, const uint8_t* data, size_t len) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256());
  std::vector<uint8_t> out(256);
  size_t outLen = out.size();
  EVP_PKEY_encrypt(ctx, out.data(), &outLen, data, len);
  EVP_PKEY_CTX_free(ctx);
  return out;
}

bool osslDecrypt(EVP_PKEY* key, const std::vector<uint8_t>& block, uint8_t* out) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_decrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256());
  size_t outLen = 256;
  bool ok = EVP_PKEY_decrypt(ctx, out, &outLen, block.data(), block.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

// A nonce each way under the other's key.
bool osslNonces(benchmark::State& state) {
  uint8_t nonce[32] = {7}, got[256];
  for (int end = 0; end < 2; end++) {
    std::vector<uint8_t> block = osslEncrypt(rsa(1 - end).ossl, nonce, sizeof nonce);
    if (!osslDecrypt(rsa(1 - end).ossl, block, got)) {
      state.SkipWithError("decrypt failed");
      return false;
    }
  }
  return true;
}

// What an RA4 exchange computes: two X25519 key pairs and both agreements,
// and two OAEP nonces.
void BM_OpenSslRa4Operations(benchmark::State& state) {
  makeKeys();
  for (auto _ : state) {
    EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY* b = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    for (EVP_PKEY* own : {a, b}) {
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
      EVP_PKEY_derive_init(ctx);
      EVP_PKEY_derive_set_peer(ctx, own == a ? b : a);
      uint8_t z[32];
      size_t len = sizeof z;
      EVP_PKEY_derive(ctx, z, &len);
      benchmark::DoNotOptimize(z);
      EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    if (!osslNonces(state)) break;
  }
}

// One RA2 exchange with 128-bit session keys, both ends.
void BM_Ra2Exchange(benchmark::State& state) {
  makeKeys();
  for (auto _ : state) {
    rdr::MemIoStream toClient, toServer;
    rfbsec::SecTypeRA2 client(13, rfbsec::SecTypeRA2::kClient, &toClient, &toServer,
                              &rsa(1).ours);
    rfbsec::SecTypeRA2 server(13, rfbsec::SecTypeRA2::kServer, &toServer, &toClient,
                              &rsa(0).ours);
    for (int i = 0; i < 8 && !(client.complete() && server.complete()); i++) {
      for (rfbsec::SecTypeRA2* end : {&server, &client}) {
        try {
          if (!end->complete()) end->step();
        } catch (const rdr::BlockException&) {
        }
      }
    }
    if (!server.complete() || !client.complete()) state.SkipWithError("exchange did not finish");
  }
}

// What an RA2 exchange computes: two OAEP nonces.
void BM_OpenSslRa2Operations(benchmark::State& state) {
  makeKeys();
  for (auto _ : state)
    if (!osslNonces(state)) break;
}

}  // namespace

BENCHMARK(BM_Ra4Exchange);
BENCHMARK(BM_OpenSslRa4Operations);
BENCHMARK(BM_Ra2Exchange);
BENCHMARK(BM_OpenSslRa2Operations);
// Aim: within 1.2x of the bare operations' CPU time, a ratio of 0.83 or more.
QTM_BENCH_RATIO("BM_Ra4Exchange", "BM_OpenSslRa4Operations");
QTM_BENCH_RATIO("BM_Ra2Exchange", "BM_OpenSslRa2Operations");
