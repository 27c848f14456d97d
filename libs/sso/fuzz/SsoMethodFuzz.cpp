// The viewer's method 4 reading a server's package choices and tokens from
// any bytes: the first byte chooses where the input is cut in two
// deliveries, and the initiator is a stand-in (FuzzInitiators.h); nothing
// from outside may crash the method.
#include <cstddef>
#include <cstdint>

#include "FuzzInitiators.h"
#include "TwoPartStream.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "sso/CAuthSSO.h"

namespace {

struct Conn : qvauth::CConn {
  rdr::InStream& getInStream() override { return *in; }
  rdr::OutStream& startMsg(int) override { return out; }
  void endMsg(bool) override {}
  void authDone(bool) override { done = true; }
  void error(const plat::Exception& e) override { throw e; }
  const plat::MBuf& sessionId() override { return sid; }
  rdr::InStream* in = nullptr;
  rdr::MemOutStream out;
  plat::MBuf sid;
  bool done = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0] * (size / 256 + 1);
  qtmfuzz::TwoPartStream in(data + 1, size - 1, cut);
  Conn conn;
  conn.in = &in;
  ssofuzz::Initiators initiators;
  sso::CAuthSSO method(conn, &initiators);
  rdr::MemInStream none(nullptr, 0);
  method.start(none);
  try {
    // Each call reads one message; false at the cut, when the second part
    // has arrived for the next call.
    for (int i = 0; i < 64 && !conn.done; i++) {
      if (!method.processMsg()) in.rewind();
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
