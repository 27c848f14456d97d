#include "io/PortDgram.h"

#include "plat/Assert.h"
#include "plat/SmallVector.h"

namespace io {

PortDgram::PortDgram(const plat::SharedPtr<DgramSwitch>& sw, uint32_t localPort,
                     uint32_t remotePort)
    : DgramWrapper(sw->dgram().get()), sw_(sw), localPort_(localPort), remotePort_(remotePort) {}

PortDgram::~PortDgram() {
  if (deleted_) *deleted_ = true;
  sw_->setAcceptor(this, localPort_, remotePort_, false);
  sw_.reset();
}

void PortDgram::writeHeader(uint8_t* out, uint32_t localPort, uint32_t remotePort) {
  out[0] = static_cast<uint8_t>(localPort >> 8);
  out[1] = static_cast<uint8_t>(localPort);
  out[2] = static_cast<uint8_t>(remotePort >> 8);
  out[3] = static_cast<uint8_t>(remotePort);
}

void PortDgram::send(int count, const DgramBuf* bufs) {
  PLAT_ASSERT(count >= 0);
  uint8_t header[DgramSwitch::kHeaderLen];
  writeHeader(header, localPort_, remotePort_);
  plat::SmallVector<DgramBuf, 8> all;
  all.push_back(DgramBuf{sizeof header, header});
  for (int i = 0; i < count; i++) all.push_back(bufs[i]);
  inner_->send(all.size(), all.data());
}

DgramBuf PortDgram::receive() {
  DgramBuf p = packet_;
  packet_ = DgramBuf();
  return p;
}

void PortDgram::setHandler(DgramHandler* handler) {
  handler_ = handler;
  sw_->setAcceptor(this, localPort_, remotePort_, handler != nullptr);
}

int32_t PortDgram::safeDgramSize() {
  const int32_t n = inner_->safeDgramSize() - DgramSwitch::kHeaderLen;
  return n < 0 ? 0 : n;
}

int32_t PortDgram::maxDgramSize() {
  const int32_t n = inner_->maxDgramSize() - DgramSwitch::kHeaderLen;
  return n < 0 ? 0 : n;
}

void PortDgram::raiseMaxDgramSize(int32_t size, int option) {
  inner_->raiseMaxDgramSize(size + DgramSwitch::kHeaderLen, option);
}

uint64_t PortDgram::byteBudget() {
  return reduceByFraction(inner_->byteBudget(), safeDgramSize(), DgramSwitch::kHeaderLen);
}

void PortDgram::acceptPacket(int32_t length, const uint8_t* data) {
  PLAT_ASSERT(length >= DgramSwitch::kHeaderLen);
  bool deleted = false;
  bool* outerDeleted = deleted_;
  const DgramBuf outer = packet_;
  packet_ = DgramBuf{static_cast<uint32_t>(length - DgramSwitch::kHeaderLen),
                     data + DgramSwitch::kHeaderLen};
  deleted_ = &deleted;
  // Deliveries may nest; each one leaves the channel as it found it, also
  // when the handler throws, unless the handler deleted the channel.
  struct Restore {
    PortDgram* self;
    const bool& deleted;
    bool* outerDeleted;
    DgramBuf outer;
    ~Restore() {
      if (deleted) {
        if (outerDeleted) *outerDeleted = true;
        return;
      }
      self->packet_ = outer;
      self->deleted_ = outerDeleted;
    }
  } restore{this, deleted, outerDeleted, outer};
  if (handler_) handler_->dgramReadable(this);
}

void PortDgram::packetError(const plat::Exception&) {
  // The channel's own protocol notices the end.
}

}  // namespace io
