#include "PubkeyV5Server.h"

#include "MemIo.h"
#include "PubkeyServerRole.h"
#include "SessionFixture.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "rdr/MemInStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgTypes.h"

namespace pubkeytest {

using qvauthtest::KeyEntry;
using qvauthtest::KeyMessage;

std::string describe(const KeyMessage& m) {
  if (m.subtype == 1)
    return "query[" + std::to_string(m.entries.size()) + ";" + (m.hasUser ? m.user : "-") + "]";
  if (m.subtype == 2) return "signature[" + m.user + "]";
  return "cancel";
}

void PubkeyServer::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  rfbsectest::Ra4ServerStart start(peer);
  rfbtest::V5ServerRole& role = start.role();
  bool ok = false;
  try {
    for (int i = 0; i < offers && !ok; i++) ok = runMethod(role);
    if (!ok && passwordAfter) {
      qvauth::AuthOffers methods;
      methods.add(1, qvauthtest::userPasswdOfferData(true, true));
      role.offerAuth(methods);
      if (role.readAuthChoice() != 1) throw plat::Exception("client did not choose method 1");
      qvauthtest::UserPasswd up = role.readUserPasswd();
      credentials = up.user + "/" + up.password;
      ok = true;
    }
    if (!ok) {
      vwrtest::sendV5CloseReason(role, kNoMethods, 1, "NoAuthMethods");
      vwrtest::readUntilClosed(role);
      return;
    }
  } catch (const plat::Exception&) {
    // The viewer ended the connection itself.
    return;
  }
  rfbsectest::serveAuthenticatedSession(role, start.suite(), peer, "keyed", opened, dropAfterInit);
}

bool PubkeyServer::runMethod(rfbtest::V5ServerRole& role) {
  qvauth::AuthOffers methods;
  methods.add(3, qvauthtest::pubkeyOfferData(types));
  role.offerAuth(methods);
  const uint32_t chosen = role.readAuthChoice();
  if (chosen != 3) throw plat::ExceptionFmt("client chose method %u", chosen);
  for (;;) {
    rfbtest::V5ServerRole::Msg m = role.readMsg();
    while (m.type == rfb::msgTypeSync) m = role.readMsg();
    if (m.type != 24) throw plat::ExceptionFmt("message %d in method 3", m.type);
    rdr::MemInStream in(m.body.data(), int32_t(m.body.size()));
    const KeyMessage km = qvauthtest::readKeyMessage(in);
    messages.push_back(describe(km));
    if (km.subtype == 3) return false;
    if (km.subtype == 1) {
      std::vector<KeyEntry> answer;
      for (const KeyEntry& asked : km.entries)
        for (const KeyEntry& k : known)
          if (asked.form == k.form && asked.hash == k.hash) answer.push_back(k);
      qvauthtest::writeKeyList(role.startMsg(24), listed ? *listed : answer);
      role.endMsg(true);
      continue;
    }
    bool isKnown = false;
    for (const KeyEntry& k : known)
      if (k.hash == pubkeytest::sha256(km.keyWire) && k.user == km.user) isKnown = true;
    const plat::MBuf& sid = role.core().sessionId();
    const bool good =
        isKnown && pubkeytest::verify(
                       km, pubkeytest::signedData(
                               pubkeytest::Bytes(sid.data(), sid.data() + sid.size()), km.user));
    verdicts.push_back(good);
    qvauthtest::writeKeyResult(role.startMsg(24), good && verdict);
    role.endMsg(true);
    return good && verdict;
  }
}

}  // namespace pubkeytest
