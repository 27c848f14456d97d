#pragma once

#include <cstdint>

#include "plat/String.h"

namespace qvauth {

// One authentication method's exchange on one connection, either side.
class Auth {
 public:
  explicit Auth(uint32_t number) : number_(number) {}
  virtual ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  virtual uint32_t number() const { return number_; }
  virtual plat::String name() const;

 private:
  uint32_t number_;
};

}  // namespace qvauth
