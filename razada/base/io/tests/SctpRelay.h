#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "io/Dgram.h"
#include "io/Io.h"
#include "io/PortDgramSwitch.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace iotest {

// Two datagram endpoints joined in memory: what one side sends reaches the
// other on the next loop turn, unless the test's drop rule takes it. Every
// datagram sent is kept in `log`, dropped or not.
class SctpRelay : private plat::Timer::Callback {
 public:
  struct Sent {
    int from;
    std::string packet;
    bool dropped;
  };

  SctpRelay();
  ~SctpRelay() override;

  // A switch over side 0 or 1 (made once per side).
  plat::SharedPtr<io::DgramSwitch> switchFor(int side);
  // Puts a datagram in front of side's handler as if the other side sent it.
  void inject(int side, const std::string& packet);

  // Runs before each send from `from`; may throw as a socket would.
  std::function<void(int from, const std::string& packet)> onSend;
  // Answers true to drop a datagram from `from`.
  std::function<bool(int from, const std::string& packet)> drop;
  std::vector<Sent> log;

 private:
  class End;
  friend class End;
  bool timerExpired(plat::Timer* timer) override;
  void carry(int from, const std::string& packet);

  End* ends_[2] = {nullptr, nullptr};
  plat::SharedPtr<io::DgramSwitch> switches_[2];
  plat::Timer deliver_;
};

// Chunk types of a packet, in order.
std::vector<int> chunkTypes(const std::string& packet);
// The verification tag of a packet.
uint32_t packetTag(const std::string& packet);

// Records what a connector reports.
class ConnectRecorder : public io::IoConnected {
 public:
  void ioConnected(io::IoConnector*, io::Io* io) override;
  void ioConnectFailed(io::IoConnector*, const plat::Exception& reason) override;
  void ioConnectProgress(io::IoConnector*) override;

  std::vector<std::string> events;
  io::Io* io = nullptr;
  std::string error;
  int errorNumber = 0;
};

}  // namespace iotest
