#pragma once

#include <mbedtls/bignum.h>

#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"

namespace rdr {
class ByteReader;
class InStream;
class OutStream;
}  // namespace rdr

namespace crypto {

// What runs on mbedtls and what on OpenSSL, and why: see crypto/OpenSsl.h.

// A big integer that does not fit its wire field, or field bytes that do not
// make a usable value.
class BigNumOverflow : public plat::Exception {
 public:
  explicit BigNumOverflow(const char* text);
  ~BigNumOverflow() override;
};

// A failed mbedtls call: the operation, then ": " and the library's text for
// the code. The code stays readable for callers that tell errors apart.
class MbedTlsException : public plat::Exception {
 public:
  MbedTlsException(const char* text, int code);
  // The marker only selects the printf form; callers pass 1. The code is 0.
  MbedTlsException(int marker, const char* fmt, ...) PLAT_PRINTF(3, 4);
  ~MbedTlsException() override;

  int code() const { return code_; }

 private:
  int code_ = 0;
};

// Throws MbedTlsException(text, code) when code is not 0.
inline void checkMbedTls(int code, const char* text) {
  if (code != 0) [[unlikely]]
    throw MbedTlsException(text, code);
}

// Big integers on the wire: unsigned big-endian magnitudes, either in exactly
// n bytes (F) or after a 16-bit byte count (V). A zero value marks a field
// not read yet, so zero cannot travel in these forms. The reads resume where
// they stopped when the stream ran dry (false until the value is complete);
// reader keeps the progress between calls.
bool bigNumReadF(rdr::InStream& in, mbedtls_mpi& value, int32_t width, rdr::ByteReader& reader);
bool bigNumReadV(rdr::InStream& in, mbedtls_mpi& value, rdr::ByteReader& reader, int32_t maxWidth);
void bigNumWriteF(rdr::OutStream& out, const mbedtls_mpi& value, int32_t width);
void bigNumWriteV(rdr::OutStream& out, const mbedtls_mpi& value, int32_t maxWidth,
                  int32_t minWidth);

// The random-byte callback handed to mbedtls. context may be an
// rdr::InStream whose bytes go first; the rest come from RandomStream.
int mbedtlsRandom(void* context, unsigned char* out, size_t length);

}  // namespace crypto
