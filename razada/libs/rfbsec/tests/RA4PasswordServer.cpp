/*
 * Plays the server's side of one connection in a fixed order, suite, credentials, then ClientInit,
 * with an exception if the viewer departs from it. It branches twice: refuse ends the script after
 * the credentials, and session takes over the suite's streams after ClientInit.
 */
#include "RA4PasswordServer.h"

#include "AuthServerRole.h"
#include "MemIo.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "rfb/CipherSuites.h"
#include "rfb/PixelFormat.h"

namespace rfbsectest {

void RA4PasswordServer::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  Ra4ServerStart start(peer, testKey(key));
  offeredSuites = start.offeredSuites();
  rfbtest::V5ServerRole& role = start.role();
  ServerSuite& suite = start.suite();
  qvauth::AuthOffers methods;
  methods.add(1, qvauthtest::userPasswdOfferData(true, true));
  role.offerAuth(methods);
  if (role.readAuthChoice() != 1) throw plat::Exception("client did not choose method 1");
  qvauthtest::UserPasswd up = role.readUserPasswd();
  credentials = up.user + "/" + up.password;
  if (refuse) {
    refuse(role);
    return;
  }
  role.renegotiate();
  role.authComplete();
  rfbtest::V5ServerRole::Msg init = suite.readClientMsg();
  if (init.type != 16) throw plat::ExceptionFmt("message %d instead of ClientInit", init.type);
  if (session) {
    // Whatever the role still buffers has to go out before the peer starts writing to the same
    // streams.
    role.flush();
    peer.setSecurityStreams(suite.conn.inStream(), suite.conn.outStream());
    peer.startFraming();
    peer.offerExtensions(offers);
    peer.serverInit(width, height, rfb::PixelFormat::rgb888(), desktopName);
    // Set before session runs, so that a test polling it can act while the session is going on.
    opened = true;
    session(peer);
    return;
  }
  rfbtest::Bytes si;
  si.u16(width).u16(height).pixelFormat32().str8(desktopName);
  role.sendMsg(16, si);
  opened = true;
  try {
    // Only an exception leaves this loop, which is how the viewer's departure shows.
    for (;;) suite.readClientMsg();
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

}  // namespace rfbsectest
