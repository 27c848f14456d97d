// The server's method 4 reading a viewer's packages and tokens from any
// bytes: the first byte chooses where the input is cut in two deliveries,
// and the acceptor is the stand-in of FuzzAcceptors.h; nothing from
// outside may crash the method.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzAcceptors.h"
#include "TwoPartStream.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/MemOutStream.h"
#include "sso/SAuthSSO.h"

namespace {

struct Conn : qvauth::SAuthConn {
  const std::vector<plat::String>& verifierNames() const override { return names; }
  const plat::StringSet& ioProperties() const override { return plat::emptyStringSet(); }
  rdr::InStream& inStream() override { return *in; }
  rdr::OutStream& startMsg() override { return out; }
  void endMsg(bool) override {}
  const plat::MBuf& binding() override { return none; }
  void authenticated(std::unique_ptr<qvauth::SSession>) override { calls++; }
  std::vector<plat::String> names;
  rdr::InStream* in = nullptr;
  rdr::MemOutStream out;
  plat::MBuf none;
  int calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0] * (size / 256 + 1);
  qtmfuzz::TwoPartStream in(data + 1, size - 1, cut);
  Conn conn;
  conn.in = &in;
  ssofuzz::Acceptors acceptors;
  sso::SAuthSSO method(conn, acceptors);
  try {
    for (int i = 0; i < 64 && !method.complete(); i++) method.processMsg(24);
  } catch (const plat::Exception&) {
  }
  // The outcome is told once at most.
  if (conn.calls > 1) __builtin_trap();
  return 0;
}
