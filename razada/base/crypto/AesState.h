#pragma once

#include <mbedtls/aes.h>
#include <mbedtls/gcm.h>

#include <cstddef>
#include <cstdint>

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

// The AES key of a keyed GCM context (the first round keys of its
// schedule) into key (32 bytes of room); its length, or 0 for a context
// without a key. Throws when the schedule is not the expansion of that key.
size_t gcmContextKey(const mbedtls_gcm_context& ctx, uint8_t* key);

}  // namespace crypto
