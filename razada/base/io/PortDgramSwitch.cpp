#include "io/PortDgramSwitch.h"

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"

namespace io {

PortDgramSwitch::PortDgramSwitch(const plat::SharedPtr<Dgram>& dgram, DgramHandler* owner)
    : dgram_(dgram), owner_(owner), checkTimer_(this) {}

PortDgramSwitch::~PortDgramSwitch() {
  if (deleted_) *deleted_ = true;
  checkTimer_.cancel();
  acceptors_.clear();
  // Another holder may keep the socket: it must not call a dead switch.
  if (listening_ && dgram_) dgram_->setHandler(nullptr);
}

void PortDgramSwitch::listen() {
  listening_ = true;
  dgram_->setHandler(this);
}

void PortDgramSwitch::setAcceptor(PacketAcceptor* acceptor, uint32_t localPort, uint32_t remotePort,
                                  bool add) {
  const uint32_t k = key(localPort, remotePort);
  if (add) {
    auto it = acceptors_.find(k);
    PLAT_ASSERT(it == acceptors_.end() || it->second == acceptor);
    acceptors_[k] = acceptor;
    return;
  }
  acceptors_.erase(k);
  if (plat::TimerManager::currentOrNull()) checkTimer_.start(0);
}

PacketAcceptor* PortDgramSwitch::acceptorFor(const uint8_t* header) const {
  const uint32_t src = (uint32_t(header[0]) << 8) | header[1];
  const uint32_t dst = (uint32_t(header[2]) << 8) | header[3];
  // The sender's source port is our remote port; an exact pair wins over
  // a channel open to any remote port.
  auto it = acceptors_.find(key(dst, src));
  if (it == acceptors_.end()) it = acceptors_.find(key(dst, 0));
  return it == acceptors_.end() ? nullptr : it->second;
}

void PortDgramSwitch::dgramReadable(Dgram*) {
  bool deleted = false;
  bool* outer = deleted_;
  deleted_ = &deleted;
  struct Restore {
    PortDgramSwitch* sw;
    bool* outer;
    const bool& deleted;
    ~Restore() {
      if (!deleted)
        sw->deleted_ = outer;
      else if (outer)
        *outer = true;  // a delivery further out must stop too
    }
  } restore{this, outer, deleted};

  const int batch = dgramBatchSizeParam();
  // What the acceptors send in answer goes out together.
  DgramBatch sends(dgram_);
  try {
    for (int i = 0; i < batch; i++) {
      const DgramBuf d = dgram_->receive();
      if (!d.data) break;
      if (d.length < static_cast<uint32_t>(kHeaderLen) || acceptors_.empty()) continue;
      PacketAcceptor* a = acceptorFor(d.data);
      if (!a) continue;
      a->acceptPacket(static_cast<int32_t>(d.length), d.data);
      if (deleted) return;
    }
    sends.end();
  } catch (plat::Exception& e) {
    if (deleted) return;
    reportError(e, deleted);
  }
}

void PortDgramSwitch::reportError(const plat::Exception& e, const bool& deleted) {
  // By key, looked up afresh each time: an acceptor may leave or go while told.
  uint32_t next = 0;
  for (;;) {
    auto it = acceptors_.lower_bound(next);
    if (it == acceptors_.end()) return;
    next = it->first + 1;
    it->second->packetError(e);
    if (deleted || next == 0) return;
  }
}

bool PortDgramSwitch::timerExpired(plat::Timer*) {
  if (!owner_) return false;
  for (const auto& [k, a] : acceptors_)
    if ((k >> 16) != 0) return false;
  owner_->dgramReadable(dgram_.get());
  return false;
}

}  // namespace io
