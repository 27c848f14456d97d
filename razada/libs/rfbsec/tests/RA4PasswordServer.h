#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedRfbServer.h"
#include "V5ServerRole.h"
#include "qvutil/SecNums.h"

namespace rfbsectest {

// The scripted server at version 5.0: it picks the RA4 suite, asks under it
// for a user name and password (method 1), accepts whatever arrives, sends
// ServerInit and then reads the viewer's messages until it goes. What the
// viewer offered and sent is kept for the test to check once the server
// thread has ended.
struct RA4PasswordServer {
  uint16_t width = 64;
  uint16_t height = 48;
  std::string desktopName = "v5desk";
  // Which of the test keys (testKey) the server presents as its identity.
  int key = 0;

  // When set, it answers the credentials in place of the success (with a
  // close reason, say), and the script ends there.
  std::function<void(rfbtest::V5ServerRole&)> refuse;

  // When set, the peer takes over once ClientInit has arrived, speaking
  // under the suite's streams in version 5's framing: it offers the
  // extensions named in offers, sends ServerInit and runs session in place
  // of reading until the viewer goes. Key messages are not looked at from
  // then on: the RA4 suite's viewer sends none after authentication.
  std::vector<std::string> offers;
  std::function<void(rfbtest::ScriptedRfbServer::Peer&)> session;

  qvutil::SecNums offeredSuites;
  std::string credentials;  // "user/password"
  // Set once ServerInit went out; may be polled while the server runs.
  std::atomic<bool> opened{false};

  void serve(rfbtest::ScriptedRfbServer::Peer& peer);
};

}  // namespace rfbsectest
