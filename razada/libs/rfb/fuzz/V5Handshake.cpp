// The server's side of the version-5 security phase through a client
// connection: the suite choice, key messages and digests, and (past a
// genuine null-suite establishment) the authentication messages and later
// key messages, fed in pieces of varying size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzClient.h"
#include "io/Io.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "qvauth/CAuthUserPasswd.h"
#include "qvutil/SecNums.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemIoStream.h"
#include "rfb/CCipherNull.h"
#include "rfb/CConnection.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/MsgWriter.h"

namespace {

class Prompt : public qvauth::UserPasswdPrompt {
 public:
  void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override { cb->userPasswd("u", "p"); }
};

class Callback : public rfb::CConnCallback {
 public:
  rfb::CCipherFactory* getCipherFactory(rfb::CConnection*) override { return &ciphers; }
  qvauth::CAuthFactoryMgr* getAuthFactory(rfb::CConnection*) override { return &auths; }
  void getCipherSuites(rfb::CConnection*, qvutil::SecNums& suites, bool& order) override {
    suites = {0x0001};
    order = false;
  }
  void getAuthMethods(rfb::CConnection*, qvutil::SecNums& methods) override { methods = {1, 2}; }

  rfb::CCipherNullFactory ciphers;
  qvauth::CAuthFactoryMgr auths;
  Prompt prompt;
  qvauth::CAuthUserPasswdFactory userPasswd{&auths, &prompt};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t chunk = static_cast<uint8_t>(data[1] | 1);
  data += 2;
  size -= 2;

  plat::TimerManager timers(true);
  Callback cb;
  rfbfuzz::PipeIo pipe;
  pipe.setFlag(io::Io::kSecureTransport);
  pipe.setFlag("peerIdVerified");
  auto conn = std::make_unique<rfb::CConnection>(&cb);
  conn->accept(&pipe);
  conn->startProtocol();
  auto pump = [&] {
    for (int i = 0; i < 100000 && conn->processMsg(); i++) {
    }
  };

  std::unique_ptr<rfbfuzz::ServerEnd> server;
  std::unique_ptr<rfb::CipherCore> core;
  try {
    pipe.toClient.out().writeBytes("RFB 005.000\n", 12);
    pipe.toClient.out().flush();
    pump();
    if (mode & 0x80) {
      // A genuine establishment first: the fuzz bytes then reach the
      // authentication phase under working keys.
      rfbfuzz::establishNull(pipe, rfb::Version(5, 0), server, core, pump);
    }
    rfbfuzz::drain(pipe.toServer.in());
    for (size_t pos = 0; pos < size; pos += chunk) {
      size_t n = size - pos < chunk ? size - pos : chunk;
      pipe.toClient.out().writeBytes(data + pos, static_cast<int32_t>(n));
      pipe.toClient.out().flush();
      pump();
      rfbfuzz::drain(pipe.toServer.in());
    }
  } catch (const plat::Exception&) {
  }
  conn.reset();
  return 0;
}
