#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace stuntest {

// Builds STUN datagrams byte by byte, independently of the codec, for the
// tests' vectors: attributes are appended with their padding and the header
// length follows the body unless a test sets it.
class Bytes {
 public:
  Bytes(uint16_t type, const char* transactionId = "abcdefghijkl");

  Bytes& attr(uint16_t type, const std::vector<uint8_t>& value, bool pad = true);
  Bytes& text(uint16_t type, const std::string& value) {
    return attr(type, std::vector<uint8_t>(value.begin(), value.end()));
  }
  // MESSAGE-INTEGRITY over what is there, the header length covering it
  // (HMAC-SHA-1 from OpenSSL).
  Bytes& integrity(const std::string& key);
  // FINGERPRINT (CRC-32 XOR 0x5354554E) over what is there.
  Bytes& fingerprint();
  Bytes& length(uint16_t headerLength);
  Bytes& raw(std::initializer_list<uint8_t> bytes);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void fixLength();

  std::vector<uint8_t> bytes_;
  bool fixedLength_ = false;
};

// A copy of the bytes in a heap block of exactly their size (malloc aligns it), so
// that the address sanitizer sees any read past the end.
class Datagram {
 public:
  explicit Datagram(const std::vector<uint8_t>& bytes);
  ~Datagram();
  Datagram(const Datagram&) = delete;
  Datagram& operator=(const Datagram&) = delete;
  const uint8_t* data() const { return data_; }
  int32_t size() const { return size_; }

 private:
  uint8_t* data_;
  int32_t size_;
};

}  // namespace stuntest
