// The server's side of the version-5 security phase through a client
// connection: the suite choice, key messages and digests, and (past a
// genuine null-suite establishment) the authentication messages and later
// key messages, fed in pieces of varying size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

class PipeIo : public io::Io {
 public:
  PipeIo() {
    in_ = &toClient.in();
    out_ = &toServer.out();
  }
  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  const char* displayName() override { return "fuzz"; }
  const char* peerEndpoint() override { return "fuzz"; }
  const char* peerAddress() override { return "fuzz"; }
  const char* myEndpoint() override { return "fuzz"; }
  void setTimeout(int32_t) override {}

  rdr::MemIoStream toClient;
  rdr::MemIoStream toServer;
};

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

// The server's end of the null suite, written straight into the pipe.
class ServerEnd : public rfb::CipherCoreCallback, public rfb::MsgWriter {
 public:
  explicit ServerEnd(rdr::OutStream* out) : MsgWriter(nullptr, nullptr), framed_(out) {}
  void outgoingKeysChanged() override {}
  void checkIncomingAlgorithm(uint32_t) override {}
  rfb::MsgWriter* getWriter() override { return this; }
  void peerDigestVerified(crypto::Bytes) override {}
  rdr::OutStream& startMsg(int type) override {
    framed_.startMsg();
    framed_.writeU16(static_cast<uint16_t>(type));
    return framed_;
  }
  void endMsg(bool flush) override { framed_.endMsg(flush); }

 private:
  rdr::OutStreamV4 framed_;
};

void drain(rdr::InStream& in) {
  while (in.nUnread() > 0 || in.check(false, 1)) {
    in.consume(in.nUnread());
    in.setCheckpoint();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t chunk = static_cast<uint8_t>(data[1] | 1);
  data += 2;
  size -= 2;

  plat::TimerManager timers(true);
  Callback cb;
  PipeIo pipe;
  pipe.setFlag(io::Io::kSecureTransport);
  pipe.setFlag("peerIdVerified");
  auto conn = std::make_unique<rfb::CConnection>(&cb);
  conn->accept(&pipe);
  conn->startProtocol();
  auto pump = [&] {
    for (int i = 0; i < 100000 && conn->processMsg(); i++) {
    }
  };

  std::unique_ptr<ServerEnd> server;
  std::unique_ptr<rfb::CipherCore> core;
  try {
    pipe.toClient.out().writeBytes("RFB 005.000\n", 12);
    pipe.toClient.out().flush();
    pump();
    if (mode & 0x80) {
      // A genuine establishment first: the fuzz bytes then reach the
      // authentication phase under working keys.
      rdr::InStream& fromClient = pipe.toServer.in();
      fromClient.skip(12);
      rdr::InStreamV4 framed(&fromClient);
      framed.startMsg(true);
      framed.readU16();
      uint8_t clientRandom[32];
      framed.copyBytes(clientRandom, 32);
      drain(fromClient);
      server = std::make_unique<ServerEnd>(&pipe.toClient.out());
      uint8_t serverRandom[32] = {1, 2, 3};
      rdr::OutStream& out = server->startMsg(21);
      out.writeBytes(serverRandom, 32);
      out.writeU16(1);
      server->endMsg(true);
      rfb::NegotiationTranscript t =
          rfb::buildNegotiationTranscript(rfb::Version(5, 0), qvutil::SecNums{1}, false,
                                          rfb::CipherSuiteParams(), rfb::Version(5, 0), 1);
      core = std::make_unique<rfb::CipherCore>(1, true, server.get());
      core->setInitialCookies(crypto::Bytes(serverRandom, 32), crypto::Bytes(clientRandom, 32),
                              crypto::Bytes(t.data(), t.size()));
      core->establishSharedSecret(crypto::Bytes(), crypto::Bytes());
      core->sendNotification(false);
      pump();
    }
    drain(pipe.toServer.in());
    for (size_t pos = 0; pos < size; pos += chunk) {
      size_t n = size - pos < chunk ? size - pos : chunk;
      pipe.toClient.out().writeBytes(data + pos, static_cast<int32_t>(n));
      pipe.toClient.out().flush();
      pump();
      drain(pipe.toServer.in());
    }
  } catch (const plat::Exception&) {
  }
  conn.reset();
  return 0;
}
