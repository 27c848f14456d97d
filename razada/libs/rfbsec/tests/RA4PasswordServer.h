#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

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

  qvutil::SecNums offeredSuites;
  std::string credentials;  // "user/password"
  // Set once ServerInit went out; may be polled while the server runs.
  std::atomic<bool> opened{false};

  void serve(rfbtest::ScriptedRfbServer::Peer& peer);
};

}  // namespace rfbsectest
