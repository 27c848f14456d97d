#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "plat/MBuf.h"

namespace io {

// The local address and interface on which a datagram arrived, carried in
// the control data of recvmsg and handed back to sendmsg so that the answer
// leaves from the same address (in_pktinfo / in6_pktinfo).
class PktInfo {
 public:
  PktInfo() = default;

  // Whether the socket attaches packet information to received datagrams.
  static bool isEnabled(int fd, int family);
  static void setEnabled(int fd, int family, bool on);
  // Control-buffer bytes for one packet-information message.
  static size_t controlSpace(int family);

  void fromMessage(const struct msghdr& msg);
  // Writes one control message into msg's control buffer, which holds
  // controlSpace(family()) bytes, and sets msg_controllen.
  void toMessage(struct msghdr& msg) const;

  int family() const { return family_; }
  // The address the datagram came to: 4 or 16 bytes.
  const uint8_t* addressBytes(int32_t* length) const;
  uint32_t interfaceIndex() const;

  // Test seam and the form a socket layer builds: the address bytes (4 or
  // 16) and the interface index.
  void set(const uint8_t* address, int32_t length, uint32_t ifIndex);

  bool operator==(const PktInfo& other) const;
  bool operator!=(const PktInfo& other) const { return !(*this == other); }

 private:
  int family_ = 0;
  plat::MBuf data_;
};

}  // namespace io
