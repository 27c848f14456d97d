#pragma once

// What the client-connection fuzz targets share: an io over two in-memory
// pipes (with a shared datagram socket when asked), the server's end of the
// null suite written straight into the pipe, and the genuine establishment
// that puts the fuzz bytes past the security phase.
#include <cstdint>
#include <memory>
#include <string>

#include "io/Dgram.h"
#include "io/DgramSwitch.h"
#include "io/Io.h"
#include "io/PortDgramSwitch.h"
#include "plat/SharedPtr.h"
#include "qvutil/SecNums.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemIoStream.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace rfbfuzz {

// A datagram socket that takes everything and never has anything.
class SinkDgram : public io::Dgram {
 public:
  void send(int, const io::DgramBuf*) override {}
  io::DgramBuf receive() override { return io::DgramBuf{0, nullptr}; }
  void setHandler(io::DgramHandler*) override {}
  const char* peerEndpoint() override { return "fuzz"; }
  const char* myEndpoint() override { return "fuzz"; }
  int32_t safeDgramSize() override { return 1200; }
  int32_t maxDgramSize() override { return 1200; }
  void raiseMaxDgramSize(int32_t, int) override {}
  uint64_t byteBudget() override { return kNoBudgetLimit; }
};

class PipeIo : public io::Io {
 public:
  explicit PipeIo(bool sharedSocket = false) {
    in_ = &toClient.in();
    out_ = &toServer.out();
    if (sharedSocket)
      socket_ = plat::SharedPtr<io::DgramSwitch>(
          new io::PortDgramSwitch(plat::SharedPtr<io::Dgram>(new SinkDgram)));
  }
  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  void markReadable() override {}
  const char* displayName() override { return "fuzz"; }
  const char* peerEndpoint() override { return "fuzz"; }
  const char* peerAddress() override { return "fuzz"; }
  const char* myEndpoint() override { return "fuzz"; }
  void setTimeout(int32_t) override {}
  plat::SharedPtr<io::DgramSwitch> dgramSwitch() override { return socket_; }

  rdr::MemIoStream toClient;
  rdr::MemIoStream toServer;

 private:
  plat::SharedPtr<io::DgramSwitch> socket_;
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

// Everything the client wrote since the last call, as text.
inline std::string drain(rdr::InStream& in) {
  std::string out;
  while (in.nUnread() > 0 || in.check(false, 1)) {
    out.append(reinterpret_cast<const char*>(in.getPtr()), static_cast<size_t>(in.nUnread()));
    in.consume(in.nUnread());
    in.setCheckpoint();
  }
  return out;
}

// After the client's version line and suite offer: the server chooses the
// null suite and sends its keys and digest, so the client reaches the
// authentication phase under working keys. pump runs the client.
template <typename Pump>
void establishNull(PipeIo& pipe, rfb::Version version, std::unique_ptr<ServerEnd>& server,
                   std::unique_ptr<rfb::CipherCore>& core, Pump pump) {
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
  rfb::NegotiationTranscript t = rfb::buildNegotiationTranscript(
      version, qvutil::SecNums{1}, false, rfb::CipherSuiteParams(), version, 1);
  core = std::make_unique<rfb::CipherCore>(1, true, server.get());
  core->setInitialCookies(crypto::Bytes(serverRandom, 32), crypto::Bytes(clientRandom, 32),
                          crypto::Bytes(t.data(), t.size()));
  core->establishSharedSecret(crypto::Bytes(), crypto::Bytes());
  core->sendNotification(false);
  pump();
}

}  // namespace rfbfuzz
