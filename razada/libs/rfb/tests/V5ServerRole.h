#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AuthServerRole.h"
#include "qvutil/SecNums.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuiteParam.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace rfbtest {

// The server's end of the version-5 security phase for client tests, over
// raw streams (an in-memory pipe or a scripted server's socket): frames
// messages, reads the client's offer, answers with a choice, runs a cipher
// core in the server role and the authentication messages. Written from
// the wire formats; the key schedule is the shared core's.
class V5ServerRole : public rfb::CipherCoreCallback {
 public:
  struct Msg {
    int type = -1;
    std::vector<uint8_t> body;
  };
  struct Offer {
    std::vector<uint8_t> random;
    qvutil::SecNums suites;
    bool clientOrder = false;
    rfb::CipherSuiteParams params;
  };

  V5ServerRole(rdr::InStream* rawIn, rdr::OutStream* rawOut);
  ~V5ServerRole() override;

  // Record protection installs its streams here; the framing follows.
  void setUnderlying(rdr::InStream* in, rdr::OutStream* out);
  // Called when the core switches a direction's keys.
  std::function<void()> onOutgoingKeysChanged;
  std::function<void()> onIncomingKeysChanged;

  Msg readMsg();
  // Bytes of a message already taken from the raw stream; with the raw
  // stream's own, whether readMsg can go on without waiting.
  bool buffered() { return framedIn_.nUnread() > 0; }
  rdr::OutStream& startMsg(int type);
  void endMsg(bool flush = true);
  void sendMsg(int type, const std::vector<uint8_t>& body);

  // Message 21 from the client.
  Offer readOffer();
  // Message 21 to the client (a fresh random and the suite), then the
  // core in the server role with the negotiation transcript.
  void choose(const Offer& offer, uint32_t suite, rfb::Version agreed = rfb::Version(5, 0),
              rfb::Version sent = rfb::Version(5, 0));
  // The null suite's "exchange": the shared secret from nothing, then the
  // server's key notification and digest.
  void establishNull();
  // The client's key notification and its digest, checked.
  void readClientKeys();
  // The server's re-key after authentication: request, the client's answer
  // with its digest, the server's notification and digest.
  void renegotiate();

  void offerAuth(const qvauth::AuthOffers& offers);
  uint32_t readAuthChoice();
  qvauthtest::UserPasswd readUserPasswd();
  // Method 2: a prompt, the viewer's answers, the end of the questions.
  void sendPrompt(const qvauthtest::Prompt& prompt);
  qvauthtest::Answers readAnswers();
  void sendPromptsFinished();
  void authComplete();

  rfb::CipherCore& core() { return *core_; }
  rfb::MsgWriter& writer() { return *getWriter(); }
  void flush() { framedOut_.flush(); }
  std::vector<uint8_t> serverRandom;
  std::vector<uint8_t> peerId;  // bytes the core's digest check binds (empty)

 private:
  class Writer;

  void outgoingKeysChanged() override;
  void checkIncomingAlgorithm(uint32_t index) override {}
  rfb::MsgWriter* getWriter() override;
  void peerDigestVerified(crypto::Bytes digest) override {}
  Msg expect(int type);

  rdr::InStreamV4 framedIn_;
  rdr::OutStreamV4 framedOut_;
  std::unique_ptr<Writer> writer_;
  std::unique_ptr<rfb::CipherCore> core_;
};

}  // namespace rfbtest
