#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rfbtest {

// The listening side of SCTP over UDP for a scripted server, behind an
// impaired path, on the calling thread's loop (which the test turns). A UDP
// relay (the port a client connects to) carries datagrams both ways with
// the path's rate, delay, drop-tail queue and random loss to a UDP socket
// on which an SCTP association opens; the association's byte stream is
// joined to a descriptor, normally the client end of a ScriptedRfbServer
// socket pair.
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rfbtest
