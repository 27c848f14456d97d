#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rfb/CipherCore.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4.h"

namespace rfbtest {

// One end of an RA4 cipher suite in either role, built from the shared
// classes (core, key exchange, record protection) over two plain streams,
// with the message dispatch that a protocol object of version 5 runs:
// messages 23 to the key exchange, 22 to the core, the digest when one is
// due, and any other type as application data. Single-threaded; reads that
// find no data leave the message for the next call.
class CipherEndpoint : public rfb::CipherCoreCallback {
 public:
  struct Received {
    int type;
    std::string body;
  };

  CipherEndpoint(uint32_t suite, int role, const crypto::RsaPrivateKey* key, rdr::InStream* in,
                 rdr::OutStream* out);
  ~CipherEndpoint() override;

  // Cookies from the randoms of message 21 (the client's first) and the
  // transcript; the server then sends S1.
  void start(const std::vector<uint8_t>& clientRandom, const std::vector<uint8_t>& serverRandom,
             const std::vector<uint8_t>& transcript);
  // Handles one whole message; false when none has fully arrived.
  bool processOne();
  // Handles messages until none is left; answers how many.
  int pump();

  void sendData(int type, const std::string& body);
  // An established server's state, as it moves to another process.
  void saveState(rdr::OutStream& out);
  void loadState(rdr::InStream& in);
  // RA4ne: the connection is authenticated from now on.
  void setAuthenticated() { authenticated_ = true; }

  rfb::CipherCore& core() { return *core_; }
  rfbsec::CipherRA4& keyExchange() { return *ra4_; }
  rfbsec::CipherAesGcm& protection() { return *protection_; }
  rfb::Connection& conn() { return conn_; }
  bool established() const { return established_; }
  int digestsVerified() const { return digestsVerified_; }
  std::vector<Received> received;

 private:
  class Conn : public rfb::Connection {
   public:
    explicit Conn(CipherEndpoint* ep) : rfb::Connection(nullptr), ep_(ep) {}
    void inStreamChanged() override;
    void outStreamChanged() override;

   private:
    CipherEndpoint* ep_;
  };
  class Writer : public rfb::MsgWriter {
   public:
    explicit Writer(rfb::Connection* conn) : rfb::MsgWriter(conn, nullptr) { out_ = &framed_; }
    rdr::OutStream& startMsg(int type) override;
    void endMsg(bool flush) override { framed_.endMsg(flush); }
    rdr::OutStreamV4 framed_;
  };

  bool readBody();
  void outgoingKeysChanged() override;
  void checkIncomingAlgorithm(uint32_t index) override;
  rfb::MsgWriter* getWriter() override { return &writer_; }
  void peerDigestVerified(crypto::Bytes) override { digestsVerified_++; }

  uint32_t suite_;
  Conn conn_;
  Writer writer_;
  rdr::InStreamV4 framedIn_;
  std::unique_ptr<rfb::CipherCore> core_;
  std::unique_ptr<rfbsec::CipherRA4> ra4_;
  std::unique_ptr<rfbsec::CipherAesGcm> protection_;
  int bodyType_ = -1;
  std::string body_;
  bool keysMade_ = false;
  bool established_ = false;
  bool authenticated_ = false;
  int digestsVerified_ = 0;
};

}  // namespace rfbtest
