#include "PskSession.h"

#include <utility>

#include "ClientFixture.h"
#include "MemIo.h"
#include "V5ServerRole.h"
#include "plat/Exception.h"
#include "rfbsec/PskKeys.h"

namespace hosted::test {

void PskViewer::FixedPrompt::ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) {
  cb->userPasswd("alice", "right");
}

void PskViewer::AcceptingVerifier::verify(rfb::Connection&, rfb::SecVerifierCallback* cb) {
  cb->verified();
}

PskViewer::PskViewer(uint32_t suite) : ra4Psk_(&cipherMgr_, &verifier_, &rfbsectest::testKey(1)) {
  rfbtest::useEnglishTexts();
  cb.cipherFactory = &cipherMgr_;
  cb.cipherSuites = {suite};
  cb.authFactory = &authMgr_;
  cb.authMethods = {1};
}

void servePskSession(rfbtest::ScriptedRfbServer::Peer& peer, const plat::StringSet& serverProps,
                     uint32_t suite, bool failureExpected, PskServerOutcome& outcome,
                     const std::function<void(rfbtest::V5ServerRole&)>& then) {
  peer.sendVersion(5, 0);
  peer.readVersionLine();
  rfbtest::V5ServerRole role(peer.socketIn(), peer.socketOut());
  rfbtest::V5ServerRole::Offer offer = role.readOffer();
  {
    std::lock_guard<std::mutex> hold(outcome.lock);
    outcome.offered = offer.suites.values();
  }
  rfbsec::PskKeys keys;
  try {
    rfbsec::readPskKeys(rfbsec::kPskServer, serverProps, rfbsec::isRA4PskSuite(suite), keys);
  } catch (const plat::Exception& e) {
    outcome.refusal = e.msg();
    outcome.refused = true;
    return;
  }
  role.choose(offer, suite);
  rfbsectest::ServerPskSuite server(role, peer, suite, std::move(keys));
  try {
    server.establish();
    role.readClientKeys();
  } catch (const plat::Exception&) {
    if (!failureExpected) throw;
    return;
  }
  rfbsectest::serveUserPasswdToInit(role, "clouddesk");
  if (then) then(role);
}

void sendUpdateAndDrain(rfbtest::V5ServerRole& role) {
  // Version 4 framing on: start, one Raw rectangle message, end.
  role.sendMsg(4, {});
  rfbtest::Bytes rect;
  rect.u16(0).u16(0).u16(2).u16(2).raw(std::string(16, '\x5A'));
  role.sendMsg(0x8000, rect);
  role.sendMsg(5, {});
  try {
    for (;;) role.readMsg();
  } catch (const plat::Exception&) {
    // The viewer went.
  }
}

}  // namespace hosted::test
