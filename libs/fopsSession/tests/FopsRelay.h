#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FopsTestServer.h"
#include "ScriptedRfbServer.h"

namespace fopstest {

// What a test may do after the server took one of the viewer's messages
// (before its answers go out); false drops the connection.
using AfterReceive = std::function<bool(FopsServerSide& fops)>;

// Who answers: the double written from the protocol's description, or the
// server's helper's own protocol and local file server.
enum class FopsServerKind { Double, Helper };

// The RFB server's side of a session with file transfer: the handshake at
// version 4.1 offering the extensions named, then every "SFops" extension
// message to a server serving root (the double with its options, or the
// helper's) and its answers back as "CFops" messages, until the viewer goes.
void serveFops(rfbtest::ScriptedRfbServer::Peer& peer, const std::string& root,
               const std::vector<std::string>& offers,
               const FopsTestServer::Options& options = FopsTestServer::Options(),
               const AfterReceive& afterReceive = nullptr,
               FopsServerKind kind = FopsServerKind::Double);

}  // namespace fopstest
