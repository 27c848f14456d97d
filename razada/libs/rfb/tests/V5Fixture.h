/*
 * Joins a client to a scripted server over in-memory pipes, so a test can walk through the
 * version-5 handshake step by step. The fixture hands the client its cipher and authentication
 * factories before the connection starts, and pump lets the client act on what the server has
 * written. The usual order is secure, which runs begin itself, and then offerUserPasswd.
 */
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "ClientFixture.h"
#include "V5ServerRole.h"
#include "plat/Exception.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/CCipherNull.h"
#include "rfb/CProtoV5Up.h"
#include "rfb/SecVerifier.h"

namespace rfbtest {

inline std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

class FixedPrompt : public qvauth::UserPasswdPrompt {
 public:
  // Answers from inside the call, so authentication never waits for a user; a test that wants
  // other credentials sets the fields beforehand.
  void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override {
    cb->userPasswd(user.c_str(), password.c_str());
  }
  std::string user = "alice";
  std::string password = "right";
};

// A verifier that answers when the test says so.
class LaterVerifier : public rfb::SecVerifier {
 public:
  // Keeps the callback and returns without a decision, so the handshake stays open until the test
  // uses pending. A second call replaces the first callback.
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* cb) override {
    calls++;
    pending = cb;
  }
  int calls = 0;
  rfb::SecVerifierCallback* pending = nullptr;
};

// A client over in-memory pipes offering the null suite on a transport
// flagged secure and identified, with method 1; the test plays the server.
struct V5Fixture : ClientFixture {
  FixedPrompt prompt;
  qvauth::CAuthFactoryMgr authMgr;
  // Holds pointers to authMgr and prompt, so it has to stay declared after both.
  qvauth::CAuthUserPasswdFactory upFactory{&authMgr, &prompt};
  LaterVerifier laterVerifier;
  std::unique_ptr<rfb::CCipherNullFactory> nullFactory;
  V5ServerRole server{&io.toServer.in(), &io.toClient.out()};

  explicit V5Fixture(bool withVerifier = false) {
    io.setFlag(io::Io::kSecureTransport);
    io.setFlag("peerIdVerified");
    nullFactory =
        std::make_unique<rfb::CCipherNullFactory>(withVerifier ? &laterVerifier : nullptr);
    cb.cipherFactory = nullFactory.get();
    cb.cipherSuites = {0x0001};
    cb.authFactory = &authMgr;
    cb.authMethods = {1};
  }

  // The cast is unchecked: call this once the connection is running the version-5 protocol.
  rfb::CProtoV5Up& proto() { return *static_cast<rfb::CProtoV5Up*>(conn->getProto()); }

  // Version lines and the offer.
  V5ServerRole::Offer begin(rfb::Version version = rfb::Version(5, 0)) {
    start();
    // The version line is 12 characters plus the terminating zero, as in "RFB 005.000\n".
    char line[16];
    std::snprintf(line, sizeof line, "RFB %03d.%03d\n", version.major, version.minor);
    serve(bytesOf(line));
    std::vector<uint8_t> sent(12);
    io.toServer.in().copyBytes(sent.data(), 12);
    // The client has to answer with the same version that the server announced.
    EXPECT_EQ(std::string(sent.begin(), sent.end()), line);
    return server.readOffer();
  }

  // Up to the authentication phase.
  void secure(rfb::Version version = rfb::Version(5, 0)) {
    V5ServerRole::Offer offer = begin(version);
    server.choose(offer, 0x0001, version, version);
    server.establishNull();
    // The client must process the server's choice and keys before its own key messages are there
    // to read.
    pump();
    server.readClientKeys();
  }

  void offerUserPasswd() {
    qvauth::AuthOffers offers;
    offers.add(1, qvauthtest::userPasswdOfferData(true, true));
    server.offerAuth(offers);
    pump();
  }

  // An empty result means the pump ended without a plat::Exception; other exception types pass
  // through.
  std::string closeError() {
    try {
      pump();
    } catch (const plat::Exception& e) {
      return e.msg();
    }
    return "";
  }
};

}  // namespace rfbtest
