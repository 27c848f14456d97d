#pragma once

#include <mbedtls/aes.h>
#include <mbedtls/gcm.h>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace crypto {

// The running state of an mbedtls 2.x GCM context and of an AES key
// schedule, so that an encrypted stream can continue in another process.
// Integers are big-endian; the library's own fields (tables, blocks, round
// keys) are copied raw in the machine's byte order. Readers refuse states
// that the library could not use safely.
void writeAesContext(rdr::OutStream& out, const mbedtls_aes_context& ctx);
void readAesContext(rdr::InStream& in, mbedtls_aes_context& ctx);
void writeGcmContext(rdr::OutStream& out, const mbedtls_gcm_context& ctx);
void readGcmContext(rdr::InStream& in, mbedtls_gcm_context& ctx);

}  // namespace crypto
