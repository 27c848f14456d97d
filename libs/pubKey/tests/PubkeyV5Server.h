// The scripted version-5 server of public-key authentication for whole
// sessions: RA4, then method 3 as the server's side of PubkeyServerRole.h
// speaks it (each signature checked with OpenSSL's libcrypto).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "ScriptedRfbServer.h"

namespace rfbtest {
class V5ServerRole;
}

namespace pubkeytest {

// The server's close when no method is left.
constexpr const char* kNoMethods = "There are no usable authentication schemes.";

// One message of method 3 as a line: "query[keys;user]" ("-" for no user),
// "signature[user]" or "cancel".
std::string describe(const qvauthtest::KeyMessage& m);

// RA4, then method 3 offered `offers` times. A query is answered with the
// keys it knows among those asked (or with `listed`); a signature is
// accepted when its key and user are known, OpenSSL verifies it over the
// connection's session id, and `verdict` allows. When no run succeeded it
// offers user name and password (`passwordAfter`) or closes with
// "NoAuthMethods". An accepted connection is served until the viewer goes,
// or dropped at once (`dropAfterInit`). What happened is kept for the test
// once the server thread has ended; `opened` may be polled meanwhile.
struct PubkeyServer {
  std::vector<uint8_t> types{1, 2, 3, 4, 5, 6};
  std::vector<qvauthtest::KeyEntry> known;
  std::optional<std::vector<qvauthtest::KeyEntry>> listed;
  bool verdict = true;
  int offers = 1;
  bool passwordAfter = false;
  bool dropAfterInit = false;

  std::vector<std::string> messages;
  std::vector<bool> verdicts;
  std::string credentials;
  std::atomic<bool> opened{false};

  void serve(rfbtest::ScriptedRfbServer::Peer& peer);

 private:
  // One run of method 3; true when a signature was accepted.
  bool runMethod(rfbtest::V5ServerRole& role);
};

}  // namespace pubkeytest
