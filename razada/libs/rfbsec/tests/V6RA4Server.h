#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ScriptedRfbServer.h"
#include "io/Dgram.h"
#include "plat/SharedPtr.h"
#include "rfb/Connection.h"
#include "rfb/ManagedPixelBuffer.h"

namespace rfbsectest {

// The scripted server at version 6.0 under an RA4 suite: it answers the
// viewer's version line at 6.0 (over a transport with the server's media
// channel) or at 5.0, asks for a user name and password (method 1), and at
// 6.0 answers the media offer of ClientInit with a fixed answer for the
// video codec "RFB" and every later offer of message 25. The media channel
// is protected by the suite; once opened is set, protectedMedia carries the
// double's RTP (video SSRC rtp::test::ScriptedRtpPeer's) from the test's
// loop, and the server thread leaves the keys alone.
// The double's video as RTP of the codec "RFB": each frame Raw bands over
// the whole picture under a configuration of its size, the last packet with
// the marker; sequence numbers run on from frame to frame.
struct RtpFrames {
  static constexpr uint32_t kSsrc = 0x5000;  // ScriptedRtpPeer's video SSRC
  uint16_t seq = 100;
  uint32_t ts = 5000;
  // The RTP packets of the next frame.
  std::vector<std::string> next(const rfb::ManagedPixelBuffer& pic);
  // Sends the next frame; answers how many datagrams it took.
  size_t send(io::Dgram& media, const rfb::ManagedPixelBuffer& pic);
};

struct V6RA4Server {
  uint16_t width = 64;
  uint16_t height = 48;
  std::string desktopName = "v6desk";
  std::string fmtp = "sprop-enc=0,16;sprop-pf=24/32,le,255,16,255,8,255,0;sprop-init-size=64,48";
  // The server's port-5004 channel on the transport's datagram switch; none
  // over TCP.
  plat::SharedPtr<io::Dgram> media;

  // Set once Init went out; may be polled while the server runs.
  std::atomic<bool> opened{false};
  // Written before opened.
  rfb::Version agreed;
  plat::SharedPtr<io::Dgram> protectedMedia;
  std::string credentials;  // "user/password"
  std::atomic<int> offersAnswered{0};

  void serve(rfbtest::ScriptedRfbServer::Peer& peer);
};

}  // namespace rfbsectest
