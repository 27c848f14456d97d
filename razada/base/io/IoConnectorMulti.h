#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/Io.h"
#include "plat/Timer.h"

namespace io {

// Runs several connectors as one: starts them delayMs apart (or, with a
// negative delay, each only after the previous one failed); the first
// connection wins and every other attempt is dropped.
class IoConnectorMulti : public IoConnector, private IoConnected, private plat::Timer::Callback {
 public:
  explicit IoConnectorMulti(int32_t delayMs);
  ~IoConnectorMulti() override;

  // Ownership passes to this object; the order is the order of preference.
  void add(IoConnector* connector);
  size_t size() const { return ics_.size(); }

  void connect(IoConnected* callback) override;
  Io* connect() override;

 private:
  bool timerExpired(plat::Timer* timer) override;
  void ioConnected(IoConnector* connector, Io* io) override;
  void ioConnectFailed(IoConnector* connector, const plat::Exception& reason) override;
  void ioConnectProgress(IoConnector* connector) override;

  void startNext();
  void armTimer();
  void deleteAll();

  IoConnected* cb_ = nullptr;
  std::vector<std::unique_ptr<IoConnector>> ics_;
  int32_t current_ = -1;
  uint32_t failures_ = 0;
  int32_t delayMs_;
  plat::Timer staggerTimer_;
  bool progressReported_ = false;
};

}  // namespace io
