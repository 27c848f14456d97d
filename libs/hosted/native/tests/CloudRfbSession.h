#pragma once

#include <cstdint>
#include <string>

#include "plat/String.h"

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
};

// One RFB session over a pair of cloud connections on the client's loop: the
// viewer (PskViewer) on viewerIo, the shared pre-shared-key server end
// (servePskSession, on a thread, its socket bridged to serverIo) with the
// keys in serverProps. Answers "ServerInit clouddesk", with firstUpdate
// "update clouddesk suite N pixel 5a5a5a5a", "closed: REASON", or what it
// waited for.
std::string rfbSession(CloudClient& client, HostedIo* viewerIo, HostedIo* serverIo,
                       const plat::StringSet& serverProps, const RfbRun& run);

}  // namespace hosted::test
