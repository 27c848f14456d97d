#include "io/IoConnectorMulti.h"

#include "plat/Assert.h"
#include "plat/Exception.h"

namespace io {

IoConnectorMulti::IoConnectorMulti(int32_t delayMs) : delayMs_(delayMs), staggerTimer_(this) {}

IoConnectorMulti::~IoConnectorMulti() {
  staggerTimer_.cancel();
  deleteAll();
}

void IoConnectorMulti::add(IoConnector* connector) { ics_.emplace_back(connector); }

void IoConnectorMulti::deleteAll() {
  // Last to first: later attempts were started last and go first.
  while (!ics_.empty()) ics_.pop_back();
}

void IoConnectorMulti::connect(IoConnected* callback) {
  PLAT_ASSERT(!ics_.empty());
  PLAT_ASSERT(!cb_);
  PLAT_ASSERTF(callback, "cb_");
  cb_ = callback;
  startNext();
  armTimer();
}

void IoConnectorMulti::startNext() {
  current_++;
  ics_[static_cast<size_t>(current_)]->connect(static_cast<IoConnected*>(this));
}

void IoConnectorMulti::armTimer() {
  if (delayMs_ >= 0 && current_ < static_cast<int32_t>(ics_.size()) - 1) staggerTimer_.start(delayMs_);
}

bool IoConnectorMulti::timerExpired(plat::Timer*) {
  startNext();
  armTimer();
  return false;
}

void IoConnectorMulti::ioConnected(IoConnector*, Io* io) {
  staggerTimer_.cancel();
  deleteAll();
  cb_->ioConnected(this, io);
}

void IoConnectorMulti::ioConnectFailed(IoConnector*, const plat::Exception& reason) {
  failures_++;
  staggerTimer_.cancel();
  const int32_t last = static_cast<int32_t>(ics_.size()) - 1;
  if (current_ == last) {
    if (delayMs_ >= 0 && failures_ < ics_.size()) return;
    cb_->ioConnectFailed(this, reason);
    return;
  }
  startNext();
  armTimer();
}

void IoConnectorMulti::ioConnectProgress(IoConnector*) {
  if (progressReported_) return;
  progressReported_ = true;
  cb_->ioConnectProgress(this);
}

Io* IoConnectorMulti::connect() {
  PLAT_ASSERT(!ics_.empty());
  for (size_t i = 0; i + 1 < ics_.size(); i++) {
    try {
      return ics_[i]->connect();
    } catch (plat::Exception&) {
    }
  }
  return ics_.back()->connect();
}

}  // namespace io
