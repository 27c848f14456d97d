#pragma once

namespace io {

// The shared switch of a port-multiplexed datagram socket; the datagram
// layer defines it.
class DgramSwitch {
 public:
  virtual ~DgramSwitch();
};

}  // namespace io
