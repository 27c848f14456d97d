#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "MemIo.h"
#include "RecordingCallback.h"
#include "ServerFixture.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/Sha.h"
#include "plat/Exception.h"
#include "qvauth/SAuthProto.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CConnection.h"
#include "rfb/CProtoV5Up.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProtoV5.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherPsk.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/PskKeys.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"

// The server connection of versions 5 and 6 against the landed viewer,
// both in one thread over in-memory pipes.
namespace rfbsectest {

using Vec = std::vector<uint8_t>;

inline const crypto::RsaPrivateKey& makeKey(int which) {
  static std::unique_ptr<crypto::RsaPrivateKey> keys[2];
  if (!keys[which]) {
    keys[which] = std::make_unique<crypto::RsaPrivateKey>();
    while (!keys[which]->generateStep(1024, INT64_MAX)) {
    }
  }
  return *keys[which];
}
inline const crypto::RsaPrivateKey& serverKey() { return makeKey(0); }
inline const crypto::RsaPrivateKey& viewerKey() { return makeKey(1); }

inline Vec publicKeyHash(const crypto::RsaPrivateKey& key) {
  rdr::MemOutStream mem;
  key.writePublic(mem, false);
  uint8_t digest[32];
  crypto::Sha sha(256);
  sha.update(size_t(mem.length()), mem.data());
  sha.final(digest, sizeof digest);
  return Vec(digest, digest + 32);
}

inline const Vec kViewerPsk(16, 0x11), kServerPsk(24, 0x22), kOtherPsk(16, 0x33);

inline void setPskEntries(rfbtest::MemIo& io, const Vec& own, const Vec& peer, const Vec& rsaHash) {
  plat::StringSet set;
  crypto::writePskEntries(set, crypto::Bytes(own), crypto::Bytes(peer), crypto::Bytes(rsaHash));
  for (const plat::String& s : set) io.setFlag(s.c_str());
}

// The viewer accepts any server key; what it saw is kept.
class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* cb) override {
    calls++;
    cb->verified();
  }
  int calls = 0;
};

// An authentication protocol with no flows: the viewer is in at once, or,
// held, only once released.
class EmptyFlows : public qvauth::SAuthProto {
 public:
  EmptyFlows(qvauth::SAuthProtoCallback& cb, bool held, bool access)
      : cb_(cb), held_(held), access_(access) {}
  void start() override {
    if (!held_) cb_.authenticated(std::make_unique<rfbtest::TestSession>(access_));
  }
  bool processMsg(int type) override {
    throw plat::ProtocolError("no authentication message expected");
  }
  void release() { cb_.authenticated(std::make_unique<rfbtest::TestSession>(access_)); }

 private:
  qvauth::SAuthProtoCallback& cb_;
  bool held_;
  bool access_;
};

class EmptyFlowsFactory : public qvauth::SAuthProtoFactory {
 public:
  std::unique_ptr<qvauth::SAuthProto> create(qvauth::SAuthProtoCallback& cb) override {
    created++;
    auto proto = std::make_unique<EmptyFlows>(cb, held, access);
    last = proto.get();
    return proto;
  }
  EmptyFlows* last = nullptr;
  bool held = false;
  bool access = true;
  int created = 0;
};

inline void registerV5() {
  static rfb::SProtoV5Factory v5;
  static rfb::SProtoV6NoRtpFactory v6;
  rfbtest::registerServerProtos();
  rfb::SConnection::registerProtoFactory(5, &v5);
  rfb::SConnection::registerProtoFactory(6, &v6);
}

// The landed viewer and a server connection over in-memory pipes. The test
// moves the bytes between them; with trickle the bytes of each end reach
// the other one at a time, so that every read stops at every byte.
struct V5Pair {
  rfbtest::ManualClock clock;
  plat::TimerManager timers{true, &clock};
  rfbtest::MemIo sio;
  rfbtest::MemIo cio;
  rfbtest::RecordingSCallback scb;
  rfbtest::RecordingCallback ccb;
  std::unique_ptr<rfb::SConnection> server;
  std::unique_ptr<rfb::CConnection> client;
  std::unique_ptr<rfb::ManagedPixelBuffer> picture;
  std::unique_ptr<rfb::RenderingHandler> handler;

  // The server's suites.
  const crypto::RsaPrivateKey& sKey;
  const crypto::RsaPrivateKey& vKey;
  rfbsec::SCipherFactoryMgr smgr;
  rfbsec::SCipherRA4Factory sRA4{&smgr, &sKey};
  rfbsec::SCipherRA4neFactory sRA4ne{&smgr, &sKey};
  rfbsec::SCipherRA4PskFactory sRA4Psk{&smgr, &sKey};
  rfbsec::SCipherPskOnlyFactory sPskOnly{&smgr};
  EmptyFlowsFactory auth;

  // The viewer's.
  AcceptingVerifier verifier;
  rfbsec::CCipherFactoryMgr cmgr;
  rfbsec::CCipherRA4Factory cRA4{&cmgr, &verifier, &vKey};
  rfbsec::CCipherRA4neFactory cRA4ne{&cmgr, &verifier, &vKey};
  rfbsec::CCipherRA4PskFactory cRA4Psk{&cmgr, &verifier, &vKey};
  rfbsec::CCipherRA4PskOnlyFactory cPskOnly{&cmgr, &verifier};

  bool trickle = false;

  explicit V5Pair(const crypto::RsaPrivateKey& serverRsa = serverKey(),
                  const crypto::RsaPrivateKey& viewerRsa = viewerKey())
      : sKey(serverRsa), vKey(viewerRsa) {
    rfbtest::useEnglishTexts();
    registerV5();
    scb.cipherFactory = &smgr;
    scb.authProtoFactory = &auth;
    ccb.cipherFactory = &cmgr;
    picture = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(),
                                                        rfb::Rect(0, 0, 64, 48));
    handler = std::make_unique<rfb::RenderingHandler>(picture.get());
    ccb.renderingHandler = handler.get();
  }
  ~V5Pair() {
    client.reset();
    server.reset();
  }

  // Both ends share the suites unless the test narrows them.
  void suites(qvutil::SecNums serverList, qvutil::SecNums clientList, bool clientOrder = false) {
    smgr.configured = std::move(serverList);
    ccb.cipherSuites = std::move(clientList);
    ccb.clientOrder = clientOrder;
  }

  // The keys of a PSK connection at both ends, as the cloud hands them out.
  void psk(const Vec& viewerSideServerKey = kServerPsk) {
    sio.setFlag(rfbsec::kRequiresPsk);
    cio.setFlag(rfbsec::kRequiresPsk);
    setPskEntries(sio, kServerPsk, kViewerPsk, publicKeyHash(vKey));
    setPskEntries(cio, kViewerPsk, viewerSideServerKey, publicKeyHash(sKey));
  }
  void pskOnly() {
    sio.setFlag(rfbsec::kRequiresPsk);
    cio.setFlag(rfbsec::kRequiresPsk);
    setPskEntries(sio, kServerPsk, kViewerPsk, Vec());
    setPskEntries(cio, kViewerPsk, kServerPsk, Vec());
  }

  rfb::SConnection& newServer() {
    server = std::make_unique<rfb::SConnection>(&scb);
    server->accept(&sio);
    server->setFramebuffer(rfb::Rect(0, 0, 64, 48));
    server->setServerPixelFormat(rfb::PixelFormat::rgb888());
    server->setDesktopNameField("served");
    return *server;
  }

  void start(rfb::Version version = rfb::Version(5, 0)) {
    newServer();
    client = std::make_unique<rfb::CConnection>(&ccb);
    client->accept(&cio);
    client->setVersion(version);
    client->startProtocol();
    server->start();
  }

  // Runs processMsg while it makes progress, and again when the connection
  // asked for a turn (a verifier that resumed it), as its owner's loop does.
  template <typename Conn>
  static void pump(Conn& conn, rfbtest::MemIo& io) {
    for (int turn = 0; turn < 100; turn++) {
      int32_t marks = io.readableMarks;
      try {
        for (int i = 0; i < 10000 && conn.processMsg(); i++) {
        }
      } catch (const plat::Exception& e) {
        conn.closeWithError(e);
      }
      if (io.readableMarks == marks) return;
    }
  }
  void pumpServer() { pump(*server, sio); }
  void pumpClient() { pump(*client, cio); }

  // Moves bytes both ways until neither end has anything more to say;
  // each turn's server output is kept in serverTurns.
  void run() {
    for (int round = 0; round < 100; round++) {
      Vec c2s = cio.takeOutput();
      feed(sio, c2s, &V5Pair::pumpServer);
      Vec s2c = sio.takeOutput();
      if (!s2c.empty()) serverTurns.push_back(s2c);
      feed(cio, s2c, &V5Pair::pumpClient);
      if (c2s.empty() && s2c.empty()) return;
    }
    ADD_FAILURE() << "the two ends never went quiet";
  }
  // The bytes into one end, a byte at a time with trickle, then a pump.
  void feed(rfbtest::MemIo& io, const Vec& bytes, void (V5Pair::*pump)()) {
    if (trickle) {
      for (uint8_t b : bytes) {
        io.feed(Vec{b});
        (this->*pump)();
      }
    } else {
      io.feed(bytes);
    }
    (this->*pump)();
  }
  std::vector<Vec> serverTurns;

  bool normal() const {
    return server->state() == rfb::SConnection::kNormal &&
           client->state() == rfb::CConnection::kNormal;
  }

  // Traffic both ways under the current keys.
  void exchangeMessages(const std::string& tag) {
    size_t serverEvents = scb.events.size();
    client->writer()->keyEvent(0x61, true);
    std::string text = "from the server " + tag;
    server->getMsgWriter()->writeServerCutText(text.data(), int32_t(text.size()));
    client->writer()->keyEvent(0x61, false);
    run();
    ASSERT_GE(scb.events.size(), serverEvents + 2) << scb.joined();
    EXPECT_EQ(scb.events[serverEvents], "key 61 down") << scb.joined();
    EXPECT_EQ(scb.events[serverEvents + 1], "key 61 up") << scb.joined();
    EXPECT_EQ(ccb.lastCutText, text);
  }

  rfb::SProtoV5Up& sproto() { return *static_cast<rfb::SProtoV5Up*>(server->proto()); }
  rfb::CProtoV5Up& cproto() { return *static_cast<rfb::CProtoV5Up*>(client->getProto()); }
  uint32_t chosen() { return server->getSecurity() ? server->getSecurity()->getNumber() : 0; }

  // The server replaced by one read back from its serialised form.
  void handOver() {
    rdr::MemOutStream record;
    server->serialise(record);
    Vec bytes(record.data(), record.data() + record.length());
    server.reset();
    newServer();
    rdr::MemInStream in(bytes.data(), int32_t(bytes.size()));
    server->unserialise(in);
  }
};

}  // namespace rfbsectest
