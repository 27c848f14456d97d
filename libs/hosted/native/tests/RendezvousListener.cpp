/*
 * Runs the accepting end of a cloud connection for tests against the cloud double. The constructor
 * builds configuration, HTTP context, discovery and offer manager, each from the ones before it,
 * and start() hands them to a HostedRendezvous whose callbacks come back to this object. With
 * breakIce the offer manager is wrapped, and candidates passing through it in either direction get
 * a dead port. present() and recordPollAnswers() learn what happened by asking the double, not the
 * rendezvous.
 */
#include "RendezvousListener.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "IoTestLoop.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "native/NativeOfferManager.h"
#include "plat/Base64.h"
#include "plat/Json.h"

namespace hosted::test {
namespace {

// The port is changed in the candidate's BED form and the candidate rebuilt from that map, in
// place in the caller's list.
void deadPorts(std::vector<Candidate>& list, int port) {
  for (Candidate& c : list) {
    BedMap m;
    c.toBed(m);
    m.setInt("any/port", port);
    c = Candidate::fromBed(m);
  }
}

}  // namespace

// The native manager, with every candidate that goes out or comes in moved
// to a port nobody answers at.
class RendezvousListener::BrokenIceManager : public OfferManager {
 public:
  // The dead port is picked once per manager, so all its offers name the same one.
  explicit BrokenIceManager(plat::SharedPtr<OfferManager> inner)
      : inner_(std::move(inner)), port_(deadUdpPort()) {}

  bool directOffersSupported() override { return true; }
  std::unique_ptr<DirectOffer> createOffer(Owner* owner, uint32_t acceptMask) override {
    // The wrapper has to exist before the inner offer, which gets it as its owner.
    // localCandidates() needs only `owner` and `port`, so it also works if the inner offer reports
    // before `inner` is assigned.
    auto wrap = std::make_unique<Offer>(owner, port_);
    wrap->inner = inner_->createOffer(wrap.get(), acceptMask);
    return wrap;
  }
  std::unique_ptr<DirectOffer> createCompletionOffer(const CompletionRequest& request) override {
    auto wrap = std::make_unique<Offer>(request.owner, port_);
    // The request is const, so a copy carries the changed owner; its other fields pass through as
    // they are.
    CompletionRequest r = request;
    r.owner = wrap.get();
    wrap->inner = inner_->createCompletionOffer(r);
    return wrap;
  }
  std::unique_ptr<io::IoConnector> makeTcpConnector(const char* host, int port) override {
    return inner_->makeTcpConnector(host, port);
  }
  const char* errorText(bool udp, const plat::Exception& e) override {
    return inner_->errorText(udp, e);
  }

 private:
  struct Offer : DirectOffer, Owner {
    Offer(Owner* o, int p) : owner(o), port(p) {}
    void localCandidates(std::vector<Candidate>& candidates) override {
      deadPorts(candidates, port);
      owner->localCandidates(candidates);
    }
    void takePaths(const std::vector<Candidate>& peer,
                   std::vector<plat::SharedPtr<IceSender>>& senders,
                   std::vector<plat::SharedPtr<IceRemote>>& remotes) override {
      // The peer's list belongs to the caller and is const: the ports are changed in a copy.
      std::vector<Candidate> dead = peer;
      deadPorts(dead, port);
      inner->takePaths(dead, senders, remotes);
    }
    Owner* owner;
    int port;
    std::unique_ptr<DirectOffer> inner;
  };

  plat::SharedPtr<OfferManager> inner_;
  int port_;
};

RendezvousListener::RendezvousListener(CloudDouble& cloud, Options options)
    : cloud_(cloud), options_(options) {
  std::string bytes = io::test::readFile(cloud.packagePath());
  config_.reset(new HostedConfig(bytes.data(), bytes.size(), nullptr, options.principal,
                                 options.secret, nullptr, nullptr, options.clock));
  http_.reset(new HostedHttp(config_, &BedFormatCallback::instance()));
  discovery_.reset(new HostedDiscovery(config_, http_));
  manager_ = NativeOfferManager::create(config_, http_, discovery_);
  if (options.breakIce) manager_ = plat::SharedPtr<OfferManager>(new BrokenIceManager(manager_));
  provider_ = std::make_unique<RfbOfferCallback>(options.keySource);
}

// The rendezvous goes first, because it holds raw pointers to this object and to the provider. The
// kept connections follow while the manager and the HTTP context are still held here; the rest
// goes in reverse order of construction. Connections given to onAccept are not deleted here.
RendezvousListener::~RendezvousListener() {
  rendezvous_.reset();
  for (HostedIo* io : accepted) delete io;
  accepted.clear();
  provider_.reset();
  manager_ = plat::SharedPtr<OfferManager>();
  discovery_ = plat::SharedPtr<HostedDiscovery>();
  http_.reset();
  config_.reset();
}

namespace {
const char* recordFolder() {
  const char* folder = std::getenv("QTM_RECORD_POLL_ANSWERS");
  return folder && *folder ? folder : nullptr;
}
}  // namespace

void RendezvousListener::start() {
  // The double keeps its poll answers only when asked to.
  if (recordFolder()) cloud_.control(R"({"op":"polls","recordAnswers":true})");
  // Without this reset the assignment below would build the new listener while the old one still
  // lives, two at once for one principal.
  rendezvous_.reset();
  rendezvous_ = std::make_unique<HostedRendezvous>(
      config_, http_, discovery_, manager_, provider_.get(),
      static_cast<HostedRendezvousCallback*>(this), options_.connTypes, options_.expectedPrincipal);
  rendezvous_->setAcceptor(static_cast<io::IoAcceptor*>(this));
}

void RendezvousListener::stop() { rendezvous_.reset(); }

void RendezvousListener::recordPollAnswers() {
  const char* folder = recordFolder();
  if (!folder) return;
  auto answer = cloud_.control(R"({"op":"polls","answers":true})");
  auto me = answer->get("listeners")->asObject().find(options_.principal);
  if (!me) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name =
      test ? std::string(test->test_suite_name()) + "." + test->name() : options_.principal;
  auto& answers = me->asObject().get("answers")->asArray();
  for (int i = 0; i < answers.size(); i++) {
    plat::MBuf bytes;
    // A skipped answer still uses up its number: if the second of three does not decode, the files
    // end in -0 and -2.
    if (!plat::base64Decode(answers.get(i)->asString().c_str(), bytes)) continue;
    const std::string path = std::string(folder) + "/" + name + "-" + std::to_string(i);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, size_t(bytes.size()), f);
      std::fclose(f);
    }
  }
}

bool RendezvousListener::present() {
  auto answer = cloud_.control(R"({"op":"polls"})");
  // A principal the double has no entry for counts as not present.
  auto me = answer->get("listeners")->asObject().find(options_.principal);
  return me && me->asObject().get("polling")->asBool().value();
}

void RendezvousListener::rendezvousFailed(HostedRendezvous*, const HostedException& error,
                                          uint32_t) {
  failures.push_back(std::string(error.getErrorCode()) + ": " + error.msg());
}

void RendezvousListener::ioAccept(io::Io* io) {
  auto* hosted = static_cast<HostedIo*>(io);
  if (onAccept)
    onAccept(hosted);
  else
    accepted.push_back(hosted);
}

}  // namespace hosted::test
