#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace sso {

// One side of a security-mechanism token exchange, for one package tried.
// Both steps throw plat::Exception (or a subclass) on failure.
class Initiator {
 public:
  virtual ~Initiator();
  // Prepares the exchange towards the principal (null: the mechanism's
  // default) and produces the first token.
  virtual void start(const char* principal, plat::MBuf& out) = 0;
  // Takes the peer's token and produces the next one, which may be empty.
  virtual void step(int32_t length, const uint8_t* token, plat::MBuf& out) = 0;
};

// The packages this client can use and the initiators for them.
class InitiatorFactory {
 public:
  virtual ~InitiatorFactory();
  // In order of preference.
  virtual std::vector<plat::String> packages() = 0;
  // plat::Exception for a package it does not know.
  virtual std::unique_ptr<Initiator> create(const char* package) = 0;
};

}  // namespace sso
