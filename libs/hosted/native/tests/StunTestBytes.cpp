/*
 * Assembles a message in one growing vector: a 20-byte header first, then whatever the chained
 * calls append, with the length field at offset 2 rewritten after each append. The integrity and
 * fingerprint steps compute over what is there at that moment, so they go last, integrity before
 * fingerprint. Datagram then copies finished bytes into a block of its own.
 */
#include "StunTestBytes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace stuntest {

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

Bytes::Bytes(uint16_t type, const char* transactionId) {
  bytes_ = {
      static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 0, 0x21, 0x12, 0xA4, 0x42};
  bytes_.insert(bytes_.end(), transactionId, transactionId + 12);
}

void Bytes::fixLength() {
  if (!fixedLength_) put16(bytes_, 2, static_cast<uint32_t>(bytes_.size() - 20));
}

Bytes& Bytes::attr(uint16_t type, const std::vector<uint8_t>& value, bool pad) {
  const size_t at = bytes_.size();
  bytes_.resize(at + 4);
  put16(bytes_, at, type);
  // The field holds the unpadded size: a 5-byte value is written as 5 and then followed by three
  // zero bytes.
  put16(bytes_, at + 2, static_cast<uint32_t>(value.size()));
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  while (pad && bytes_.size() % 4) bytes_.push_back(0);
  fixLength();
  return *this;
}

Bytes& Bytes::integrity(const std::string& key) {
  std::vector<uint8_t> copy = bytes_;
  // The hash must cover a length that already counts the attribute still to be added, 4 bytes of
  // header and 20 of hash, so it runs on a copy with the length raised by 24.
  put16(copy, 2, static_cast<uint32_t>(copy.size() - 20 + 24));
  uint8_t mac[20];
  unsigned macLen = sizeof mac;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), copy.data(), copy.size(), mac,
       &macLen);
  return attr(0x0008, std::vector<uint8_t>(mac, mac + 20));
}

Bytes& Bytes::fingerprint() {
  std::vector<uint8_t> copy = bytes_;
  put16(copy, 2, static_cast<uint32_t>(copy.size() - 20 + 8));
  uint32_t crc =
      static_cast<uint32_t>(crc32(0, copy.data(), static_cast<uInt>(copy.size()))) ^ 0x5354554E;
  return attr(0x8028, {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                       static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
}

Bytes& Bytes::length(uint16_t headerLength) {
  fixedLength_ = true;
  put16(bytes_, 2, headerLength);
  return *this;
}

Bytes& Bytes::raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes);
  fixLength();
  return *this;
}

// An empty input still allocates one byte, so data() does not depend on what malloc(0) returns.
Datagram::Datagram(const std::vector<uint8_t>& bytes)
    : data_(static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()))),
      size_(static_cast<int32_t>(bytes.size())) {
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

Datagram::~Datagram() { std::free(data_); }

}  // namespace stuntest
