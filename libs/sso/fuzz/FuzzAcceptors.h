#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/SSessionWithPerms.h"
#include "sso/Acceptor.h"

namespace ssofuzz {

// A stand-in for the Kerberos acceptor whose answer the token's first byte
// picks: an output token (the token itself), a session, a refusal, a
// failure, a session without access. A token the reader hands over out of
// its bounds traps.
struct Acceptor : sso::Acceptor {
  std::optional<plat::String> servicePrincipalName() override { return std::nullopt; }
  std::unique_ptr<qvauth::SSession> accept(size_t length, const uint8_t* token,
                                           plat::MBuf& out) override {
    if (length > 65534) __builtin_trap();
    if (length == 0) throw plat::Exception("empty token");
    switch (token[0] % 5) {
      case 0:
        out.assign(static_cast<int32_t>(length), token);
        return nullptr;
      case 1:
        return std::make_unique<qvauth::SSessionWithPerms>("alice", "SingleSignOn",
                                                           qvauth::Permissions("d"));
      case 2:
        throw qvauth::AuthDenied("refused");
      case 3:
        throw plat::Exception("failed");
      default:
        return std::make_unique<qvauth::SSessionWithPerms>("alice", "SingleSignOn",
                                                           qvauth::Permissions());
    }
  }
};

struct Acceptors : sso::AcceptorFactory {
  std::vector<plat::String> packages() override { return {plat::String("Kerberos")}; }
  std::unique_ptr<sso::Acceptor> createAcceptor(const qvauth::SConn*, const char* p) override {
    if (std::string(p) != "Kerberos") throw plat::Exception("Unknown package");
    return std::make_unique<Acceptor>();
  }
};

}  // namespace ssofuzz
