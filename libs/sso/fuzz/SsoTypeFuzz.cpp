// The single-sign-on part of the security types reading a server's
// messages from any bytes, as they would arrive under the RA2 session
// streams: the first byte chooses where the input is cut in two
// deliveries. The initiator is a stand-in (FuzzInitiators.h) and the
// prompt answers at once. Nothing from outside may crash the exchange.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzInitiators.h"
#include "TwoPartStream.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/MemOutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnCallback.h"
#include "sso/CSecTypeSSO.h"

namespace {

struct Prompt : qvauth::UserPasswdPrompt {
  void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override { cb->userPasswd("u", "p"); }
  void abandon(qvauth::UserPasswdPromptCallback*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0] * (size / 256 + 1);
  qtmfuzz::TwoPartStream in(data + 1, size - 1, cut);
  rdr::MemOutStream out;
  rfb::CConnCallback callback;
  rfb::CConnection conn(&callback);
  ssofuzz::Initiators initiators;
  Prompt prompt;
  sso::SsoTypeExchange exchange(conn, &initiators, &prompt);
  exchange.begin(&in, &out);
  try {
    for (int i = 0; i < 64 && !exchange.done(); i++) exchange.step();
  } catch (const plat::Exception&) {
  }
  return 0;
}
