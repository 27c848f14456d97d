#include "native/TurnMux.h"

#include <optional>

#include "io/DgramSwitch.h"
#include "io/UdpDgram.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace hosted {

namespace {

plat::LogSrc vlog("TurnMux");

}  // namespace

plat::LogSrc& TurnMux::logSrc() { return vlog; }

TurnMux::TurnMux(const plat::SharedPtr<io::UdpDgram>& socket, const io::IpInfo& serverAddress)
    : socket_(socket), serverAddress_(serverAddress) {
  socket_->setHandler(this);
}

TurnMux::~TurnMux() {
  socket_->setHandler(nullptr);
  if (destroyed_) *destroyed_ = true;
}

void TurnMux::sendToServer(int count, const io::DgramBuf* bufs) {
  if (connection_ == ToServer)
    socket_->send(count, bufs);
  else
    socket_->sendTo(count, bufs, serverAddress_);
}

void TurnMux::sendToServer(uint32_t length, const uint8_t* data) {
  io::DgramBuf b{length, data};
  sendToServer(1, &b);
}

void TurnMux::connectToTurnServer() {
  if (connection_ != Unconnected) throw plat::Exception("connectToTurnServer(): Already connected");
  socket_->connect(serverAddress_);
  connection_ = ToServer;
}

void TurnMux::connect(const io::IpInfo& peer) {
  if (connection_ != Unconnected) throw plat::Exception("connect(): Already connected");
  socket_->connect(peer);
  connection_ = ToPeer;
}

void TurnMux::dgramReadable(io::Dgram*) {
  bool destroyed = false;
  destroyed_ = &destroyed;
  try {
    const int batch = io::dgramBatchSizeParam();
    // An address costs an allocation: only the unconnected socket needs one,
    // made once per readiness.
    std::optional<io::IpInfo> from;
    for (int i = 0; i < batch; i++) {
      if (connection_ == Unconnected && !from) from.emplace();
      io::DgramBuf d = from ? socket_->receive(&*from, nullptr) : socket_->receive();
      if (!d.data) break;
      const int32_t length = static_cast<int32_t>(d.length);
      if (connection_ == ToPeer) {
        if (direct_) direct_->acceptPacket(length, d.data, *socket_->peer());
      } else if (connection_ == ToServer || *from == serverAddress_) {
        if (turn_) turn_->acceptPacket(length, d.data);
      } else if (direct_) {
        direct_->acceptPacket(length, d.data, *from);
      }
      if (destroyed) return;
    }
  } catch (const plat::Exception& e) {
    if (destroyed) return;
    vlog.info("Read error from socket: %s", e.msg());
    if (direct_)
      direct_->packetError(e);
    else if (turn_)
      turn_->packetError(e);
    if (destroyed) return;
  }
  destroyed_ = nullptr;
}

}  // namespace hosted
