#pragma once

#include "rfb/ConnClose.h"

namespace rfb {

// The peer is not the one whose identity the connection was set up with
// (for example a pre-shared digest of its public key that does not match).
class BadIdException : public ConnClose {
 public:
  BadIdException();
  ~BadIdException() override;
};

}  // namespace rfb
