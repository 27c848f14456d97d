#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/String.h"
#include "rdr/ByteReader.h"
#include "rfb/CProtoV5.h"
#include "rfb/PixelFormat.h"
#include "rfb/QualSelector.h"
#include "rtp/RtpPeerConnection.h"

namespace rtp {
class Track;
}

namespace rfb {

class CMsgWriterV6;

// Protocol version 6.0: the handshake of version 5, then a media session.
// ClientInit carries the viewer's SDP offer and the server's Init its
// answer; messages 25 carry later offers and answers either way, and 26 the
// cursor. The picture arrives as RTP video on the connection's media
// channel, so no pixel format or update request is ever sent.
class CProtoV6 : public CProtoV5,
                 public MediaQualityTarget,
                 private rtp::RtpPeerConnectionCallback {
 public:
  // The largest SDP text either side may send.
  static constexpr int32_t kMaxSdpLength = 10240;
  static constexpr int32_t kMaxDesktopName = 4096;
  static constexpr int32_t kDefaultSide = 200;

  explicit CProtoV6(CConnection* conn);
  ~CProtoV6() override;

  void sendClientInit(bool shared) override;
  void requestFullUpdate() override;
  void closed() override;
  void mediaChannelChanged() override;
  void mediaFlagChanged(bool flag) override;
  plat::String transportDescription() const override;
  plat::String lastEncodingName() const override;
  bool peerSupportsEncoding(int32_t encoding) const override;

  // The video track, added now when the session offers a video receiver
  // factory and there is none yet; null without a peer connection.
  rtp::Track* getVideoReceiver();
  rtp::Track* getAudioReceiver() const { return audioTrack_; }

  // The video track's "sprop-pf" and "sprop-init-size"; false when there is
  // no track, no "RFB" format, no parameter or the text does not parse.
  bool mediaPixelFormat(PixelFormat& pf) const;
  bool mediaInitSize(Point& size) const;

  // MediaQualityTarget: the next offer carries them.
  void setPreferredEncodings(int32_t count, const int32_t* encodings) override;
  void setPreferredPixelFormat(const PixelFormat& pf) override;

  rtp::RtpPeerConnection* peerConnection() const { return pc_.get(); }
  const std::vector<int32_t>& preferredEncodings() const { return preferredEncodings_; }
  const std::optional<PixelFormat>& preferredPixelFormat() const { return preferredPf_; }

 protected:
  bool selectReader(int type) override;
  bool readServerInitMsg() override;

 private:
  // rtp::RtpPeerConnectionCallback
  void remoteTrackAdded(rtp::Track* track) override;
  void trackRemoved(rtp::Track* track) override;
  void sendOffer(const std::string& sdp) override;
  void trackChanged(rtp::Track* track) override;

  bool processSdp();
  bool readCursorMsg();
  // The SDP text of the message being read, resumable: false until whole.
  bool readSdpText(std::string& text);
  // A media parameter of the video track's "RFB" format.
  std::optional<std::string> videoParam(const char* name) const;
  // The channel the peer connection may use: none when the suite protects
  // media and the channel is not the protected one.
  plat::SharedPtr<io::Dgram> mediaDgram() const;
  // Runs an operation of the peer connection: what it refuses is the
  // server's protocol error.
  template <typename Fn>
  void withPeer(const char* what, Fn fn);
  void renegotiate();
  static plat::String describe(rtp::Track* track);

  int inCallback_ = 0;
  rdr::ByteReader sdpReader_;
  bool headerDone_ = false;  // the fields before the SDP text are read
  bool offer_ = false;
  bool provisional_ = false;
  plat::String desktopName_;
  std::unique_ptr<rtp::RtpPeerConnection> pc_;
  rtp::Track* videoTrack_ = nullptr;
  rtp::Track* audioTrack_ = nullptr;
  plat::String savedVideoDesc_;
  plat::String savedAudioDesc_;
  std::vector<int32_t> preferredEncodings_;
  std::optional<PixelFormat> preferredPf_;
};

// Offers 6.0 before any version is agreed; for an agreed version only over
// an io with a shared datagram socket and when the session has cipher
// suites to offer.
class CProtoV6Factory : public CProtoFactory {
 public:
  std::unique_ptr<CProto> create(CConnection* conn) override;
  Version maxVersion(CConnection* conn) override;
};

}  // namespace rfb
