#include "native/IceSenders.h"

#include "io/UdpDgram.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"

namespace hosted {

namespace {

// The remotes a sender gets are the ones its offer made.
io::IpInfo& addressOf(IceRemote& remote) { return static_cast<IpIceRemote&>(remote).address(); }

// The source remote of the next datagram: the same object again unless the
// handler kept the last one.
IpIceRemote& freshSource(plat::SharedPtr<IpIceRemote>& source) {
  if (!source || !source.unique()) source = plat::SharedPtr<IpIceRemote>(new IpIceRemote);
  return *source;
}

void deliverError(IceSender* sender, IceSender::Handler* handler, const plat::Exception& e) {
  if (!handler) return;
  if (auto* frag = dynamic_cast<const io::DgramFragException*>(&e))
    handler->senderFailed(sender, *frag);
  else
    handler->senderError(sender, e);
}

// A datagram the socket's owner read, with its source.
void deliverFrom(IceSender* sender, IceSender::Handler* handler,
                 plat::SharedPtr<IpIceRemote>& source, int32_t length, const uint8_t* data,
                 const io::IpInfo& from) {
  if (!handler) return;
  try {
    freshSource(source).address() = from;
    handler->dgramReadable(sender, length, data, plat::SharedPtr<IceRemote>(source));
  } catch (const plat::Exception& e) {
    handler->senderError(sender, e);
  }
}

}  // namespace

IpIceRemote::IpIceRemote(const io::IpInfo& address, const char* toText, const char* viaText,
                         int64_t bandwidth)
    : address_(address), to_(toText), via_(viaText), bandwidth_(bandwidth) {}

bool IpIceRemote::sameAs(IceRemote& other) {
  auto* o = dynamic_cast<IpIceRemote*>(&other);
  return o && o->address_ == address_;
}

int64_t minRateLimit(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// UdpIceSender

UdpIceSender::UdpIceSender(const plat::SharedPtr<io::UdpDgram>& socket) : socket_(socket) {
  socket_->setNoFragmentation();
  // A peer's segmented batch comes in one read, as on the SCTP transport's
  // own sockets.
  socket_->receiveCoalesced();
}

UdpIceSender::~UdpIceSender() {
  if (destroyed_) *destroyed_ = true;
  if (handler_) socket_->setHandler(nullptr);
}

void UdpIceSender::setHandler(Handler* handler) {
  handler_ = handler;
  socket_->setHandler(handler ? this : nullptr);
}

void UdpIceSender::send(int count, const io::DgramBuf* bufs, IceRemote& remote) {
  if (socket_->isConnected())
    socket_->send(count, bufs);
  else
    socket_->sendTo(count, bufs, addressOf(remote));
}

bool UdpIceSender::activate(IceRemote& remote) {
  if (socket_->isConnected()) return false;
  socket_->connect(addressOf(remote));
  return true;
}

int32_t UdpIceSender::maxPayload() { return socket_->maxDgramSize(); }

// The socket holds a batch's datagrams and sends them together, segmented
// where the system can.
void UdpIceSender::beginBatch() { socket_->beginBatch(); }

void UdpIceSender::endBatch() { socket_->endBatch(); }

// A socket of its own has no limit of its own.
int64_t UdpIceSender::sendRateLimit(IceRemote& remote) {
  return minRateLimit(-1, remote.rateLimit());
}

const char* UdpIceSender::localText() { return socket_->ownAddress().toString(); }

int UdpIceSender::family() { return socket_->ownAddress().family(); }

bool UdpIceSender::sameAs(IceSender& other) {
  auto* o = dynamic_cast<UdpIceSender*>(&other);
  return o && o->socket_.get() == socket_.get();
}

bool UdpIceSender::noFragmentation() { return socket_->noFragmentation(); }

// The route's MTU once the socket is fixed on its remote.
int32_t UdpIceSender::linkPayload() {
  return socket_->isConnected() ? socket_->safeDgramSize() : 0;
}

void UdpIceSender::dgramReadable(io::Dgram*) {
  bool destroyed = false;
  destroyed_ = &destroyed;
  try {
    const int batch = io::dgramBatchSizeParam();
    // What the channel's transport sends in answer goes out together.
    io::DgramBatch sends{plat::SharedPtr<io::Dgram>(socket_)};
    for (int i = 0; i < batch && handler_; i++) {
      IpIceRemote& source = freshSource(source_);
      // A connected socket hears only its peer: no address to read, and
      // none to build per datagram.
      const io::IpInfo* peer = socket_->peer();
      io::DgramBuf d = peer ? socket_->receive() : socket_->receive(&source.address(), nullptr);
      if (!d.data) break;
      if (peer && source.address() != *peer) source.address() = *peer;
      handler_->dgramReadable(this, static_cast<int32_t>(d.length), d.data,
                              plat::SharedPtr<IceRemote>(source_));
      if (destroyed) return;
    }
    sends.end();
  } catch (const plat::Exception& e) {
    if (destroyed) return;
    destroyed_ = nullptr;
    deliverError(this, handler_, e);
    return;
  }
  destroyed_ = nullptr;
}

// TurnMuxIceSender

TurnMuxIceSender::TurnMuxIceSender(const plat::SharedPtr<TurnMux>& mux) : mux_(mux) {}

TurnMuxIceSender::~TurnMuxIceSender() {
  if (handler_) mux_->setDirectAcceptor(nullptr);
}

void TurnMuxIceSender::setHandler(Handler* handler) {
  handler_ = handler;
  mux_->setDirectAcceptor(handler ? this : nullptr);
}

void TurnMuxIceSender::send(int count, const io::DgramBuf* bufs, IceRemote& remote) {
  if (mux_->connection() == TurnMux::ToPeer)
    mux_->socket()->send(count, bufs);
  else
    mux_->socket()->sendTo(count, bufs, addressOf(remote));
}

bool TurnMuxIceSender::activate(IceRemote& remote) {
  if (mux_->socket()->isConnected()) return false;
  mux_->connect(addressOf(remote));
  return true;
}

int32_t TurnMuxIceSender::maxPayload() { return mux_->socket()->maxDgramSize(); }

int64_t TurnMuxIceSender::sendRateLimit(IceRemote& remote) {
  return minRateLimit(-1, remote.rateLimit());
}

const char* TurnMuxIceSender::localText() { return mux_->socket()->ownAddress().toString(); }

int TurnMuxIceSender::family() { return mux_->socket()->ownAddress().family(); }

bool TurnMuxIceSender::sameAs(IceSender& other) {
  auto* o = dynamic_cast<TurnMuxIceSender*>(&other);
  return o && o->mux_.get() == mux_.get();
}

bool TurnMuxIceSender::noFragmentation() { return mux_->socket()->noFragmentation(); }

// Only a socket fixed on the peer knows the route; one fixed on the server
// relays through it.
int32_t TurnMuxIceSender::linkPayload() {
  return mux_->connection() == TurnMux::ToPeer ? mux_->socket()->safeDgramSize() : 0;
}

void TurnMuxIceSender::acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo& from) {
  deliverFrom(this, handler_, source_, length, data, from);
}

void TurnMuxIceSender::packetError(const plat::Exception& e) { deliverError(this, handler_, e); }

// TurnIceSender

TurnIceSender::TurnIceSender(const plat::SharedPtr<TurnDgram>& relay) : relay_(relay) {
  token_.assign(relay_->accessTokenLength(), relay_->accessToken());
}

TurnIceSender::~TurnIceSender() {
  if (handler_) relay_->setAcceptor(nullptr);
}

void TurnIceSender::setHandler(Handler* handler) {
  handler_ = handler;
  relay_->setAcceptor(handler ? this : nullptr);
}

void TurnIceSender::send(int count, const io::DgramBuf* bufs, IceRemote& remote) {
  relay_->sendTo(count, bufs, addressOf(remote));
}

bool TurnIceSender::activate(IceRemote& remote) {
  if (relay_->connected()) return false;
  relay_->connect(addressOf(remote));
  return true;
}

void TurnIceSender::prepare(IceRemote& remote) { relay_->createChannel(addressOf(remote)); }

int32_t TurnIceSender::maxPayload() { return relay_->maxDgramSize(); }

int64_t TurnIceSender::sendRateLimit(IceRemote& remote) {
  return minRateLimit(relay_->grantedBandwidth(), remote.rateLimit());
}

const char* TurnIceSender::localText() { return relay_->myEndpoint(); }

int TurnIceSender::family() { return relay_->relayedAddress().family(); }

const char* TurnIceSender::relayServerText() { return relay_->mux()->serverAddressText(); }

const char* TurnIceSender::relayedAddressText() { return relay_->relayedAddress().toString(); }

bool TurnIceSender::sameAs(IceSender& other) {
  auto* o = dynamic_cast<TurnIceSender*>(&other);
  return o && o->relay_.get() == relay_.get();
}

void TurnIceSender::acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo& from) {
  deliverFrom(this, handler_, source_, length, data, from);
}

void TurnIceSender::packetError(const plat::Exception& e) { deliverError(this, handler_, e); }

}  // namespace hosted
