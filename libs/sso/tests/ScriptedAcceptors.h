#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/SSessionWithPerms.h"
#include "sso/Acceptor.h"

namespace ssotest {

// Tokens name what the acceptor does: "done" completes for alice, "more"
// answers "reply", "bad" is a GSS failure (retry), "deny" refuses the
// account, "huge" answers a token the wire cannot carry, "nobody" yields a
// session without permissions.
struct ScriptedAcceptor : sso::Acceptor {
  std::optional<plat::String> servicePrincipalName() override {
    return plat::String("host/qtm.test@QTM.TEST");
  }
  std::unique_ptr<qvauth::SSession> accept(size_t length, const uint8_t* token,
                                           plat::MBuf& out) override {
    const std::string t(reinterpret_cast<const char*>(token), length);
    if (t == "bad") throw plat::Exception("accept_sec_context: Invalid token");
    if (t == "deny") throw qvauth::AuthDenied("account refused");
    if (t == "huge") {
      out.assign(0, nullptr, 65535);
      return nullptr;
    }
    if (t == "more") {
      out.assign(5, reinterpret_cast<const uint8_t*>("reply"));
      return nullptr;
    }
    if (t == "nobody")
      return std::make_unique<qvauth::SSessionWithPerms>("alice", "SingleSignOn",
                                                         qvauth::Permissions());
    if (t == "done")
      return std::make_unique<qvauth::SSessionWithPerms>("alice", "SingleSignOn",
                                                         qvauth::Permissions("d"));
    throw plat::Exception("unexpected token");
  }
};

struct ScriptedAcceptors : sso::AcceptorFactory {
  std::vector<plat::String> packages() override { return {plat::String("Kerberos")}; }
  std::unique_ptr<sso::Acceptor> createAcceptor(const qvauth::SConn*, const char* p) override {
    if (std::string(p) != "Kerberos") throw plat::ExceptionFmt("Unknown package \"%s\"", p);
    return std::make_unique<ScriptedAcceptor>();
  }
};

}  // namespace ssotest
