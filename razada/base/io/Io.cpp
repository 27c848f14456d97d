#include "io/Io.h"

#include <cstring>

#include "io/DgramSwitch.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

IoHandler::~IoHandler() = default;
IoAcceptor::~IoAcceptor() = default;
IoConnected::~IoConnected() = default;
Io::~Io() {
  while (!flags_.empty()) eraseFlag(flags_.begin());
}

void Io::markReadable() { PLAT_ASSERTF(false, "Io::markReadable() not implemented for this Io"); }

plat::SharedPtr<DgramSwitch> Io::dgramSwitch() { return plat::SharedPtr<DgramSwitch>(); }

const char* Io::resolvedPeerEndpoint() { return peerEndpoint(); }

bool Io::hasFlag(const char* flag) const { return flags_.count(plat::String(flag)) != 0; }

void Io::setFlag(const char* flag) { flags_.insert(plat::String(flag)); }

void Io::takeFlags(plat::StringSet& set) {
  flags_.merge(set);
  while (!set.empty()) {
    auto node = set.extract(set.begin());
    plat::wipeAndFreeStr(node.value());
  }
}

void Io::eraseFlag(plat::StringSet::iterator it) {
  auto node = flags_.extract(it);
  plat::wipeAndFreeStr(node.value());
}

void Io::clearFlag(const char* flag) {
  auto it = flags_.find(plat::String(flag));
  if (it != flags_.end()) eraseFlag(it);
}

void Io::clearFlagsWithPrefix(const char* prefix) {
  auto it = flags_.lower_bound(plat::String(prefix));
  while (it != flags_.end() && plat::strStartsWith(it->get(), prefix)) eraseFlag(it++);
}

void Io::readProperties(rdr::InStream& is) {
  const int count = is.readU8();
  for (int i = 0; i < count; i++) flags_.insert(is.readString8());
}

void Io::writeProperties(rdr::OutStream& os) const {
  [[maybe_unused]] const size_t n = flags_.size();
  PLAT_ASSERT(n < 256);
  os.writeU8(static_cast<uint8_t>(flags_.size()));
  for (const plat::String& f : flags_) os.writeString8(f.get());
}

IoConnector::~IoConnector() = default;

Io* IoConnector::connect() { throw plat::Exception("IoConnector::connect() not implemented"); }

plat::String IoConnector::displayName(bool) { return plat::String("<unknown method>"); }

IoConnectorBase::IoConnectorBase() : startTimer_(this) {}

IoConnectorBase::~IoConnectorBase() { startTimer_.cancel(); }

void IoConnectorBase::connect(IoConnected* callback) {
  callback_ = callback;
  startTimer_.start(0);
}

bool IoConnectorBase::timerExpired(plat::Timer* timer) {
  if (timer == &startTimer_) start();
  return false;
}

void IoConnectorBase::notifyConnected(Io* io) {
  if (callback_)
    callback_->ioConnected(this, io);
  else
    io->shutdown(false, false);
}

void IoConnectorBase::notifyFailed(const plat::Exception& reason) {
  if (callback_) callback_->ioConnectFailed(this, reason);
}

IoWrapper::IoWrapper(Io* inner, IoHandler* handler) : inner_(inner), handler_(handler) {
  in_ = inner->inStream();
  out_ = inner->outStream();
  flags_ = inner->flags();
  if (handler) inner_->setHandler(this, true);
}

IoWrapper::~IoWrapper() = default;

void IoWrapper::clearFlagsWithPrefix(const char* prefix) {
  Io::clearFlagsWithPrefix(prefix);
  inner_->clearFlagsWithPrefix(prefix);
}

void IoWrapper::setHandler(IoHandler* handler, bool wantReadable) {
  handler_ = handler;
  inner_->setHandler(nullptr, false);
  if (handler) inner_->setHandler(this, wantReadable);
}

void IoWrapper::shutdown(bool flush, bool tellHandler) {
  // The wrapper must hear the end to delete itself.
  if (!handler_) inner_->setHandler(this, false);
  if (!tellHandler) handler_ = nullptr;
  inner_->shutdown(flush, true);
}

void IoWrapper::markReadable() { inner_->markReadable(); }
plat::SharedPtr<DgramSwitch> IoWrapper::dgramSwitch() { return inner_->dgramSwitch(); }
const char* IoWrapper::displayName() { return inner_->displayName(); }
const char* IoWrapper::peerEndpoint() { return inner_->peerEndpoint(); }
const char* IoWrapper::peerAddress() { return inner_->peerAddress(); }
const char* IoWrapper::myEndpoint() { return inner_->myEndpoint(); }
void IoWrapper::setTimeout(int32_t ms) { inner_->setTimeout(ms); }

void IoWrapper::ioReadable(Io*) {
  if (handler_) handler_->ioReadable(this);
}

void IoWrapper::ioWritable(Io*) {
  if (handler_) handler_->ioWritable(this);
}

void IoWrapper::ioShutdown(Io*) {
  if (handler_) handler_->ioShutdown(this);
  delete this;
}

IoHandle::IoHandle(IoHandle&& other) noexcept
    : io_(other.io_), flush_(other.flush_), tellHandler_(other.tellHandler_) {
  other.io_ = nullptr;
}

IoHandle& IoHandle::operator=(IoHandle&& other) noexcept {
  if (this != &other) {
    reset(other.release());
    flush_ = other.flush_;
    tellHandler_ = other.tellHandler_;
  }
  return *this;
}

IoHandle::~IoHandle() { reset(); }

Io* IoHandle::release() {
  Io* io = io_;
  io_ = nullptr;
  return io;
}

void IoHandle::reset(Io* io) {
  Io* old = io_;
  io_ = io;
  if (old) old->shutdown(flush_, tellHandler_);
}

}  // namespace io
