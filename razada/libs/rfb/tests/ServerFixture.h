#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "MemIo.h"
#include "plat/Timer.h"
#include "qvauth/SAuthProto.h"
#include "rfb/SCipher.h"
#include "rfb/SConnection.h"
#include "rfb/Security.h"

namespace rfbtest {

// A session that may or may not use the server.
class TestSession : public rfb::SSession {
 public:
  explicit TestSession(bool access) : access_(access) {}
  bool hasAccess() const override { return access_; }

 private:
  bool access_;
};

// A server security type with no exchange of its own: it hands over a
// session and is done, or, with failAfterDone, reports that a security
// result may follow and then refuses the credentials.
class NoExchangeSSecType : public rfb::SSecType {
 public:
  NoExchangeSSecType(uint32_t number, rfb::SProtoV4Down& proto, bool grant, bool failAfterDone)
      : SSecType(number, proto), grant_(grant), failAfterDone_(failAfterDone) {}
  bool processMsg() override;

 private:
  bool grant_;
  bool failAfterDone_;
};

// Offers the listed types; 1 is the real None type.
class ServerSecTypes : public rfb::SSecTypeFactory {
 public:
  void getSecTypes(const plat::StringSet& ioProperties, std::vector<uint32_t>& types,
                   std::vector<plat::String>& verifierNames) override;
  std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) override;

  std::vector<uint32_t> offer{1};
  bool grant = true;
  bool failAfterDone = false;
};

// An owner stand-in that records every callback as a line of text.
class RecordingSCallback : public rfb::SConnCallback {
 public:
  void versionSelected(rfb::Connection* conn) override;
  void authenticated(rfb::Connection* conn) override { events.push_back("authenticated"); }
  void closing(rfb::Connection* conn, const rfb::ConnClose& reason) override;
  void syncReceived(rfb::Connection* conn, uint32_t id, bool isReply) override;
  void serverCutText(rfb::Connection* conn, int32_t length, const char* text) override;
  bool queryConnection(rfb::SConnection* conn) override;
  void clientInit(rfb::SConnection* conn, bool shared) override;
  void colourMapNeeded(rfb::SConnection* conn) override { events.push_back("colourMapNeeded"); }
  void setPixelFormat(rfb::SConnection* conn, const rfb::PixelFormat& pf) override;
  void framebufferUpdateRequest(rfb::SConnection* conn, const rfb::Rect& r, bool incremental,
                                bool extraFlag) override;
  void keyEvent(rfb::SConnection* conn, uint32_t key, bool down) override;
  void pointerEvent(rfb::SConnection* conn, rfb::Point position, uint32_t buttonMask,
                    bool flag) override;
  int32_t preferredEncoding(rfb::SConnection* conn, int32_t count,
                            const int32_t* encodings) override;
  void localCursorSupportChanged(rfb::SConnection* conn) override;
  rfb::SSecTypeFactory* getSecTypeFactory(rfb::SConnection* conn) override { return factory; }
  rfb::SCipherFactoryMgr* getCipherFactory(rfb::SConnection* conn) override {
    return cipherFactory;
  }
  qvauth::SAuthProtoFactory* getAuthProtoFactory(rfb::SConnection* conn) override {
    return authProtoFactory;
  }
  bool rekeyAfterAuth(rfb::SConnection* conn) override { return rekey; }

  bool has(const std::string& event) const;
  std::string joined() const;

  std::vector<std::string> events;
  bool queryAnswer = true;
  int32_t serverPreferred = -1;
  ServerSecTypes secTypes;
  rfb::SSecTypeFactory* factory = &secTypes;
  rfb::SCipherFactoryMgr* cipherFactory = nullptr;
  qvauth::SAuthProtoFactory* authProtoFactory = nullptr;
  bool rekey = false;
};

// The protocol factories of versions 3 and 4, registered once.
void registerServerProtos();

// The client's bytes up to the normal phase with security type 1.
std::vector<uint8_t> clientHandshake(const char* clientVersion);

// A server connection over in-memory pipes, with the test as its client.
struct ServerFixture {
  ManualClock clock;
  plat::TimerManager timers{true, &clock};
  MemIo io;
  RecordingSCallback cb;
  std::unique_ptr<rfb::SConnection> conn;

  ServerFixture();
  ~ServerFixture();

  // Creates the connection (64x48 rgb888 "desk") and sends the version.
  rfb::SConnection& start();
  // Runs processMsg while it makes progress.
  void pump();
  // Client bytes in, then pump.
  void feed(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> output() { return io.takeOutput(); }
  // Through the handshake to the normal phase; the server's bytes dropped.
  void connect(const char* clientVersion);
};

}  // namespace rfbtest
