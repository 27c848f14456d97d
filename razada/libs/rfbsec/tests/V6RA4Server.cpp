/*
 * Serves one viewer connection from version line to disconnect under an RA4 suite, with a
 * protected media channel at version 6 and without one at version 5, and cuts pictures into RTP
 * packets for the video. serve() goes through the handshake in order, records what was agreed, and
 * sets opened when the results may be read. RtpFrames carries sequence number and timestamp from
 * frame to frame, so one stream needs one instance.
 */
#include "V6RA4Server.h"

#include <algorithm>

#include "AuthServerRole.h"
#include "MemIo.h"
#include "RtpRfbPacketiser.h"
#include "ScriptedRtpPeer.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "VideoStreamSupport.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "rfb/CipherSuites.h"

namespace rfbsectest {

std::vector<std::string> RtpFrames::next(const rfb::ManagedPixelBuffer& pic) {
  std::vector<rfb::test::SourceRect> rects;
  const int32_t w = pic.width(), h = pic.height();
  // Bands are 16 rows high and the last is cut to the picture: a height of 40 gives rows 0-16,
  // 16-32 and 32-40.
  for (int32_t y = 0; y < h; y += 16)
    rects.push_back({0, rfb::Rect(0, y, w, std::min(h, y + 16)), {}, {}});
  auto payloads = rfb::test::packetise(
      rects, 1100, 1, plat::Point(w, h), rfb::PixelFormat::rgb888(),
      [&](const rfb::test::SourceRect& s, bool) { return rfb::test::rawBody(pic, s.r); });
  std::vector<std::string> out;
  for (size_t i = 0; i < payloads.size(); i++)
    out.push_back(rfb::test::rtpPacket(kSsrc, seq++, ts, i + 1 == payloads.size(), payloads[i]));
  // Moves on only after the whole frame, since its packets share one timestamp: 5000 for the first
  // frame, 8000 for the second.
  ts += 3000;
  return out;
}

size_t RtpFrames::send(io::Dgram& media, const rfb::ManagedPixelBuffer& pic) {
  const std::vector<std::string> packets = next(pic);
  for (const std::string& p : packets) media.sendBytes(p.data(), static_cast<uint32_t>(p.size()));
  // Counts the packets handed to media, not those that arrive.
  return packets.size();
}

void V6RA4Server::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  peer.sendVersion(6, 0);
  const std::string line = peer.readVersionLine();
  const bool v6 = line == "RFB 006.000\n";
  if (!v6 && line != "RFB 005.000\n") throw plat::ExceptionFmt("version line %s", line.c_str());
  // media has to be set before serve() if the viewer may answer with version 6.
  if (v6 && !media) throw plat::Exception("version 6 without a media channel");
  const rfb::Version version = v6 ? rfb::Version(6, 0) : rfb::Version(5, 0);
  rfbtest::V5ServerRole role(peer.socketIn(), peer.socketOut());
  rfbtest::V5ServerRole::Offer offer = role.readOffer();
  const uint32_t suiteId = rfb::cipherSuite::kRA4_256;
  // The agreed version can be 5.0, while the last argument stays at the 6.0 announced above.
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
  // Any user and password are let in; they are recorded for the test to compare.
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
    // The offer starts at byte 5, so a body of exactly five bytes passes and gives an empty offer.
    if (init.body.size() < 5) throw plat::Exception("ClientInit without an offer");
    if (!suite.conn.mediaChannelProtected()) throw plat::Exception("media channel unprotected");
    si.str32(desktopName)
        .u8(0)
        .str32(rtpPeer.answer(std::string(init.body.begin() + 5, init.body.end())));
    // Taken only once the channel is known to be protected, so the test never gets the bare one
    // from here.
    protectedMedia = suite.conn.mediaChannel();
  } else {
    si.u16(width).u16(height).pixelFormat32().str8(desktopName);
  }
  agreed = version;
  role.sendMsg(16, si);
  // Stored last: a thread that reads true from this atomic also sees agreed, credentials and
  // protectedMedia as written above.
  opened = true;
  try {
    for (;;) {
      rfbtest::V5ServerRole::Msg m = suite.readClientMsg();
      // Quality selection's offers: answered at once, provisional ones too.
      if (m.type != 25 || m.body.empty() || m.body[0] != 1) continue;
      rfbtest::Bytes b;
      b.u8(0).u8(0).str32(rtpPeer.answer(std::string(m.body.begin() + 5, m.body.end())));
      role.sendMsg(25, b);
      // Raised after the send, so the count never runs ahead of the answers sent.
      offersAnswered++;
    }
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

}  // namespace rfbsectest
