#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "sso/Initiator.h"

namespace ssofuzz {

// A stand-in for the Kerberos initiator: the first token is fixed, each
// token is answered with its first bytes, and a token starting with 0xEE
// (or a package starting with 'X') fails, so both the token and the retry
// paths run. A token the reader hands over out of its bounds traps.
struct Initiator : sso::Initiator {
  void start(const char*, plat::MBuf& out) override {
    const uint8_t t[] = {0x60, 0x01};
    out.assign(sizeof t, t);
  }
  void step(int32_t length, const uint8_t* token, plat::MBuf& out) override {
    if (length < 1 || length > 65534 || !token) __builtin_trap();
    if (token[0] == 0xEE) throw plat::Exception("refused");
    out.assign(length < 4 ? length : 4, token);
  }
};

struct Initiators : sso::InitiatorFactory {
  std::vector<plat::String> packages() override {
    std::vector<plat::String> names;
    names.emplace_back("Kerberos");
    return names;
  }
  std::unique_ptr<sso::Initiator> create(const char* package) override {
    if (package[0] == 'X') throw plat::Exception("Unknown package");
    return std::make_unique<Initiator>();
  }
};

}  // namespace ssofuzz
