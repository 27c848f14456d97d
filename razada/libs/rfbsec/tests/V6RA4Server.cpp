#include "V6RA4Server.h"

#include "AuthServerRole.h"
#include "MemIo.h"
#include "ScriptedRtpPeer.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "rfb/CipherSuites.h"

namespace rfbsectest {

void V6RA4Server::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  peer.sendVersion(6, 0);
  const std::string line = peer.readVersionLine();
  const bool v6 = line == "RFB 006.000\n";
  if (!v6 && line != "RFB 005.000\n") throw plat::ExceptionFmt("version line %s", line.c_str());
  if (v6 && !media) throw plat::Exception("version 6 without a media channel");
  const rfb::Version version = v6 ? rfb::Version(6, 0) : rfb::Version(5, 0);
  rfbtest::V5ServerRole role(peer.socketIn(), peer.socketOut());
  rfbtest::V5ServerRole::Offer offer = role.readOffer();
  const uint32_t suiteId = rfb::cipherSuite::kRA4_256;
  role.choose(offer, suiteId, version, rfb::Version(6, 0));
  ServerSuite suite(role, peer, suiteId);
  // Wrapped by the suite once both directions have keys.
  if (v6) suite.conn.setMediaChannel(media, false);
  suite.establish();
  role.readClientKeys();
  qvauth::AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  role.offerAuth(offers);
  if (role.readAuthChoice() != 1) throw plat::Exception("client did not choose method 1");
  qvauthtest::UserPasswd up = role.readUserPasswd();
  credentials = up.user + "/" + up.password;
  role.renegotiate();
  role.authComplete();
  rfbtest::V5ServerRole::Msg init = suite.readClientMsg();
  if (init.type != 16) throw plat::ExceptionFmt("message %d instead of ClientInit", init.type);
  rtp::test::ScriptedRtpPeer rtpPeer;
  rtpPeer.videoFormat = "RFB/100000";
  rtpPeer.videoFmtp = fmtp;
  rfbtest::Bytes si;
  if (v6) {
    if (init.body.size() < 5) throw plat::Exception("ClientInit without an offer");
    if (!suite.conn.mediaChannelProtected()) throw plat::Exception("media channel unprotected");
    si.str32(desktopName)
        .u8(0)
        .str32(rtpPeer.answer(std::string(init.body.begin() + 5, init.body.end())));
    protectedMedia = suite.conn.mediaChannel();
  } else {
    si.u16(width).u16(height).pixelFormat32().str8(desktopName);
  }
  agreed = version;
  role.sendMsg(16, si);
  opened = true;
  try {
    for (;;) {
      rfbtest::V5ServerRole::Msg m = suite.readClientMsg();
      // Quality selection's offers: answered at once, provisional ones too.
      if (m.type != 25 || m.body.empty() || m.body[0] != 1) continue;
      rfbtest::Bytes b;
      b.u8(0).u8(0).str32(rtpPeer.answer(std::string(m.body.begin() + 5, m.body.end())));
      role.sendMsg(25, b);
      offersAnswered++;
    }
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

}  // namespace rfbsectest
