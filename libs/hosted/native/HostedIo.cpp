/*
 * Brings up one cloud connection and then passes bytes through to the transport that carried it.
 * The two sides swap candidates and secrets, ICE finds a path and SCTP runs over it; if either
 * fails, a TCP relay takes over. Both routes end in ioConnected, where the peer's application data
 * must pass its check before the creator hears ioReady. While offer_ is set a result counts as
 * ICE's, once it is empty as the relay's. The object deletes itself in finish, so no member may be
 * touched after a call that can lead there.
 */
#include "native/HostedIo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "crypto/Kdf.h"
#include "crypto/RandomStream.h"
#include "hosted/Bed.h"
#include "hosted/DataRelayConnector.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedStrings.h"
#include "io/Endpoint.h"
#include "io/IpInfo.h"
#include "io/SctpIo.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/BinToHex.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace hosted {
namespace {

plat::LogSrc vlog("HostedIo");
RegisterStrings strings;

plat::IntParameter sctpTimeoutParam("_HostedSctpTimeoutSecs", "", 10, true, nullptr, 0, INT32_MAX);

// The connections between two endpoint names, numbered so that two
// connections between the same pair tell apart in logs and texts.
struct NumberEntry {
  // A null name and an empty one both give "" here, so the two flags keep them apart in
  // comparisons.
  std::string first, second;
  bool hasFirst, hasSecond;
  int32_t number;
  bool same(const NumberEntry& o) const {
    return hasFirst == o.hasFirst && hasSecond == o.hasSecond && first == o.first &&
           second == o.second;
  }
};
// A function-local static is built on first use, so no order of global constructors matters.
// Callers hold numberLock while they use the reference.
std::vector<NumberEntry>& numberTable() {
  static std::vector<NumberEntry> table;
  return table;
}
// The table is the process's: connections of loops on other threads (two
// sides in one test or benchmark) number from it too.
std::mutex& numberLock() {
  static std::mutex lock;
  return lock;
}

NumberEntry entryFor(const plat::String& first, const plat::String& second) {
  NumberEntry e{first.c_str(), second.c_str(), first.get() != nullptr, second.get() != nullptr, 0};
  return e;
}

// Returns the lowest number free for this pair: with 1 and 3 taken the result is 2, and another
// pair starts at 1 again. Search and insertion share one lock, or two threads could take the same
// number.
int32_t takeNumber(NumberEntry entry) {
  std::lock_guard<std::mutex> hold(numberLock());
  std::vector<NumberEntry>& table = numberTable();
  for (int32_t n = 1;; n++) {
    bool used = std::any_of(table.begin(), table.end(),
                            [&](const NumberEntry& e) { return e.number == n && e.same(entry); });
    if (!used) {
      entry.number = n;
      table.push_back(entry);
      return n;
    }
  }
}

// Frees one number for reuse. An entry that is not in the table is ignored.
void giveNumber(const NumberEntry& entry) {
  std::lock_guard<std::mutex> hold(numberLock());
  std::vector<NumberEntry>& table = numberTable();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it->number == entry.number && it->same(entry)) {
      table.erase(it);
      return;
    }
  }
}

// The input of a connection whose transport has ended: every read that
// needs a byte meets the end of the stream.
class EndedInStream : public rdr::InStream {
 public:
  int32_t pos() const override { return 0; }

 protected:
  bool overrun(int32_t) override { throw rdr::EndOfStream(); }
};

// Null stays null instead of becoming "", which later tests of get() depend on.
plat::String copyText(const char* text) { return text ? plat::String(text) : plat::String(); }

// A DNS name of letters, digits, '-' and '.', in labels of 1 to 63.
bool hostNameValid(const char* name) {
  // The whole name may have 1 to 253 characters.
  const size_t n = std::strlen(name);
  if (n == 0 || n > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < n; i++) {
    const char c = name[i];
    if (c == '.') {
      // A dot with nothing before it in its label fails, so ".a" and "a..b" are refused. A dot at
      // the very end passes, because the loop ends before the next label is looked at.
      if (label == 0) return false;
      label = 0;
      continue;
    }
    // The cast matters: isalnum is undefined for the negative values that bytes above 127 have
    // where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (++label > 63) return false;
  }
  return true;
}

}  // namespace

HostedIoCallback::~HostedIoCallback() = default;

plat::IntParameter& hostedSctpTimeoutSecsParam() { return sctpTimeoutParam; }

HostedIo::HostedIo(const plat::SharedPtr<HostedConfig>& config, HostedIoCallback* callback,
                   HostedOfferCallback* offerProvider, const plat::SharedPtr<HostedHttp>& http,
                   const plat::SharedPtr<HostedDiscovery>& discovery,
                   const plat::SharedPtr<OfferManager>& offerManager, bool isOutgoing,
                   const char* localPrincipal, const char* localAddress, uint32_t offerTypes,
                   uint32_t connTypes)
    : config_(config),
      localPrincipal_(copyText(localPrincipal)),
      localAddress_(copyText(localAddress)),
      hasLocalAddress_(localAddress != nullptr),
      path_(new HostedPath()),
      outStream_(&discard_),
      finishTimer_(this),
      audit_(config, this, http, discovery),
      callback_(callback),
      offerProvider_(offerProvider),
      offerManager_(offerManager),
      isOutgoing_(isOutgoing),
      offerTypes_(offerTypes),
      connTypes_(connTypes),
      relayWaitTimer_(this),
      sctpTimer_(this) {
  // The buffers are marked secure before any secret is written to them.
  for (plat::MBuf* b : {&peerAppData_, &peerSecret_, &localSecret_, &connectionSecret_})
    b->setSecure(true);
  crypto::RandomStream random;
  localSecret_.assign(kSecretSize, random.consume(kSecretSize));
  // The connecting side takes the controlling ICE role and the listening side the controlled one,
  // so the two ends of a connection do not claim the same role.
  ice_.reset(new IceDgram(isOutgoing ? IceDgram::ICE_CONTROLLER : IceDgram::ICE_CONTROLLED, "",
                          (connTypes & kPeerToPeer) != 0, this));
  setFlag("requiresEnc");
  setFlag("requiresKeepAlive");
  // Users keep these two wrappers for the object's whole life; transports are swapped beneath
  // them. Until one arrives, output goes to discard_.
  in_ = &inStream_;
  out_ = &outStream_;
}

HostedIo::~HostedIo() {
  relayWaitTimer_.cancel();
  sctpTimer_.cancel();
  finishTimer_.cancel();
  audit_.cancel();
  offer_.reset();
  iceIoConnector_.reset();
  if (iceIo_) {
    // iceIo_ is cleared before the transport is shut down, so a notice arriving during the call no
    // longer matches it and ioShutdown ignores it.
    io::Io* transport = iceIo_;
    iceIo_ = nullptr;
    transport->setHandler(nullptr, false);
    transport->shutdown(false, false);
  }
  ice_->stop();
  // The provider holds a pointer to this object, so it must let go before the memory is freed.
  if (offerProvider_) offerProvider_->detach(this);
  releaseNumber();
}

// An address that parses gives its host text, and one that does not is escaped in brackets instead
// of raising. Without an address the principal is used. Number 2 adds ":2" at the end; 0 or less
// adds nothing.
plat::String HostedIo::endpointName(const char* principal, const char* address, int32_t number) {
  plat::DString name;
  if (address) {
    try {
      io::IpInfo ip(address, 0);
      name.append(ip.hostString());
    } catch (const plat::Exception&) {
      name.appendf("[%s]", io::uriEscape(address).c_str());
    }
  } else {
    name.appendf("[tolmarcloud:%s]", io::uriEscape(principal ? principal : "").c_str());
  }
  if (number > 0) name.appendf(":%d", number);
  return name.take();
}

void HostedIo::releaseNumber() {
  // A negative number means none is held, which makes a repeated call harmless.
  if (connectionNumber_ < 0) return;
  // The key is rebuilt from the current names, so this must run before either name changes. It has
  // to use the same order of names as setPeer.
  NumberEntry e =
      isOutgoing_ ? entryFor(localName_, remoteName_) : entryFor(remoteName_, localName_);
  e.number = connectionNumber_;
  giveNumber(e);
  connectionNumber_ = -1;
}

void HostedIo::setPeer(const char* remotePrincipal, const char* remoteAddress) {
  // The old number goes back first, while the old names still identify its entry.
  releaseNumber();
  remotePrincipal_ = copyText(remotePrincipal);
  remoteAddress_ = copyText(remoteAddress);
  hasRemoteAddress_ = remoteAddress != nullptr;
  localName_ =
      endpointName(localPrincipal_.get(), hasLocalAddress_ ? localAddress_.get() : nullptr, 0);
  remoteName_ = endpointName(remotePrincipal_.get(), remoteAddress, 0);
  // The connecting end comes first in the key on both sides. If A connects to B within one
  // process, both objects use the key (A, B) and so get different numbers, such as 1 and 2.
  connectionNumber_ = takeNumber(isOutgoing_ ? entryFor(localName_, remoteName_)
                                             : entryFor(remoteName_, localName_));
  // The number is put on the connecting end's name: the local one for an outgoing connection, the
  // peer's for an incoming one.
  if (isOutgoing_) {
    localEndpointName_ = endpointName(
        localPrincipal_.get(), hasLocalAddress_ ? localAddress_.get() : nullptr, connectionNumber_);
    peerEndpointName_ = copyText(remoteName_.get());
  } else {
    peerEndpointName_ = endpointName(remotePrincipal_.get(), remoteAddress, connectionNumber_);
    localEndpointName_ = copyText(localName_.get());
  }
  ice_->setPeerTexts(peerEndpointName_.get(), remoteName_.get());
}

void HostedIo::setDisplayName(const char* name) {
  if (!name) return;
  // An equal name leaves the stored text alone, so a pointer handed out by displayName stays
  // valid.
  if (displayName_.get() && std::strcmp(displayName_.get(), name) == 0) return;
  displayName_ = plat::String(name);
}

const char* HostedIo::displayName() {
  return displayName_.get() ? displayName_.get() : remoteName_.c_str();
}

// Derives a short value through HKDF, so a secret can be identified without being revealed. The
// label goes in without its terminating zero, as ten bytes; changing it would change every hash.
plat::MBuf HostedIo::secretHash(const plat::MBuf& bytes) {
  plat::MBuf out;
  static const char kLabel[] = "secretHash";
  crypto::hkdfSha(out, 256, 16, crypto::Bytes(), crypto::Bytes(bytes.data(), size_t(bytes.size())),
                  crypto::Bytes(reinterpret_cast<const uint8_t*>(kLabel), sizeof kLabel - 1));
  return out;
}

// Offers

void HostedIo::requestOffer() {
  // Without direct offers the creator is told at once, inside this call, that there are no
  // addresses. It may delete the object there, hence the immediate return. callback_ stays set
  // because this is not a final report.
  if (!offerManager_->directOffersSupported()) {
    if (callback_) callback_->offerReady(this, false);
    return;
  }
  // The gathered candidates come back through localCandidates. Holding offer_ also marks the
  // connection as being on the ICE route.
  offer_ = offerManager_->createOffer(this, connTypes_);
}

void HostedIo::requestCompletionOffer(const char* turnReservationUri, int64_t correlationId,
                                      const char* regionName, int64_t requestedBandwidth) {
  if (!offerManager_->directOffersSupported()) {
    if (callback_) callback_->offerReady(this, false);
    return;
  }
  OfferManager::CompletionRequest r;
  r.owner = this;
  // What may be gathered and what may be accepted are separate masks here; requestOffer passes
  // connTypes_ alone.
  r.gatherMask = offerTypes_;
  r.acceptMask = connTypes_;
  r.turnReservationUri = turnReservationUri;
  r.correlationId = correlationId;
  r.regionName = regionName;
  r.requestedBandwidth = requestedBandwidth;
  offer_ = offerManager_->createCompletionOffer(r);
}

void HostedIo::requestAppData() {
  if (offerProvider_) offerProvider_->requestAppData(this);
}

void HostedIo::localCandidates(std::vector<Candidate>& candidates) {
  // Having no candidate at all ends the attempt with a final failure.
  if (candidates.empty()) {
    fail(HostedIoException("P2PNoAddresses"));
    return;
  }
  plat::SharedPtr<BedSeq> seq(new BedSeq());
  for (const Candidate& c : candidates) {
    plat::SharedPtr<BedMap> map(new BedMap());
    if (!isOutgoing_) map->setBool("rns/transient", true);
    c.toBed(*map);
    seq->append(map);
  }
  // Despite its name this holds this side's own candidates, in the form the creator sends on. It
  // is set before offerReady so that the creator can read it inside that call.
  peerAddresses_ = seq;
  if (callback_) callback_->offerReady(this, true);
}

void HostedIo::acceptPeerOffer(const BedMap& offer, const plat::MBuf& peerAppData) {
  peerAppData_.assign(peerAppData);
  auto secret = offer.find("rns/shared-secret");
  // An offer without a secret leaves peerSecret_ as it was, which is empty on a first offer.
  if (secret != offer.end()) peerSecret_.assign(secret->value->asOpaque().bytes());
  // The listening side's secret goes first whichever side runs this, so both ends build the same
  // bytes. With two 16-byte secrets the listener's fill bytes 0 to 15 and the connector's 16 to
  // 31.
  const plat::MBuf& listening = isOutgoing_ ? peerSecret_ : localSecret_;
  const plat::MBuf& connecting = isOutgoing_ ? localSecret_ : peerSecret_;
  plat::MBuf joined;
  joined.setSecure(true);
  joined.assign(listening.size(), listening.data(), listening.size() + connecting.size());
  if (connecting.size())
    std::memcpy(joined.data() + listening.size(), connecting.data(), size_t(connecting.size()));
  connectionSecret_ = std::move(joined);

  std::vector<Candidate> kept;
  const BedSeq& addresses = offer.getSeqOrEmpty("rns/peer-addresses");
  for (size_t i = 0; i < addresses.size(); i++) {
    Candidate c = Candidate::fromBed(addresses.at(i)->asMap());
    // A candidate that decodes but has no valid address is dropped quietly, and the remaining ones
    // are still tried.
    if (c.address().isValid()) kept.push_back(std::move(c));
  }
  std::vector<plat::SharedPtr<IceSender>> senders;
  std::vector<plat::SharedPtr<IceRemote>> remotes;
  // The gathered offer turns the kept candidates into senders and remotes. Without an offer both
  // lists stay empty and ICE starts with no paths.
  if (offer_) offer_->takePaths(kept, senders, remotes);
  ice_->start(senders, remotes, localSecret_, peerSecret_);
}

// ICE and SCTP

void HostedIo::iceSucceeded() {
  const char* peer = ice_->peerText();
  const char* via = ice_->viaText();
  const char* to = ice_->toText();
  if (via && *via && to && *to)
    vlog.debug("ICE succeeded, creating new SCTP connection to %s (via %s to %s)", peer, via, to);
  else
    vlog.debug("ICE succeeded, creating new SCTP connection to %s", peer);
  auto sctp = std::make_unique<io::SctpConnector>(plat::SharedPtr<io::DgramSwitch>(ice_),
                                                  uint16_t(kSctpPort), uint16_t(kSctpPort));
  if (sctp->association()) sctp->association()->setProbeCapable(ice_->noFragmentation());
  // The connector is stored before connect is called, since the callbacks that report its result
  // reset this member.
  iceIoConnector_ = std::move(sctp);
  iceIoConnector_->connect(this);
  if (isOutgoing_) {
    // The product is made in 64 bits and then capped: 10 seconds give 10000 ms, while 3000000
    // seconds would give 3000000000 ms, more than an int32_t holds.
    int64_t ms = int64_t(int(sctpTimeoutParam)) * 1000;
    sctpTimer_.start(int32_t(std::min<int64_t>(ms, INT32_MAX)));
  }
}

void HostedIo::iceFailed(const plat::Exception& reason) {
  vlog.debug("ICE failed: %s", reason.msg());
  // The connecting side is the one that asks for a relay. The listening side can just wait for the
  // request, and gives up after 15 seconds.
  if (isOutgoing_)
    relayNeeded();
  else
    relayWaitTimer_.start(kRelayWaitMs);
}

// The data relay

void HostedIo::openDataRelay(const BedMap& address, const plat::MBuf& peerAppData) {
  PLAT_ASSERT(!iceIo_);
  // The address comes from the service through the peer's side: checked
  // before it names a socket.
  const int64_t port = address.get("any/port").asInt().value();
  // The check is made on the 64-bit value, before it is narrowed to int: 65536 is refused here and
  // cannot wrap to a small port.
  if (port < 1 || port > 65535) throw plat::ProtocolError("Invalid Data-Relay port");
  plat::String host;
  auto dns = address.find("any/dns-name");
  // A DNS name wins when the address carries both forms; the IP address is then not read.
  if (dns != address.end()) {
    const char* name = dns->value->asString().c_str();
    if (!hostNameValid(name)) throw plat::ProtocolError("Invalid Data-Relay host name");
    host = plat::String(name);
  } else {
    const plat::MBuf& bytes = address.get("any/ip-address").asOpaque().bytes();
    // Four bytes are an IPv4 address and sixteen an IPv6 one.
    if (bytes.size() != 4 && bytes.size() != 16)
      throw plat::ProtocolError("Invalid Data-Relay address");
    host = plat::String(io::IpInfo(bytes.data(), bytes.size(), 0).hostString());
  }
  const plat::MBuf& sharedSecret = address.get("rly/shared-secret").asOpaque().bytes();
  const plat::MBuf& sessionId = address.get("rly/session-id").asOpaque().bytes();
  // Members change from here on. Everything that reads the address is above, so a malformed one
  // leaves the connection as it was.
  peerAppData_.assign(peerAppData);
  path_->via = copyText(host.get());
  plat::MBuf relaySecret;
  relaySecret.setSecure(true);
  relaySecret.assign(sharedSecret);
  // A secret already built from the two offers is kept. The relay's own secret stands in when no
  // offer was accepted, so that the audit hash has something to work on.
  if (connectionSecret_.empty()) connectionSecret_.assign(relaySecret);
  relaySessionId_.assign(sessionId);
  plat::String idHex = plat::binToHex(size_t(relaySessionId_.size()), relaySessionId_.data());
  vlog.debug("Opening Data-Relay connection via %s (%s)",
             io::endpointName(host.get(), int(port), 0, 0).c_str(), idHex.c_str());
  auto relay = std::make_unique<DataRelayConnector>(
      offerManager_->makeTcpConnector(host.get(), int(port)), relaySessionId_, relaySecret);
  relay->setJoinTimeoutMs(kRelayJoinTimeoutMs);
  // Dropping the offer switches the route: from now on ioConnected and ioConnectFailed treat the
  // result as the relay's.
  offer_.reset();
  relayWaitTimer_.cancel();
  ice_->stop();
  iceIoConnector_ = std::move(relay);
  iceIoConnector_->connect(this);
}

plat::MBuf HostedIo::peerSecretHash() const {
  return peerSecret_.empty() ? plat::MBuf() : secretHash(peerSecret_);
}

void HostedIo::relayRequestFailed(const HostedException& error) {
  vlog.debug("Data-Relay connection failed: %s", error.msg());
  fail(error);
}

// The transport

void HostedIo::ioConnected(io::IoConnector*, io::Io* transport) {
  // No offer left means that the TCP relay has connected. Its address is taken from the transport
  // if openDataRelay stored none.
  if (!offer_) {
    connectionType_ = kTcpRelay;
    if (!path_->via.get() || !*path_->via.get()) path_->via = copyText(transport->peerAddress());
    vlog.debug("Data-Relay connection succeeded via %s", path_->via.c_str());
  } else {
    sctpTimer_.cancel();
    const char* via = ice_->viaText();
    const char* to = ice_->toText();
    // ICE went through a UDP relay only if it reports both a relay and a far address. If either is
    // missing, the path counts as peer to peer.
    if (!via || !*via || !to || !*to) {
      connectionType_ = kPeerToPeer;
      path_->to = copyText(ice_->peerText());
    } else {
      connectionType_ = kUdpRelay;
      if (const plat::MBuf* id = ice_->relaySessionId()) relaySessionId_.assign(*id);
      path_->to = copyText(to);
      path_->via = copyText(via);
    }
    vlog.debug("SCTP connection succeeded");
  }
  iceIoConnector_.reset();
  // A transport from before is detached and closed first, with iceIo_ cleared so that its end is
  // not taken for the connection's.
  if (iceIo_) {
    io::Io* old = iceIo_;
    iceIo_ = nullptr;
    old->setHandler(nullptr, false);
    old->shutdown(false, false);
  }
  iceIo_ = transport;
  // The streams are redirected before the application data check and before ready, so the creator
  // finds them working inside ioReady.
  inStream_.setUnderlying(&transport->in());
  outStream_.setTarget(&transport->out());
  transport->setHandler(this, handler_ != nullptr);

  if (!offerProvider_) {
    // The provider went before the transport came: nobody can vouch for the
    // peer's data, so the connection cannot be trusted.
    fail(HostedException(HostedException::Application, "PeerAppData",
                         "The application data provider has gone"));
    return;
  }
  try {
    // The object is passed twice, as the callback the provider knows and as the connection being
    // checked. An exception becomes the final failure, so ready is not reached with refused data.
    offerProvider_->checkPeerAppData(this, this, peerAppData_.data(), size_t(peerAppData_.size()));
  } catch (const plat::Exception& e) {
    fail(HostedException(HostedException::Application, "PeerAppData", e.msg()));
    return;
  }
  ready();
}

void HostedIo::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  // The route is read before anything is reset. A failed relay is final, whereas a failed SCTP
  // attempt still leaves the relay to try.
  bool relay = !offer_;
  vlog.debug("%s connection failed: %s", relay ? "Data-Relay" : "SCTP", reason.msg());
  iceIoConnector_.reset();
  if (relay) {
    fail(HostedIoException("P2PNoConnectivity"));
    return;
  }
  sctpTimer_.cancel();
  if (isOutgoing_)
    relayNeeded();
  else
    relayWaitTimer_.start(kRelayWaitMs);
}

void HostedIo::setHandler(io::IoHandler* handler, bool wantReadable) {
  handler_ = handler;
  // This object stays the transport's handler even when its own is null, so that the transport's
  // end is still noticed. Without a handler no readable notices are requested.
  if (iceIo_) iceIo_->setHandler(this, wantReadable && handler);
}

void HostedIo::markReadable() {
  if (iceIo_) iceIo_->markReadable();
}

plat::SharedPtr<io::DgramSwitch> HostedIo::dgramSwitch() {
  // None once the transport has gone: the session may still ask.
  return iceIo_ ? iceIo_->dgramSwitch() : plat::SharedPtr<io::DgramSwitch>();
}

void HostedIo::ioReadable(io::Io*) {
  // The handler is given this object and not the transport, which it does not know about.
  if (handler_) handler_->ioReadable(this);
}

void HostedIo::ioWritable(io::Io*) {
  if (handler_) handler_->ioWritable(this);
}

void HostedIo::ioShutdown(io::Io* transport) {
  if (transport != iceIo_) return;
  // The transport deletes itself after this notice.
  iceIo_ = nullptr;
  // The transport's streams die with it, so output is discarded and input meets the end of the
  // stream from here on.
  outStream_.setTarget(&discard_);
  if (!ended_) ended_ = std::make_unique<EndedInStream>();
  inStream_.setUnderlying(ended_.get());
  // Without an audit nobody has to act first, and finish deletes the object: nothing may follow it
  // but the return.
  if (auditStage_ == 0) {
    vlog.debug("Shutdown complete");
    finish();
    return;
  }
  // An audited session learns of the end from its input and then calls
  // shutdown itself.
  if (handler_) handler_->ioReadable(this);
}

// Reports

void HostedIo::fail(const HostedException& error) {
  // Clearing callback_ also silences what comes later: a second failure, a late offer or a request
  // for a relay finds no one to tell.
  HostedIoCallback* cb = callback_;
  callback_ = nullptr;
  if (cb) cb->ioFailed(this, error);
}

void HostedIo::ready() {
  HostedIoCallback* cb = callback_;
  callback_ = nullptr;
  if (cb) cb->ioReady(this);
}

void HostedIo::relayNeeded() {
  // The callback is kept, since the connection goes on and still owes its final report.
  if (callback_) callback_->dataRelayNeeded(this);
}

bool HostedIo::timerExpired(plat::Timer* timer) {
  if (timer == &sctpTimer_) {
    vlog.debug("SCTP connection timed-out");
    // The slow SCTP attempt is dropped before the relay is requested, so it cannot finish
    // alongside it.
    iceIoConnector_.reset();
    relayNeeded();
  } else if (timer == &relayWaitTimer_) {
    fail(HostedIoException("P2PNoRelayRequest"));
  } else if (timer == &finishTimer_) {
    finish();
  }
  // Each branch may have deleted the object by now, so nothing here reads a member.
  return false;
}

// Application data

void HostedIo::appData(const plat::MBuf& data) {
  if (callback_) callback_->appDataReady(this, data);
}

void HostedIo::appDataFailed(const plat::Exception& error) {
  HostedException e(HostedException::Application, "AppData", error.msg());
  // The original exception's type travels along as the proxy code, because the new exception
  // carries just its message.
  e.setProxyCode(error.type());
  fail(e);
}

// The provider is going away, so the pointer is cleared and no later path calls detach on it. If
// this happens before a transport arrives, ioConnected fails the connection.
void HostedIo::appDataDetached() { offerProvider_ = nullptr; }

// Audit

void HostedIo::startAudit() {
  // One audit is started per connection; later calls do nothing while it runs.
  if (auditStage_ != 0) return;
  AuditDetails d;
  d.viaRendezvous = !isOutgoing_;
  d.connectionType = uint32_t(connectionType_);
  // The audit gets the hash and not the secret itself.
  d.secretHash = secretHash(connectionSecret_);
  // The listening side is the rendezvous and the connecting side the broker, whichever of them
  // runs this. Both ends therefore assign the two roles alike.
  d.rendezvousPrincipal = isOutgoing_ ? remotePrincipal_.c_str() : localPrincipal_.c_str();
  d.brokerPrincipal = isOutgoing_ ? localPrincipal_.c_str() : remotePrincipal_.c_str();
  d.relaySessionId.assign(relaySessionId_);
  audit_.auditConnection(d);
  auditStage_ = 1;
}

void HostedIo::auditComplete() {}

void HostedIo::auditFailed(const HostedException& error) {
  // The session that asked for the end hears nothing more of its input;
  // the event itself may still go out until the object is deleted.
  if (shuttingDown_) {
    vlog.debug("Audit failed during shutdown: %s", error.msg());
    return;
  }
  // The error is placed in the input before the handler is woken, so that its next read can meet
  // it.
  inStream_.setPendingError(error);
  if (handler_) handler_->ioReadable(this);
}

// Shutdown

void HostedIo::shutdown(bool flush, bool tellHandler) {
  // This comes before the test for a repeated call, so a later call can still withdraw the handler
  // from a shutdown in progress.
  if (!tellHandler) handler_ = nullptr;
  // A second call waits for the first one's end.
  if (shuttingDown_) return;
  shuttingDown_ = true;
  relayWaitTimer_.cancel();
  sctpTimer_.cancel();
  ice_->stop();
  offer_.reset();
  iceIoConnector_.reset();
  if (offerProvider_) {
    offerProvider_->detach(this);
    offerProvider_ = nullptr;
  }
  // Stage 0 makes ioShutdown go straight to finish instead of waking a session that has already
  // asked for the end.
  auditStage_ = 0;
  callback_ = nullptr;
  if (iceIo_) {
    // The rest follows the transport's ioShutdown, which may come at once.
    iceIo_->setHandler(this, false);
    iceIo_->shutdown(flush, true);
  } else {
    // With no transport to wait for, the timer puts the deletion off until after this call, so the
    // caller is not left inside a deleted object.
    finishTimer_.start(0);
  }
}

void HostedIo::finish() {
  // This is still needed when the transport ended by itself and shutdown was not called.
  if (offerProvider_) {
    offerProvider_->detach(this);
    offerProvider_ = nullptr;
  }
  // The handler is copied and cleared before its last notice. It must not delete this object
  // there, as the next step does.
  io::IoHandler* h = handler_;
  handler_ = nullptr;
  if (h) h->ioShutdown(this);
  delete this;
}

// Texts

plat::String HostedIo::describe(const HostedPath& path, bool translated) {
  // Empty text counts as missing. A relay R and a peer P give "Hosted (via R to P)", a peer alone
  // "Hosted (to P)", and neither just "Hosted".
  const char* via = path.via.get() && *path.via.get() ? path.via.get() : nullptr;
  const char* to = path.to.get() && *path.to.get() ? path.to.get() : nullptr;
  if (!translated) {
    plat::DString s("Hosted");
    if (via && to)
      s.appendf(" (via %s to %s)", via, to);
    else if (via)
      s.appendf(" (via %s)", via);
    else if (to)
      s.appendf(" (to %s)", to);
    return s.take();
  }
  plat::String out;
  // Each combination has its own message, so a translation can order the words as its language
  // needs.
  if (via && to) {
    loc::FmtArgs args(via, to);
    loc::formatArgs(out, LOC_RAW("hosted_ioviarelayto"), args.head());
  } else if (via) {
    loc::FmtArgs args(via);
    loc::formatArgs(out, LOC_RAW("hosted_ioviarelay"), args.head());
  } else if (to) {
    loc::FmtArgs args(to);
    loc::formatArgs(out, LOC_RAW("hosted_iodirect"), args.head());
  } else {
    out = plat::String(LOC_TEXT("hosted_iounknown"));
  }
  return out;
}

const char* HostedIo::errorText(const plat::Exception& error) {
  // Whether an offer is still held tells the manager which route the error came from.
  return offerManager_->errorText(offer_ != nullptr, error);
}

}  // namespace hosted
