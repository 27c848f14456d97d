#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace qtmbench {

// An RSA-2048 key made by OpenSSL (cheap, where our own generation takes
// seconds in a sanitized build), in both libraries.
struct RsaPair {
  EVP_PKEY* ossl = nullptr;
  crypto::RsaPrivateKey ours;

  RsaPair() {
    ossl = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    rdr::MemOutStream form;
    form.writeU32(2048);
    for (const char* n : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D})
      writeBn(form, n, 256);
    for (const char* n :
         {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
      writeBn(form, n, 128);
    rdr::MemInStream in(form.data(), form.length());
    ours.readPrivate(in);
  }
  ~RsaPair() { EVP_PKEY_free(ossl); }
  RsaPair(const RsaPair&) = delete;
  RsaPair& operator=(const RsaPair&) = delete;

 private:
  void writeBn(rdr::MemOutStream& form, const char* name, size_t width) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(ossl, name, &bn);
    std::vector<uint8_t> out(width);
    BN_bn2binpad(bn, out.data(), static_cast<int>(width));
    BN_clear_free(bn);
    form.writeBytes(out.data(), static_cast<int32_t>(width));
  }
};

// Two keys per program, made before any timing starts.
inline RsaPair& rsaPair(int which) {
  static RsaPair pairs[2];
  return pairs[which];
}

}  // namespace qtmbench
