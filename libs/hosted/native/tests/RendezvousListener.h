#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudDouble.h"
#include "hosted/RfbOfferCallback.h"
#include "io/Io.h"
#include "native/HostedRendezvous.h"
#include "plat/SharedPtr.h"

namespace crypto {
class RsaPublicKeyGetter;
}

namespace plat {
class Clock;
}

namespace hosted::test {

// A computer that accepts cloud connections through the double: a
// HostedRendezvous with a configuration, HTTP context, discovery, native
// offer manager and RFB offer provider of its own, on the calling thread's
// loop. What it accepts is kept in `accepted` (owned) unless onAccept is
// set, which then takes each connection.
//
//   RendezvousListener listener(cloud, {.principal = "server-two"});
//   listener.start();
//   client.runUntil([&] { return listener.present(); });
//   ... connect; client.runUntil([&] { return !listener.accepted.empty(); });
//
// PskServerEnd (CloudRfbSession.h) serves an accepted connection with the
// shared pre-shared-key server end.
// A UDP port on loopback that nothing listens on.
int deadUdpPort();

class RendezvousListener : private HostedRendezvousCallback, private io::IoAcceptor {
 public:
  struct Options {
    const char* principal = "server-two";
    const char* secret = "listener-secret";
    uint32_t connTypes = 7;
    const char* expectedPrincipal = nullptr;
    // The RSA key digest its offers carry; none by default.
    crypto::RsaPublicKeyGetter* keySource = nullptr;
    // Its completion offers and the peer offers it takes name only a port
    // nobody answers at: ICE fails both ways and the relay takes over.
    bool breakIce = false;
    const plat::Clock* clock = nullptr;
  };

  explicit RendezvousListener(CloudDouble& cloud) : RendezvousListener(cloud, Options()) {}
  RendezvousListener(CloudDouble& cloud, Options options);
  ~RendezvousListener() override;
  RendezvousListener(const RendezvousListener&) = delete;
  RendezvousListener& operator=(const RendezvousListener&) = delete;

  // Creates the listener (again after a stop or a failure).
  void start();
  // Deletes the listener; accepted connections stay.
  void stop();
  // Whether the double holds a poll of its principal open.
  bool present();
  // With QTM_RECORD_POLL_ANSWERS naming a folder, writes there the poll
  // answers the double sent to this principal, named after the test
  // ("Suite.Test-N"): the recorded seeds of RendezvousPollFuzz. start()
  // then turns the double's recording of them on.
  void recordPollAnswers();
  HostedRendezvous* rendezvous() { return rendezvous_.get(); }
  const plat::SharedPtr<HostedConfig>& config() const { return config_; }

  std::function<void(HostedIo*)> onAccept;
  std::vector<HostedIo*> accepted;
  // "CODE: text" of each rendezvousFailed; the listener is gone after one.
  std::vector<std::string> failures;
  std::vector<uint32_t> states;
  int polls = 0;
  int incoming = 0;

 private:
  class BrokenIceManager;

  void rendezvousFailed(HostedRendezvous*, const HostedException& error, uint32_t) override;
  void rendezvousState(HostedRendezvous*, uint32_t state) override { states.push_back(state); }
  void rendezvousPolled(HostedRendezvous*) override { polls++; }
  void incomingConnection(HostedRendezvous*) override { incoming++; }
  void ioAccept(io::Io* io) override;

  CloudDouble& cloud_;
  Options options_;
  plat::SharedPtr<HostedConfig> config_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  plat::SharedPtr<OfferManager> manager_;
  std::unique_ptr<RfbOfferCallback> provider_;
  std::unique_ptr<HostedRendezvous> rendezvous_;
};

}  // namespace hosted::test
