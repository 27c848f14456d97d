// A poll answer from the rendezvous service, handled by a listener that has
// just answered one complete-offer action (its pending connection has
// correlation id 1) and one complete-data-relay-offer action (id 2): the
// actions, offers, attributes and application data all come from other
// computers. Nothing may crash or leak; a bad answer stops the listener.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BootstrapFixture.h"
#include "TestPki.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "hosted/OfferManager.h"
#include "hosted/RfbOfferCallback.h"
#include "io/FdManager.h"
#include "native/HostedRendezvous.h"

namespace {

// Offers that gather nothing and connections that never connect: the
// fuzzed data is all there is.
class QuietManager : public hosted::OfferManager {
  struct Offer : DirectOffer {
    void takePaths(const std::vector<hosted::Candidate>&,
                   std::vector<plat::SharedPtr<hosted::IceSender>>&,
                   std::vector<plat::SharedPtr<hosted::IceRemote>>&) override {}
  };
  struct Connector : io::IoConnector {
    void connect(io::IoConnected*) override {}
    using io::IoConnector::connect;
  };

 public:
  bool directOffersSupported() override { return true; }
  std::unique_ptr<DirectOffer> createOffer(Owner*, uint32_t) override {
    return std::make_unique<Offer>();
  }
  std::unique_ptr<DirectOffer> createCompletionOffer(const CompletionRequest&) override {
    return std::make_unique<Offer>();
  }
  std::unique_ptr<io::IoConnector> makeTcpConnector(const char*, int) override {
    return std::make_unique<Connector>();
  }
  const char* errorText(bool, const plat::Exception&) override { return nullptr; }
};

struct Owner : hosted::HostedRendezvousCallback {
  void rendezvousFailed(hosted::HostedRendezvous*, const hosted::HostedException&,
                        uint32_t) override {}
  void rendezvousState(hosted::HostedRendezvous*, uint32_t) override {}
  void rendezvousPolled(hosted::HostedRendezvous*) override {}
  void incomingConnection(hosted::HostedRendezvous*) override {}
};

plat::MBuf bytesOf(const hosted::BedMap& map) {
  std::vector<uint8_t> b = hosted::bedEncode(map);
  plat::MBuf out;
  out.assign(int32_t(b.size()), b.data());
  return out;
}

plat::MBuf priming() {
  hosted::BedMap top;
  hosted::BedPtr actions(new hosted::BedSeq);
  hosted::BedPtr offer(new hosted::BedMap);
  offer->asMap().setString("/type", "rendezvous/peer/complete-offer-action");
  offer->asMap().setInt("rns/complete-correlation-id", 11);
  actions->asSeq().append(offer);
  hosted::BedPtr relay(new hosted::BedMap);
  relay->asMap().setString("/type", "rendezvous/peer/complete-data-relay-offer-action");
  relay->asMap().setInt("rns/complete-correlation-id", 12);
  actions->asSeq().append(relay);
  top.set("rns/actions", actions);
  top.setInt("rns/poll-timeout-secs", 30);
  return bytesOf(top);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static io::FdSelectManager loop;
  // Any anchor does: no connection is made. A fixed certificate, as making
  // the test PKI took this target's whole time budget.
  static const std::string package = hostedtest::vendorPackage(
      {ssltest::readText(std::string(ssltest::kTestData) + "/ec-P-384.cert.pem")},
      hostedtest::unsignedDocument(hostedtest::BootstrapSpec()));
  plat::SharedPtr<hosted::HostedConfig> config(
      new hosted::HostedConfig(package.data(), package.size(), nullptr, "listener"));
  plat::SharedPtr<hosted::HostedHttp> http(new hosted::HostedHttp(config, nullptr));
  plat::SharedPtr<hosted::HostedDiscovery> discovery(new hosted::HostedDiscovery(config, http));
  plat::SharedPtr<hosted::OfferManager> manager(new QuietManager);
  hosted::RfbOfferCallback provider(nullptr);
  Owner owner;
  {
    hosted::HostedRendezvous listener(config, http, discovery, manager, &provider, &owner, 7,
                                      nullptr);
    listener.setNextCorrelationId(1);
    listener.takePollAnswer(priming());
    plat::MBuf body;
    body.assign(int32_t(size), data);
    listener.takePollAnswer(std::move(body));
  }
  // Connections that were dropped finish on the loop.
  for (int i = 0; i < 20 && loop.runOnce(0); i++) {
  }
  return 0;
}
