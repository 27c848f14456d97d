// The viewer's method 3 reading a server's replies from any bytes: the first
// byte chooses where the input is cut in two deliveries; the method has sent
// its key query, so a KeyList is expected. Reading resumes across the cut,
// every entry is read whole, and anything out of shape is refused.
#include <cstddef>
#include <cstdint>

#include "TwoPartStream.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "pubKey/CAuthPubkey.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

struct Conn : qvauth::CConn {
  rdr::InStream& getInStream() override { return *in; }
  rdr::OutStream& startMsg(int) override { return out; }
  void endMsg(bool) override {}
  void authDone(bool) override {}
  void error(const plat::Exception& e) override { throw e; }
  const plat::MBuf& sessionId() override { return sid; }
  rdr::InStream* in = nullptr;
  rdr::MemOutStream out;
  plat::MBuf sid;
};

// Asks with one entry, then declines whatever the server names.
struct Prompt : pubKey::PubkeyPrompt {
  void start(pubKey::PubkeyPromptCallback* cb) override {
    pubKey::KeyHashList keys;
    auto* h = new pubKey::KeyHash();
    h->pubkeySha256.assign(32, nullptr, 32);
    keys.emplace_back(h);
    cb->keysDiscovered(std::move(keys), "user");
  }
  void keysRequested(pubKey::KeyHashList keys, pubKey::PubkeyPromptCallback* cb) override {
    for (const auto& k : keys)
      if (!k->pubkeySha256.size() && !k->spkiSha1.size()) __builtin_trap();
    cb->signatureReady(nullptr, pubKey::kSigNone, plat::MBuf());
  }
  void authResult(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0] * (size / 256 + 1);
  qtmfuzz::TwoPartStream in(data + 1, size - 1, cut);
  Conn conn;
  conn.in = &in;
  Prompt prompt;
  pubKey::CAuthPubkey method(conn, &prompt);
  const uint8_t typesData[] = {2, 1, 4};
  rdr::MemInStream types(typesData, sizeof typesData);
  method.start(types);
  try {
    // False at the cut: the second part has arrived for the next call.
    for (int i = 0; i < 3 && !method.processMsg(); i++) {
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
