#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "hosted/OfferManager.h"
#include "native/HostedStun.h"
#include "native/HostedTurn.h"
#include "plat/SharedPtr.h"

namespace hosted {

class HostedConfig;
class HostedDiscovery;
class HostedHttp;

// The offer manager over the program's own STUN and TURN clients.
class NativeOfferManager : public OfferManager {
 public:
  class NativeOffer;

  NativeOfferManager(const plat::SharedPtr<HostedConfig>& config,
                     const plat::SharedPtr<HostedHttp>& http,
                     const plat::SharedPtr<HostedDiscovery>& discovery);
  ~NativeOfferManager() override;

  static plat::SharedPtr<OfferManager> create(const plat::SharedPtr<HostedConfig>& config,
                                              const plat::SharedPtr<HostedHttp>& http,
                                              const plat::SharedPtr<HostedDiscovery>& discovery);

  bool directOffersSupported() override { return true; }
  std::unique_ptr<DirectOffer> createOffer(Owner* owner, uint32_t acceptMask) override;
  std::unique_ptr<DirectOffer> createCompletionOffer(const CompletionRequest& request) override;
  std::unique_ptr<io::IoConnector> makeTcpConnector(const char* host, int port) override;
  const char* errorText(bool udp, const plat::Exception& e) override;

  const plat::SharedPtr<HostedStun>& stun() const { return stun_; }
  const plat::SharedPtr<HostedTurn>& turn() const { return turn_; }

 private:
  plat::SharedPtr<HostedStun> stun_;
  plat::SharedPtr<HostedTurn> turn_;
};

// One offer's gathering: STUN, or for a completion offer TURN first and
// STUN when TURN fails for another reason than a vanished completion.
class NativeOfferManager::NativeOffer : public OfferManager::DirectOffer,
                                        private HostedStunCallback,
                                        private HostedTurnCallback {
 public:
  NativeOffer(Owner* owner, uint32_t gatherMask, uint32_t acceptMask,
              const plat::SharedPtr<HostedStun>& stun, const plat::SharedPtr<HostedTurn>& turn);
  ~NativeOffer() override;
  NativeOffer(const NativeOffer&) = delete;
  NativeOffer& operator=(const NativeOffer&) = delete;

  void startStun();
  void startTurn(const CompletionRequest& request);

  void takePaths(const std::vector<Candidate>& peerCandidates,
                 std::vector<plat::SharedPtr<IceSender>>& senders,
                 std::vector<plat::SharedPtr<IceRemote>>& remotes) override;

  // For tests and logs.
  bool pending() const { return pending_; }
  const std::vector<plat::SharedPtr<IceSender>>& senders() const { return senders_; }

 private:
  void stunComplete(std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets,
                    std::vector<StunReflexive>& reflexive) override;
  void turnSucceeded(std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets,
                     std::vector<std::pair<plat::SharedPtr<TurnMux>, io::IpInfo>>& reflexive,
                     const plat::SharedPtr<TurnDgram>& relay) override;
  void turnFailed(const HostedException& error) override;

  void addHosts(std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets,
                std::vector<Candidate>& out);
  void addSender(const plat::SharedPtr<IceSender>& sender);
  void report(std::vector<Candidate>& candidates);

  Owner* owner_;
  uint32_t gatherMask_;
  uint32_t acceptMask_;
  plat::SharedPtr<HostedStun> stun_;
  plat::SharedPtr<HostedTurn> turn_;
  bool pending_ = true;
  bool stunStarted_ = false;
  bool turnStarted_ = false;
  std::vector<plat::SharedPtr<IceSender>> senders_;
};

}  // namespace hosted
