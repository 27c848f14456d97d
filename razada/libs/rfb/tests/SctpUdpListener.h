#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/Dgram.h"
#include "plat/SharedPtr.h"

namespace rfbtest {

// The listening side of SCTP over UDP for a scripted server, behind an
// impaired path, on the calling thread's loop (which the test turns). A UDP
// relay (the port a client connects to) carries datagrams both ways with
// the path's rate, delay, drop-tail queue and random loss to a UDP socket
// on which an SCTP association opens; the association's byte stream is
// joined to a descriptor, normally the client end of a ScriptedRfbServer
// socket pair. Beside the association, the same socket carries the
// server's media channel (port 5004), as a version-6 server's.
class SctpUdpListener {
 public:
  struct Path {
    double rate = 0;  // bytes per second each way; 0 = unlimited
    int32_t delayMs = 0;
    double loss = 0;
    int64_t queueBytes = 1 << 20;
    uint32_t seed = 1;
  };

  // Takes fd.
  SctpUdpListener(int fd, const Path& path);
  ~SctpUdpListener();
  SctpUdpListener(const SctpUdpListener&) = delete;
  SctpUdpListener& operator=(const SctpUdpListener&) = delete;

  int port() const;
  bool associated() const;
  // The association has ended and the descriptor was shut down.
  bool ended() const;
  // Datagrams the path lost, and all it took in.
  int64_t lost() const;
  int64_t carried() const;
  // Why the association could not open or ended in error; empty otherwise.
  std::string error() const;
  // The server's media channel on the association's socket: port 5004 on
  // the datagram switch that also carries SCTP. Lives on the caller's loop.
  const plat::SharedPtr<io::Dgram>& mediaChannel() const;
  // While held, the server's media datagrams (port 5004 both ways in their
  // header) are kept off the path as they would cross the wire; takeHeld
  // hands them over. inject sends wire bytes straight to the client, as
  // anyone who can reach its socket could.
  void holdMedia(bool hold);
  std::vector<std::string> takeHeld();
  void inject(const std::string& wire);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rfbtest
