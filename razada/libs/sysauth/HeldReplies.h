#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "plat/Timer.h"

namespace io {
class MsgIpc;
}
namespace rdr {
class MemOutStream;
}

namespace sysauth {

// One service's replies on a channel, in the order of its requests. A reply
// whose attempt met the server user's blocklist cap goes out once its wait
// is over, from a timer on the loop, and the replies after it keep their
// turn behind it: the loop serves every other request meanwhile.
class HeldReplies : private plat::Timer::Callback {
 public:
  explicit HeldReplies(io::MsgIpc& channel);
  ~HeldReplies() override;
  HeldReplies(const HeldReplies&) = delete;
  HeldReplies& operator=(const HeldReplies&) = delete;

  // The message `name` with `body`: now, or `holdMs` from now and never
  // before one sent earlier.
  void send(const char* name, const rdr::MemOutStream& body, int holdMs);

 private:
  bool timerExpired(plat::Timer* timer) override;
  void write(const std::string& name, const uint8_t* body, size_t size);

  struct Held {
    int64_t due;
    std::string name;
    std::vector<uint8_t> body;
  };
  io::MsgIpc& channel_;
  std::deque<Held> held_;
  plat::Timer timer_;
};

}  // namespace sysauth
