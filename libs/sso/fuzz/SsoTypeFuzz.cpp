// The single-sign-on part of the security types reading a server's
// messages from any bytes, as they would arrive under the RA2 session
// streams: the first byte chooses where the input is cut in two
// deliveries. The initiator is a stand-in that answers tokens with a few
// bytes and fails on a token starting with 0xEE; the prompt answers at
// once. Nothing from outside may crash the exchange.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "TwoPartStream.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/MemOutStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnCallback.h"
#include "sso/CSecTypeSSO.h"

namespace {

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
  Initiators initiators;
  Prompt prompt;
  sso::SsoTypeExchange exchange(conn, &initiators, &prompt);
  exchange.begin(&in, &out);
  try {
    for (int i = 0; i < 64 && !exchange.done(); i++) exchange.step();
  } catch (const plat::Exception&) {
  }
  return 0;
}
