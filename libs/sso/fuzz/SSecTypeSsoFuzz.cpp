// The server's single-sign-on part of the SSO types reading a viewer's
// messages from any bytes, as they would arrive under the RA2 session
// streams (version byte, package count and names, u16 tokens with 0xFFFF
// and 0, the user name and password): the first byte chooses where the
// input is cut in two deliveries. The acceptor is the stand-in of
// FuzzAcceptors.h and the verifier knows one pair; nothing from outside may
// crash the exchange.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzAcceptors.h"
#include "TwoPartStream.h"
#include "plat/Exception.h"
#include "qvauth/SAuthUserPasswd.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/Exceptions.h"
#include "rdr/MemOutStream.h"
#include "rfb/SConnection.h"
#include "sso/SSecTypeSSO.h"

namespace {

struct Verifier : qvauth::UserPasswdVerifier {
  const char* name() const override { return "SystemAuth"; }
  bool needsUserName(const qvauth::SConn&) override { return true; }
  bool needsPassword(const qvauth::SConn&) override { return true; }
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn&, const char* user,
                                           const char* password) override {
    if (std::strcmp(user, "alice") || std::strcmp(password, "secret")) return nullptr;
    return std::make_unique<qvauth::SSessionWithPerms>("alice", "SystemAuth",
                                                       qvauth::Permissions("d"));
  }
};

struct SConn : qvauth::SConn {
  const std::vector<plat::String>& verifierNames() const override { return names; }
  const plat::StringSet& ioProperties() const override { return plat::emptyStringSet(); }
  std::vector<plat::String> names;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0] * (size / 256 + 1);
  qtmfuzz::TwoPartStream in(data + 1, size - 1, cut);
  rdr::MemOutStream out;
  rfb::SConnCallback* none = nullptr;
  rfb::SConnection conn(none);
  SConn authConn;
  ssofuzz::Acceptors acceptors;
  Verifier verifier;
  sso::SsoServerExchange exchange(conn, authConn, acceptors, &verifier);
  exchange.begin(&in, &out);
  try {
    for (int i = 0; i < 2048 && !exchange.done(); i++) {
      try {
        exchange.step();
      } catch (const rdr::BlockException&) {
      }
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
