#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/String.h"

namespace rfbtest {
class V5ServerRole;
}

namespace hosted {
class HostedIo;
}

namespace hosted::test {

class CloudClient;

struct RfbRun {
  uint32_t suite;
  // The server's end refuses or fails; the run ends when the viewer closes.
  bool failureExpected = false;
  // The server sends one Raw update of 2x2 pixels 0x5A5A5A5A after
  // ServerInit, and the run waits for the viewer to read it.
  bool firstUpdate = false;
  // What the server does after ServerInit instead (on its script's thread).
  std::function<void(rfbtest::V5ServerRole&)> then = nullptr;
  // How long the server's end waits for each read (a viewer whose user
  // answers prompts needs longer).
  int32_t timeoutMs = 20000;
};

struct PskServerOutcome;

// The shared pre-shared-key server end behind an accepted cloud connection:
// servePskSession (desktop "clouddesk") on the thread of a scripted server
// whose socket is bridged to the connection on the calling thread's loop.
// The connection stays the caller's and must outlive this object.
//
//   listener.onAccept = [&](HostedIo* io) {
//     accepted.reset(io);
//     server = std::make_unique<PskServerEnd>(io, io->flags(), RfbRun{suite, false, true});
//   };
class PskServerEnd {
 public:
  PskServerEnd(HostedIo* io, const plat::StringSet& serverProps, const RfbRun& run);
  // Ends the socket and waits for the script.
  ~PskServerEnd();
  PskServerEnd(const PskServerEnd&) = delete;
  PskServerEnd& operator=(const PskServerEnd&) = delete;

  // The suites the viewer offered (once its offer has come).
  std::vector<uint32_t> offered() const;
  // The suite was refused with these keys.
  bool refused() const;
  std::string refusal() const;
  // What went wrong in the script.
  std::string error();
  // The cloud connection or the script's socket has ended.
  bool ended() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// One RFB session over a pair of cloud connections on the client's loop: the
// viewer (PskViewer) on viewerIo, the shared pre-shared-key server end
// (servePskSession, on a thread, its socket bridged to serverIo) with the
// keys in serverProps. Answers "ServerInit clouddesk", with firstUpdate
// "update clouddesk suite N pixel 5a5a5a5a", "closed: REASON", or what it
// waited for.
std::string rfbSession(CloudClient& client, HostedIo* viewerIo, HostedIo* serverIo,
                       const plat::StringSet& serverProps, const RfbRun& run);

// The viewer's half alone, for a server end in another process (or the one
// given, whose refusal then ends the wait). Answers as rfbSession does.
std::string viewerSession(CloudClient& client, HostedIo* viewerIo, const RfbRun& run,
                          PskServerEnd* server = nullptr);

}  // namespace hosted::test
