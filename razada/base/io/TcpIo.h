#pragma once

#include <memory>

#include "io/FdIo.h"
#include "plat/String.h"

namespace plat {
class SystemException;
}

namespace io {

class IpInfo;

// The descriptor connection over a TCP socket: addresses, endpoint texts,
// no Nagle delay, and "secureTransport" with "loopbackTransport" between
// loopback ends.
class TcpIo : public FdIo {
 public:
  // An accepted or adopted socket (not connecting) gets TCP_NODELAY and, on
  // loopback at both ends, "secureTransport"; a connecting one gets them
  // from its connector. Reading the addresses of an accepted socket may throw.
  TcpIo(int fd, bool ownsFd, bool connecting = false, int32_t inBufferSize = -1,
        int32_t outBufferSize = -1);
  ~TcpIo() override;

  // TCP_NODELAY set to !enabled; false (logged) when that fails.
  static bool setNagle(int fd, bool enabled);
  // The user text of a failed TCP operation's error, or null.
  static const char* errorText(const plat::SystemException& error);
  static const char* errorText(int err);

  // Created from the socket on first use; throw plat::SystemException.
  const IpInfo& ownInfo();
  const IpInfo& peerInfo();

  // The name the connection was asked for, when it differs from the address.
  void setHostName(const char* hostName);
  const char* hostName() const { return hostName_.get(); }
  // Adds "secureTransport" and "loopbackTransport" when both ends are
  // loopback addresses.
  void markLocalSecure();

  const char* displayName() override;
  const char* peerEndpoint() override;
  const char* resolvedPeerEndpoint() override;
  const char* peerAddress() override;
  const char* myEndpoint() override;

 private:
  std::unique_ptr<IpInfo> ownAddress_;
  std::unique_ptr<IpInfo> peerAddressInfo_;
  plat::String hostName_;
  plat::String peerEndpointText_;
  plat::String displayText_;
};

}  // namespace io
