/*
 * Plays the server's half of the version-5 security phase. Incoming messages are read whole and
 * split into a 16-bit type and a body, which the read methods then parse from memory. Outgoing
 * ones are written between startMsg and endMsg, and the cipher core's own messages take the same
 * route through Writer. choose creates the core, so it must come before establishNull,
 * readClientKeys and renegotiate.
 */
#include "V5ServerRole.h"

#include <stdexcept>

#include "crypto/RandomStream.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/MsgTypes.h"

namespace rfbtest {

class V5ServerRole::Writer : public rfb::MsgWriter {
 public:
  // The base class gets no streams, because both overrides send their work to the role's framed
  // output.
  explicit Writer(V5ServerRole& role) : MsgWriter(nullptr, nullptr), role_(role) {}
  rdr::OutStream& startMsg(int type) override { return role_.startMsg(type); }
  void endMsg(bool flush) override { role_.endMsg(flush); }

 private:
  V5ServerRole& role_;
};

V5ServerRole::V5ServerRole(rdr::InStream* rawIn, rdr::OutStream* rawOut)
    : framedIn_(rawIn), framedOut_(rawOut), writer_(std::make_unique<Writer>(*this)) {}

// Defined here because the unique_ptr to Writer needs the complete class to delete it.
V5ServerRole::~V5ServerRole() = default;

// A null leaves that direction alone, so reading and writing can change streams at different
// times.
void V5ServerRole::setUnderlying(rdr::InStream* in, rdr::OutStream* out) {
  if (in) framedIn_.setUnderlying(in);
  if (out) framedOut_.setUnderlying(out);
}

V5ServerRole::Msg V5ServerRole::readMsg() {
  framedIn_.startMsg(true);
  Msg m;
  m.type = framedIn_.readU16();
  while (!framedIn_.atEnd()) m.body.push_back(framedIn_.readU8());
  framedIn_.endMsg();
  // Set after endMsg, so the checkpoint falls between two messages and not inside one.
  framedIn_.setCheckpoint();
  return m;
}

rdr::OutStream& V5ServerRole::startMsg(int type) {
  framedOut_.startMsg();
  framedOut_.writeU16(static_cast<uint16_t>(type));
  return framedOut_;
}

void V5ServerRole::endMsg(bool flush) { framedOut_.endMsg(flush); }

void V5ServerRole::sendMsg(int type, const std::vector<uint8_t>& body) {
  rdr::OutStream& out = startMsg(type);
  // An empty body makes a message of just the type, without handing writeBytes a data pointer that
  // may be null.
  if (!body.empty()) out.writeBytes(body.data(), static_cast<int32_t>(body.size()));
  endMsg(true);
}

V5ServerRole::Msg V5ServerRole::expect(int type) {
  Msg m = readMsg();
  if (m.type != type)
    throw plat::ExceptionFmt("server role: message %d where %d was expected", m.type, type);
  return m;
}

V5ServerRole::Offer V5ServerRole::readOffer() {
  Msg m = expect(rfb::msgTypeCipherSuites);
  rdr::MemInStream in(m.body.data(), static_cast<int32_t>(m.body.size()));
  Offer o;
  // The random has a fixed length and no count in front; the suites, the order flag and the
  // parameters follow it.
  o.random.resize(32);
  in.copyBytes(o.random.data(), 32);
  o.suites.read(in);
  o.clientOrder = in.readU8() != 0;
  rfb::readCipherSuiteParams(in, o.params);
  // Leftover bytes would mean the client and this reader disagree about the format.
  if (!in.atEnd()) throw plat::Exception("server role: bytes after the offer");
  return o;
}

void V5ServerRole::choose(const Offer& offer, uint32_t suite, rfb::Version agreed,
                          rfb::Version sent) {
  serverRandom.resize(32);
  {
    crypto::RandomStream random;
    random.copyBytes(serverRandom.data(), 32);
  }
  rdr::OutStream& out = startMsg(rfb::msgTypeCipherSuites);
  out.writeBytes(serverRandom.data(), 32);
  // The suite travels as 16 bits, while the transcript and the core take the full value.
  out.writeU16(static_cast<uint16_t>(suite));
  endMsg(true);
  // Covers the client's offer as it was received, along with the choice. The agreed and sent
  // versions are separate arguments, so a test can make them differ.
  rfb::NegotiationTranscript t = rfb::buildNegotiationTranscript(
      agreed, offer.suites, offer.clientOrder, offer.params, sent, suite);
  core_ = std::make_unique<rfb::CipherCore>(suite, true, this);
  // The server's own random goes first, then the client's.
  core_->setInitialCookies(crypto::Bytes(serverRandom), crypto::Bytes(offer.random),
                           crypto::Bytes(t.data(), t.size()));
}

void V5ServerRole::establishNull() {
  // Nothing is exchanged under the null suite, so both inputs are empty. This has to precede the
  // notification, as the keys derive from it.
  core_->establishSharedSecret(crypto::Bytes(), crypto::Bytes());
  core_->sendNotification(false);
}

void V5ServerRole::readClientKeys() {
  Msg n = expect(rfb::msgTypeKeyMsg);
  rdr::MemInStream nin(n.body.data(), static_cast<int32_t>(n.body.size()));
  if (core_->processKeyMsg(nin) != 0) throw plat::Exception("server role: not a notification");
  if (!core_->expectingPeerDigest()) throw plat::Exception("server role: no digest announced");
  // Has to run between the two messages: the notification came under the old keys and the digest
  // comes under the new ones, so record protection must switch before the next read.
  if (onIncomingKeysChanged) onIncomingKeysChanged();
  Msg d = expect(rfb::msgTypeKeyMsg);
  rdr::MemInStream din(d.body.data(), static_cast<int32_t>(d.body.size()));
  core_->processPeerDigest(din, crypto::Bytes(peerId));
}

// Nothing here runs the client, so its answer has to arrive while expect is reading.
void V5ServerRole::renegotiate() {
  core_->startRenegotiation();
  Msg r = expect(rfb::msgTypeKeyMsg);
  rdr::MemInStream rin(r.body.data(), static_cast<int32_t>(r.body.size()));
  // The client's answer: its cookie with a digest under its new keys; the
  // core answers with the server's notification and digest.
  core_->processKeyMsg(rin);
  if (!core_->expectingPeerDigest()) throw plat::Exception("server role: no digest announced");
  // As in readClientKeys, the switch has to come before the digest is read.
  if (onIncomingKeysChanged) onIncomingKeysChanged();
  Msg d = expect(rfb::msgTypeKeyMsg);
  rdr::MemInStream din(d.body.data(), static_cast<int32_t>(d.body.size()));
  core_->processPeerDigest(din, crypto::Bytes(peerId));
}

void V5ServerRole::offerAuth(const qvauth::AuthOffers& offers) {
  // Type 6 carries both these offers and the completion sent by authComplete.
  qvauthtest::writeAuthRequest(startMsg(6), offers);
  endMsg(true);
}

uint32_t V5ServerRole::readAuthChoice() {
  Msg m = expect(7);
  rdr::MemInStream in(m.body.data(), static_cast<int32_t>(m.body.size()));
  return qvauthtest::readAuthChoice(in);
}

qvauthtest::UserPasswd V5ServerRole::readUserPasswd() {
  // Type 24 is used in both directions: for the credentials and answers from the client and for
  // the prompts sent to it.
  Msg m = expect(24);
  rdr::MemInStream in(m.body.data(), static_cast<int32_t>(m.body.size()));
  return qvauthtest::readUserPasswd(in);
}

void V5ServerRole::sendPrompt(const qvauthtest::Prompt& prompt) {
  qvauthtest::writePrompt(startMsg(24), prompt);
  endMsg(true);
}

qvauthtest::Answers V5ServerRole::readAnswers() {
  // A user who takes a while to answer lets the viewer's keep-alive syncs
  // come first; a version-5 viewer may send them in every state.
  Msg m = readMsg();
  while (m.type == rfb::msgTypeSync) m = readMsg();
  // The type is checked by hand because expect would throw on the first sync.
  if (m.type != 24)
    throw plat::ExceptionFmt("server role: message %d where %d was expected", m.type, 24);
  rdr::MemInStream in(m.body.data(), static_cast<int32_t>(m.body.size()));
  qvauthtest::Answers answers = qvauthtest::readAnswers(in);
  if (!in.atEnd()) throw plat::Exception("answers followed by more bytes");
  return answers;
}

void V5ServerRole::sendPromptsFinished() {
  qvauthtest::writePromptsFinished(startMsg(24));
  endMsg(true);
}

void V5ServerRole::authComplete() {
  qvauthtest::writeAuthComplete(startMsg(6));
  endMsg(true);
}

// The hook is optional; without record protection there are no streams to switch, and it can stay
// unset.
void V5ServerRole::outgoingKeysChanged() {
  if (onOutgoingKeysChanged) onOutgoingKeysChanged();
}

rfb::MsgWriter* V5ServerRole::getWriter() { return writer_.get(); }

}  // namespace rfbtest
