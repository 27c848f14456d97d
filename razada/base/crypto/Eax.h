#pragma once

#include <mbedtls/aes.h>

#include <cstddef>
#include <cstdint>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace crypto {

// The EAX mode (CTR encryption with OMAC over nonce, header and ciphertext)
// over the AES block function, fed incrementally so that a message can be
// processed as its parts arrive and its running state saved. The OMAC blocks
// are kept "lazy": a full block waits unencrypted until the next byte comes,
// so the last block can still get its final mask.
struct EaxContext {
  uint8_t counter[16];    // CTR counter, starting at N
  uint8_t keystream[16];  // current CTR output
  uint8_t header[16];     // OMAC state of the header (tweak 1)
  uint8_t cipher[16];     // OMAC state of the ciphertext (tweak 2)
  uint8_t n[16];          // OMAC of the nonce (tweak 0)
  uint8_t b[16];          // 2L
  uint8_t p[16];          // 4L
  mbedtls_aes_context aes;
  uint64_t headerPos;
  uint64_t keystreamPos;
  uint64_t cipherPos;

  EaxContext();
  ~EaxContext();
  EaxContext(const EaxContext&) = delete;
  EaxContext& operator=(const EaxContext&) = delete;
};

// Zeroes the context and sets a 128-, 192- or 256-bit key.
void eaxSetKey(const uint8_t* key, size_t keyLen, EaxContext& ctx);
void eaxStartMessage(const uint8_t* nonce, size_t nonceLen, EaxContext& ctx);
void eaxAuthHeader(const uint8_t* bytes, size_t len, EaxContext& ctx);
// In place.
void eaxEncrypt(uint8_t* bytes, size_t len, EaxContext& ctx);
void eaxDecrypt(uint8_t* bytes, size_t len, EaxContext& ctx);
// The first len (at most 16) bytes of N ^ OMAC(header) ^ OMAC(ciphertext);
// the running state is left as it was.
void eaxComputeTag(uint8_t* tag, size_t len, const EaxContext& ctx);

// The running state: the seven blocks raw, the AES schedule, the positions.
void writeEaxContext(rdr::OutStream& out, const EaxContext& ctx);
void readEaxContext(rdr::InStream& in, EaxContext& ctx);

}  // namespace crypto
