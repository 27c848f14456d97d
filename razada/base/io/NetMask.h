#pragma once

#include <cstdint>

#include "plat/Exception.h"
#include "plat/String.h"

namespace io {

class IpInfo;

// An address with a mask: "a.b.c.d", "addr/prefix" or "addr/mask".
// The empty text matches every address.
class NetMask {
 public:
  class Exception : public plat::Exception {
   public:
    explicit Exception(const char* text);
    ~Exception() override;
  };

  NetMask() = default;
  // Throws NetMask::Exception "Bad IP mask", "Bad IP address/mask" or
  // "Mismatched IP mask".
  explicit NetMask(const char* text);

  bool match(const IpInfo& address) const;
  // Throws the conversion error for text that is not a numeric address.
  bool match(const char* numericAddress) const;
  bool isAny() const;
  bool isHost() const;
  plat::String toString() const;
  int length() const { return length_; }

 private:
  void parseAddress(const char* text, uint8_t* out, int expected);

  uint8_t address_[16] = {};
  uint8_t mask_[16] = {};
  int32_t length_ = 0;
};

}  // namespace io
