#include "FopsRelay.h"

#include "SessionFixture.h"
#include "plat/Exception.h"

namespace fopstest {

void serveFops(rfbtest::ScriptedRfbServer::Peer& peer, const std::string& root,
               const std::vector<std::string>& offers, const FopsTestServer::Options& options,
               const AfterReceive& afterReceive) {
  FopsTestServer fops(root, options);
  vwrtest::serveHandshake(peer, 4, 1, nullptr, offers);
  try {
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type != 18 || r.text != "SFops") continue;
      fops.receive(std::string(r.data.begin(), r.data.end()));
      if (afterReceive && !afterReceive(fops)) {
        peer.drop();
        return;
      }
      for (const std::string& m : fops.take())
        peer.extensionMsg("CFops", std::vector<uint8_t>(m.begin(), m.end()));
    }
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

}  // namespace fopstest
