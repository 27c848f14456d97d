#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DoubleScript.h"
#include "SecRelay.h"
#include "io/FdManager.h"
#include "io/Io.h"
#include "rfb/SConnection.h"

namespace rdr {
class InStream;
}
namespace io {
class SctpConnector;
}

// Version 6 for the serve role: viewers over SCTP on UDP, whose picture and
// sound travel as RTP on the connection's protected media channel. The
// security phase stays the root co-process's; this program answers the
// viewer's SDP offer, sends the desktop as video of the codec "RFB" (Raw
// rectangles, one to a packet) and the agent's sound as Opus or linear PCM,
// and resends what the viewer reports lost (NACK) or asks for whole (FIR).
namespace qtmserverdouble {

// The agent's sound: its capture runs while a session listens, and each
// block it sends goes to every listener as 48 kHz stereo float samples.
class SoundFeed {
 public:
  class Listener {
   public:
    virtual ~Listener();
    // Interleaved stereo at 48000 Hz; timestamp: the first frame's number
    // since the capture started (silence is not sent, so numbers jump).
    virtual void sound(const float* samples, uint32_t frames, uint64_t timestamp) = 0;
  };
  using Send = std::function<void(const char* name, const std::string& payload)>;
  using Events = std::function<void(const std::vector<std::string>& fields)>;

  SoundFeed(Send toAgent, Events events);
  void listen(Listener* listener, bool on);
  // From the agent: "audioCaptureFormat" and "audioCaptured".
  void format(rdr::InStream& in);
  void captured(rdr::InStream& in);

 private:
  Send send_;
  Events events_;
  std::set<Listener*> listeners_;
  bool capturing_ = false;
  uint32_t rate_ = 0;
  uint32_t channels_ = 0;
  uint32_t bits_ = 0;
  uint32_t coding_ = 0;
  bool refusedTold_ = false;
  std::vector<float> samples_;
};

// The protocol object of version 6 with its media and the sessions it
// serves. Made once, before any viewer.
class MediaSessions {
 public:
  // audioCodec: "opus" or "L16", the one used when a viewer offers both.
  MediaSessions(Double& d, SoundFeed& sound, std::string audioCodec);
  ~MediaSessions();
  rfb::SProtoFactory& factory();
  // For RelayedViewer::setMediaMaker.
  std::unique_ptr<ViewerMedia> make(RelayedViewer& viewer);

 private:
  class Factory;
  Double& d_;
  SoundFeed& sound_;
  std::string audioCodec_;
  std::unique_ptr<Factory> factory_;
};

// Viewers over UDP on the port of the TCP listener: for each new address
// that sends it an SCTP INIT, a socket of its own (the same port, connected to that
// address) and an SCTP association on it, handed once open to the acceptor
// as a connection. At most kMaxOpening open at once.
class UdpViewers : private io::FdHandler, private io::IoConnected {
 public:
  static constexpr size_t kMaxOpening = 32;

  // Throws when the port cannot be bound.
  UdpViewers(Double& d, io::IoAcceptor& acceptor, int port, bool localhost);
  ~UdpViewers() override;

 private:
  void fdReadable() override;
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  void open(const void* address, unsigned length, const std::string& key);

  Double& d_;
  io::IoAcceptor& acceptor_;
  int port_;
  bool localhost_;
  std::map<std::string, std::unique_ptr<io::SctpConnector>> opening_;
};

}  // namespace qtmserverdouble
