#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hosted/Candidate.h"
#include "plat/SharedPtr.h"

namespace io {
class IoConnector;
}

namespace plat {
class Exception;
}

namespace hosted {

class IceRemote;
class IceSender;

// The transport name of peer-to-peer UDP addresses in offers.
inline constexpr char kP2pUdpTransport[] = "QRTC2-UDP";
// The transport of a route through a TURN relay.
inline constexpr char kTurnUdpTransport[] = "TURN/UDP";

// Gathers the local candidates of a cloud connection's direct offer and,
// with the peer's answer, hands out the senders and remotes that ICE checks.
class OfferManager {
 public:
  // The connection an offer gathers for: told once, with the list (empty
  // when nothing could be gathered), never from inside the offer's creation.
  class Owner {
   public:
    virtual void localCandidates(std::vector<Candidate>& candidates) = 0;
    virtual ~Owner();
  };

  class DirectOffer {
   public:
    virtual ~DirectOffer();
    // The peer's candidates of an accepted kind become remotes; the offer's
    // senders move to the caller (a second call yields none).
    virtual void takePaths(const std::vector<Candidate>& peerCandidates,
                           std::vector<plat::SharedPtr<IceSender>>& senders,
                           std::vector<plat::SharedPtr<IceRemote>>& remotes) = 0;
  };

  struct CompletionRequest {
    Owner* owner = nullptr;
    uint32_t gatherMask = 1;
    uint32_t acceptMask = 1;
    const char* turnReservationUri = nullptr;
    int64_t correlationId = 0;
    const char* regionName = nullptr;
    // Negative for none.
    int64_t requestedBandwidth = -1;
  };

  virtual ~OfferManager();
  virtual bool directOffersSupported() = 0;
  virtual std::unique_ptr<DirectOffer> createOffer(Owner* owner, uint32_t acceptMask) = 0;
  virtual std::unique_ptr<DirectOffer> createCompletionOffer(const CompletionRequest& request) = 0;
  // A connector to host and port for the data relay; the caller owns it.
  virtual std::unique_ptr<io::IoConnector> makeTcpConnector(const char* host, int port) = 0;
  // A translated text for a socket error, or null; with udp the error
  // number alone decides.
  virtual const char* errorText(bool udp, const plat::Exception& e) = 0;
};

}  // namespace hosted
