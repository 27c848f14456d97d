#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CloudDouble.h"
#include "hosted/Bed.h"
#include "hosted/HostedRequest.h"
#include "hosted/RfbOfferCallback.h"
#include "native/HostedIo.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace hosted::test {

// A session's reading side: every byte that arrives, and whether the
// stream ended.
struct ByteSink : io::IoHandler {
  void ioReadable(io::Io* io) override;
  void ioShutdown(io::Io*) override { ended = true; }
  std::string received;
  bool ended = false;
};

// The listening side of one cloud connection, played through the double's
// rendezvous service on the test's loop: it keeps a poll open, answers the
// broker's completion actions with a listening HostedIo's offer, and takes
// the connect action that follows (the peer's offer, or a relay end).
class CloudListener : private HostedRequestCallback,
                      private HostedIoCallback,
                      private plat::Timer::Callback {
 public:
  struct Options {
    const char* principal = "server-two";
    // Whether its polls carry a peer-to-peer and a data-relay offer.
    bool peerToPeer = true;
    bool dataRelay = true;
    // Its completion offer, and the peer's offer it takes, name only a port
    // nobody answers at: ICE fails both ways.
    bool breakIce = false;
    // It never joins the relay session it is given.
    bool ignoreRelayConnect = false;
    int pollSecs = 5;
    // Its RSA key's source for the RFB offer (none: no digest offered).
    crypto::RsaPublicKeyGetter* keys = nullptr;
  };

  CloudListener(CloudDouble& cloud, Options options);
  ~CloudListener() override;
  CloudListener(const CloudListener&) = delete;
  CloudListener& operator=(const CloudListener&) = delete;

  void start();
  // Stops polling; the connection stays.
  void stop();
  // Whether the double counts it present (its poll is open).
  bool present();

  // The connection once asked for; ready after ioReady.
  HostedIo* io = nullptr;
  int ready = 0;
  std::vector<std::string> failures;
  std::vector<std::string> actions;
  // The relay connect action's application data carried the hash of the
  // connecting side's secret; and it matched the secret of the offer.
  bool relayHadHash = false;
  bool hashMatched = false;
  std::string caller;

 private:
  void poll();
  void requestComplete(HostedRequest* request, plat::MBuf&& body, const char* type) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  void offerReady(HostedIo* io, bool hasAddresses) override;
  void appDataReady(HostedIo* io, const plat::MBuf& data) override;
  void dataRelayNeeded(HostedIo* io) override {}
  void ioFailed(HostedIo* io, const HostedException& error) override;
  void ioReady(HostedIo* io) override;
  bool timerExpired(plat::Timer* timer) override;

  void makeIo(uint32_t gatherMask);
  void takeAction(const BedMap& action);
  void completeIfReady();
  void deadPorts(const BedSeq& addresses);

  CloudDouble& cloud_;
  Options options_;
  plat::SharedPtr<HostedConfig> config_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  plat::SharedPtr<OfferManager> manager_;
  RfbOfferCallback provider_;
  std::unique_ptr<HostedRequest> request_;
  plat::Timer retry_;
  bool stopped_ = false;
  // Correlation ids of the completion asked for (0: none), and whether the
  // connection's offer and application data are there.
  int64_t p2pCorrelation_ = 0, relayCorrelation_ = 0;
  bool offered_ = false, hasAppData_ = false;
  plat::MBuf appData_;
  plat::MBuf offerAppData_;
  // The completion offers the next poll carries.
  plat::SharedPtr<BedValue> p2pCompletion_, relayCompletion_;
  int deadPort_ = 0;
};

}  // namespace hosted::test
