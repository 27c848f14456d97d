// RA4 key-exchange bodies (message 23) and key messages (22) from arbitrary
// bytes. The first byte picks what reads them: the viewer's S1 or S2 step,
// the server's C1 step, or an established viewer core taking key messages.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CipherRA4.h"

namespace {

// Key generation is slow; the key holds no stream state (each exchange
// copies it).
const crypto::RsaPrivateKey& fuzzKey() {
  static std::unique_ptr<crypto::RsaPrivateKey> key = [] {
    auto k = std::make_unique<crypto::RsaPrivateKey>();
    while (!k->generateStep(1024, INT64_MAX)) {
    }
    return k;
  }();
  return *key;
}

// Collects what an end sends: u16 type, then the body.
class SinkWriter : public rfb::MsgWriter {
 public:
  SinkWriter() : rfb::MsgWriter(nullptr, &mem_) {}
  rdr::OutStream& startMsg(int type) override {
    start_ = mem_.length();
    mem_.writeU16(static_cast<uint16_t>(type));
    return mem_;
  }
  void endMsg(bool) override {}
  // The body of the last message.
  std::vector<uint8_t> lastBody() const {
    return std::vector<uint8_t>(mem_.data() + start_ + 2, mem_.data() + mem_.length());
  }

 private:
  rdr::MemOutStream mem_;
  int32_t start_ = 0;
};

class CoreOwner : public rfb::CipherCoreCallback {
 public:
  void outgoingKeysChanged() override {}
  void checkIncomingAlgorithm(uint32_t index) override {
    if (index != 1) throw plat::ProtocolError("level not defined");
  }
  rfb::MsgWriter* getWriter() override { return &writer; }
  void peerDigestVerified(crypto::Bytes) override {}
  SinkWriter writer;
};

const uint32_t kSuites[] = {0x0202, 0x0303, 0x0B03, 0x0204};

// A server's first message per suite, made once: plain bytes, no state.
const std::vector<uint8_t>& genuineS1(int which) {
  static std::vector<uint8_t> bodies[4];
  if (bodies[which].empty()) {
    SinkWriter writer;
    rfbsec::CipherRA4 server(kSuites[which], rfbsec::CipherRA4::kServer, &fuzzKey());
    server.start(writer);
    bodies[which] = writer.lastBody();
  }
  return bodies[which];
}

void keyMessages(uint32_t suite, rdr::MemInStream& in) {
  CoreOwner owner;
  rfb::CipherCore core(suite, false, &owner);
  std::vector<uint8_t> a(32, 1), b(32, 2), secret(64, 3);
  core.setInitialCookies(a, b, {});
  core.establishSharedSecret(secret, {});
  core.sendNotification(false);
  for (int i = 0; i < 64 && in.nUnread() > 0; i++) {
    if (core.expectingPeerDigest())
      core.processPeerDigest(in, {});
    else
      core.processKeyMsg(in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  uint32_t suite = kSuites[(mode >> 2) & 3];
  rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
  SinkWriter writer;
  try {
    switch (mode & 3) {
      case 0: {  // the viewer reads S1
        rfbsec::CipherRA4 client(suite, rfbsec::CipherRA4::kClient, &fuzzKey());
        client.processMsg(in, writer);
        break;
      }
      case 1: {  // the viewer reads S2 after a genuine S1
        const std::vector<uint8_t>& s1 = genuineS1((mode >> 2) & 3);
        rdr::MemInStream s1In(s1.data(), static_cast<int32_t>(s1.size()));
        rfbsec::CipherRA4 client(suite, rfbsec::CipherRA4::kClient, &fuzzKey());
        client.processMsg(s1In, writer);
        client.processMsg(in, writer);
        break;
      }
      case 2: {  // the server reads C1
        rfbsec::CipherRA4 server(suite, rfbsec::CipherRA4::kServer, &fuzzKey());
        server.start(writer);
        server.processMsg(in, writer);
        break;
      }
      default:
        keyMessages(suite, in);
        break;
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
