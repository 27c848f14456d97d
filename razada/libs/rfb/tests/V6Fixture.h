#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MemDgram.h"
#include "RecordingVideoSink.h"
#include "ScriptedRtpPeer.h"
#include "V5Fixture.h"
#include "io/PortDgramSwitch.h"
#include "rdr/Exceptions.h"
#include "rfb/CProtoV6.h"
#include "rfb/VideoDecoderRfb.h"
#include "rtp/VideoReceiver.h"

namespace rfbtest {

// The session's half of the video codec: fixed encodings and format.
struct FixedVideoChoice : rfb::VideoDecoderFactoryRfb::Callback {
  std::vector<int32_t> getEncodings() override { return {16, 1}; }
  rfb::PixelFormat getPixelFormat() override { return rfb::PixelFormat::rgb888(); }
};

// A version-6 client over in-memory pipes and an in-memory shared datagram
// socket, with the null suite and a video receiver factory; the test plays
// the server with V5ServerRole for the handshake and ScriptedRtpPeer for
// SDP.
struct V6Fixture : V5Fixture {
  iotest::MemDgram* socket = nullptr;  // owned by socketHolder's ring
  plat::SharedPtr<io::Dgram> socketHolder;
  plat::SharedPtr<io::DgramSwitch> sharedSocket;
  rfb::test::RecordingVideoSink sink;
  FixedVideoChoice choice;
  rfb::VideoDecoderFactoryRfb decoders{&choice};
  rtp::VideoReceiverFactory videoFactory{sink, decoders};
  rtp::test::ScriptedRtpPeer peer;

  explicit V6Fixture(bool withSocket = true) {
    if (withSocket) {
      socket = new iotest::MemDgram;
      socketHolder = plat::SharedPtr<io::Dgram>(socket);
      auto* sw = new io::PortDgramSwitch(socketHolder);
      sharedSocket = plat::SharedPtr<io::DgramSwitch>(sw);
      sw->listen();
      io.sharedSocket = sharedSocket;
    }
    cb.videoFactory = &videoFactory;
    peer.videoFormat = "RFB/100000";
  }

  rfb::CProtoV6& proto6() { return *static_cast<rfb::CProtoV6*>(conn->getProto()); }

  // The handshake up to the client's ClientInit: its shared flag and offer.
  std::string toClientInit(bool* shared = nullptr) {
    secure(rfb::Version(6, 0));
    offerUserPasswd();
    server.readAuthChoice();
    server.readUserPasswd();
    server.authComplete();
    pump();
    for (;;) {
      V5ServerRole::Msg m = server.readMsg();
      if (m.type != 16) continue;
      lastClientInit = m.body;
      if (shared) *shared = m.body.at(0) != 0;
      uint32_t n = (uint32_t(m.body.at(1)) << 24) | (uint32_t(m.body.at(2)) << 16) |
                   (uint32_t(m.body.at(3)) << 8) | m.body.at(4);
      return std::string(m.body.begin() + 5, m.body.begin() + 5 + n);
    }
  }

  static std::vector<uint8_t> serverInit(const std::string& name, bool provisional,
                                         const std::string& sdp) {
    Bytes b;
    b.u16(16).str32(name).u8(provisional ? 1 : 0).str32(sdp);
    return b.framed();
  }
  static std::vector<uint8_t> sdpMsg(bool offer, bool provisional, const std::string& sdp) {
    Bytes b;
    b.u16(25).u8(offer ? 1 : 0);
    if (!offer) b.u8(provisional ? 1 : 0);
    b.str32(sdp);
    return b.framed();
  }

  // Through the server's Init with the answer's format parameters.
  void connect6(const std::string& fmtp = "") {
    std::string offer = toClientInit();
    peer.videoFmtp = fmtp;
    serve(serverInit("desk6", false, peer.answer(offer)));
  }

  // The SDP messages the client wrote since the last call.
  std::vector<V5ServerRole::Msg> clientSdp() {
    std::vector<V5ServerRole::Msg> out;
    for (;;) {
      V5ServerRole::Msg m;
      try {
        m = server.readMsg();
      } catch (const rdr::BlockException&) {
        return out;
      }
      if (m.type == 25) out.push_back(m);
    }
  }
  static std::string sdpText(const V5ServerRole::Msg& m) {
    size_t at = m.body.at(0) ? 1 : 2;
    return std::string(m.body.begin() + at + 4, m.body.end());
  }

  std::vector<uint8_t> lastClientInit;
};

}  // namespace rfbtest
