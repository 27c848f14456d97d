#include "crypto/Dh.h"

#include <mbedtls/bignum.h>

#include <utility>

#include "crypto/MbedTls.h"
#include "plat/Exception.h"

namespace crypto {

namespace {

constexpr int kPrimeRounds = 40;

struct Mpi {
  mbedtls_mpi v;
  Mpi() { mbedtls_mpi_init(&v); }
  ~Mpi() { mbedtls_mpi_free(&v); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
};

// True when prime; false when the library finds it not acceptable.
bool isPrime(const mbedtls_mpi& x) {
  int rc = mbedtls_mpi_is_prime_ext(&x, kPrimeRounds, mbedtlsRandom, nullptr);
  if (rc == MBEDTLS_ERR_MPI_NOT_ACCEPTABLE) return false;
  checkMbedTls(rc, "key generation failed");
  return true;
}

}  // namespace

Dh::Dh() {
  public_.setSecure(true);
  mbedtls_dhm_init(&ctx_);
}

Dh::~Dh() { mbedtls_dhm_free(&ctx_); }

void Dh::reset() {
  mbedtls_dhm_free(&ctx_);
  mbedtls_dhm_init(&ctx_);
  public_.clear();
}

void Dh::generate(uint32_t generator, size_t primeLength, const uint8_t* prime) {
  if (generator != 2 && generator != 23)
    throw plat::Exception(1, "Unsupported DH generator %d", static_cast<int>(generator));
  if (primeLength < 32 || primeLength > 512)
    throw plat::Exception(1, "Unsupported DH key length %d", static_cast<int>(primeLength));
  reset();

  checkMbedTls(mbedtls_mpi_read_binary(&ctx_.P, prime, primeLength), "key generation failed");
  ctx_.len = mbedtls_mpi_size(&ctx_.P);
  checkMbedTls(mbedtls_mpi_lset(&ctx_.G, generator), "key generation failed");

  mbedtls_mpi_uint rest = 0;
  checkMbedTls(mbedtls_mpi_mod_int(&rest, &ctx_.P, 24), "key generation failed");
  if (rest != 11 && rest != 23) throw plat::Exception("Invalid DH parameters");
  if (!isPrime(ctx_.P)) throw plat::Exception("Invalid DH parameters");
  Mpi half;
  checkMbedTls(mbedtls_mpi_sub_int(&half.v, &ctx_.P, 1), "key generation failed");
  checkMbedTls(mbedtls_mpi_shift_r(&half.v, 1), "key generation failed");
  if (!isPrime(half.v)) throw plat::Exception("Invalid DH parameters");

  // The prime's own length: leading zero bytes in the input do not count.
  const size_t len = ctx_.len;
  plat::MBuf pub;
  pub.setSecure(true);
  pub.assign(0, nullptr, static_cast<int32_t>(len));
  checkMbedTls(mbedtls_dhm_make_public(&ctx_, static_cast<int>(len), pub.data(), len, mbedtlsRandom,
                                       nullptr),
               "key generation failed");
  public_ = std::move(pub);
}

void Dh::computeSecret(size_t peerLength, const uint8_t* peerPublic, plat::MBuf& secret) {
  int rc = mbedtls_dhm_read_public(&ctx_, peerPublic, peerLength);
  checkMbedTls(rc, "key derivation failed");
  plat::MBuf out;
  out.setSecure(true);
  const size_t size = ctx_.len;
  out.assign(0, nullptr, static_cast<int32_t>(size));
  size_t olen = 0;
  checkMbedTls(mbedtls_dhm_calc_secret(&ctx_, out.data(), size, &olen, mbedtlsRandom, nullptr),
               "key derivation failed");
  out.resize(static_cast<int32_t>(olen));
  secret = std::move(out);
}

}  // namespace crypto
