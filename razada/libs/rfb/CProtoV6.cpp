#include "rfb/CProtoV6.h"

#include <strings.h>

#include <cstring>

#include "plat/DeferredDeleter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvutil/SecNums.h"
#include "rdr/Exceptions.h"
#include "rfb/CCipher.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriterV6.h"
#include "rfb/MediaParams.h"
#include "rfb/MsgTypes.h"
#include "rfb/VideoDecoderRfb.h"
#include "rtp/AudioCodecs.h"
#include "rtp/Receiver.h"
#include "rtp/Track.h"
#include "rtp/VideoReceiver.h"

namespace rfb {

namespace {

plat::LogSrc vlog("CProtoV6");

// Set while the peer connection is calling us: it must not be deleted
// under its own feet then.
struct CallbackScope {
  explicit CallbackScope(int& depth) : depth_(depth) { depth_++; }
  ~CallbackScope() { depth_--; }
  int& depth_;
};

}  // namespace

CProtoV6::CProtoV6(CConnection* conn)
    : CProtoV5(conn, std::make_unique<CMsgWriterV6>(conn, conn->outStream()), Version(6, 0)) {
  conn->openMediaChannel();
}

CProtoV6::~CProtoV6() {
  // Tracks tell their removal while the peer connection goes; this object
  // is still whole here.
  pc_.reset();
  videoTrack_ = audioTrack_ = nullptr;
}

plat::SharedPtr<io::Dgram> CProtoV6::mediaDgram() const {
  const plat::SharedPtr<io::Dgram>& channel = cconn_->mediaChannel();
  const CCipher* c = cipher();
  if (channel && c && c->protectsMedia() && !cconn_->mediaChannelProtected()) {
    vlog.error("The media channel is not protected: no media flows");
    return plat::SharedPtr<io::Dgram>();
  }
  return channel;
}

template <typename Fn>
void CProtoV6::withPeer(const char* what, Fn fn) {
  try {
    fn();
  } catch (const plat::ProtocolError&) {
    throw;
  } catch (const rdr::StringTooLongException&) {
    throw;
  } catch (const plat::Exception& e) {
    // The peer connection refuses a description the server sent.
    throw PLAT_PROTOCOL_ERROR("SDP %s: %s", what, e.msg());
  }
}

void CProtoV6::sendClientInit(bool shared) {
  pc_.reset();
  videoTrack_ = audioTrack_ = nullptr;
  rtp::RtpPeerConnectionCallback* self = this;
  pc_ = std::make_unique<rtp::RtpPeerConnection>(self, mediaDgram(), cconn_->peerEndpoint());
  if (CConnCallback* cb = cconn_->ccallback()) {
    if (rtp::ReceiverFactory* video = cb->getVideoReceiverFactory(cconn_))
      videoTrack_ = pc_->addTrack(*video);
    rtp::ReceiverFactory* audio = cb->getMediaReceivers(cconn_);
    if (audio && rtp::AudioDecoderMgr::instance().haveFactories())
      audioTrack_ = pc_->addTrack(*audio);
  }
  pc_->requestNegotiation(true);
  std::string offer = pc_->takeLocalOffer();
  writerV4()->writeClientInitWithSdp(shared, offer);
}

rtp::Track* CProtoV6::getVideoReceiver() {
  if (!pc_) return nullptr;
  if (!videoTrack_) {
    CConnCallback* cb = cconn_->ccallback();
    if (rtp::ReceiverFactory* video = cb ? cb->getVideoReceiverFactory(cconn_) : nullptr)
      videoTrack_ = pc_->addTrack(*video);
  }
  return videoTrack_;
}

void CProtoV6::requestFullUpdate() {
  if (videoTrack_) videoTrack_->requestKeyFrame();
}

plat::String CProtoV6::describe(rtp::Track* track) {
  // The codec's name ("RFB"), not the rectangle encoding inside it.
  rtp::Receiver* r = track->receiver();
  rtp::OptString d;
  if (auto* video = dynamic_cast<rtp::VideoReceiver*>(r))
    d = video->decoder() ? rtp::OptString(video->decoder()->encodingName()) : std::nullopt;
  else if (r)
    d = r->description();
  if (!d) return plat::String();
  return plat::String((*d + " (RTP)").c_str());
}

void CProtoV6::closed() {
  if (videoTrack_) savedVideoDesc_ = describe(videoTrack_);
  if (audioTrack_) savedAudioDesc_ = describe(audioTrack_);
  videoTrack_ = audioTrack_ = nullptr;
  if (!pc_) return;
  pc_->setCallback(nullptr);
  pc_->setDgram(plat::SharedPtr<io::Dgram>());
  if (inCallback_)
    plat::DeferredDeleter<rtp::RtpPeerConnection>::schedule(pc_);
  else
    pc_.reset();
}

void CProtoV6::mediaChannelChanged() {
  if (pc_) pc_->setDgram(mediaDgram());
}

void CProtoV6::mediaFlagChanged(bool flag) {
  if (pc_) pc_->requestNegotiation(flag);
}

plat::String CProtoV6::transportDescription() const {
  if (audioTrack_) return describe(audioTrack_);
  return plat::String(savedAudioDesc_.get());
}

plat::String CProtoV6::lastEncodingName() const {
  if (videoTrack_) return describe(videoTrack_);
  return plat::String(savedVideoDesc_.get());
}

std::optional<std::string> CProtoV6::videoParam(const char* name) const {
  if (!videoTrack_) return std::nullopt;
  for (const rtp::SdpFormat& f : videoTrack_->media().formats) {
    if (!f.encodingName || strcasecmp(f.encodingName->c_str(), kVideoCodecName) != 0) continue;
    return f.fmtpParam(name);
  }
  return std::nullopt;
}

bool CProtoV6::peerSupportsEncoding(int32_t encoding) const {
  std::optional<std::string> text = videoParam("sprop-enc");
  std::vector<int32_t> list;
  if (!text || !parseIntList(*text, list)) return true;
  for (int32_t e : list)
    if (e == encoding) return true;
  return false;
}

bool CProtoV6::mediaPixelFormat(PixelFormat& pf) const {
  std::optional<std::string> text = videoParam("sprop-pf");
  PixelFormat parsed;
  if (!text || !parsePixelFormatText(*text, parsed)) return false;
  pf = parsed;
  return true;
}

bool CProtoV6::mediaInitSize(Point& size) const {
  std::optional<std::string> text = videoParam("sprop-init-size");
  Point parsed;
  if (!text || !parseSize(*text, parsed)) return false;
  size = parsed;
  return true;
}

void CProtoV6::setPreferredEncodings(int32_t count, const int32_t* encodings) {
  std::vector<int32_t> list(encodings, encodings + count);
  if (list == preferredEncodings_) return;
  preferredEncodings_ = std::move(list);
  renegotiate();
}

void CProtoV6::setPreferredPixelFormat(const PixelFormat& pf) {
  if (preferredPf_ && preferredPf_->equal(pf)) return;
  preferredPf_ = pf;
  renegotiate();
}

void CProtoV6::renegotiate() {
  // The video format's parameters come from the session's choice: a new
  // offer carries them once the exchange under way is over.
  if (pc_ && videoTrack_) pc_->requestNegotiation(true);
}

bool CProtoV6::selectReader(int type) {
  if (type == msgTypeSdp) return setStateFn(static_cast<StateFn>(&CProtoV6::processSdp));
  if (type == msgTypeCursor) return setStateFn(static_cast<StateFn>(&CProtoV6::readCursorMsg));
  return CProtoV5::selectReader(type);
}

bool CProtoV6::readSdpText(std::string& text) {
  plat::String s = rdr::readString(sdpReader_, *in_, kMaxSdpLength, false);
  if (!s.get()) return false;
  text.assign(s.c_str());
  return true;
}

bool CProtoV6::readServerInitMsg() {
  if (!headerDone_) {
    plat::String name = cconn_->readString32(*in_, kMaxDesktopName);
    provisional_ = in_->readU8() != 0;
    if (!desktopName_.get() || std::strcmp(desktopName_.c_str(), name.c_str()) != 0)
      desktopName_ = name;
    in_->setCheckpoint();
    headerDone_ = true;
  }
  std::string sdp;
  if (!readSdpText(sdp)) return false;
  headerDone_ = false;
  if (!pc_) throw PLAT_PROTOCOL_ERROR("server Init without a media offer");
  if (!pc_->name() || std::strcmp(pc_->name(), desktopName_.c_str()) != 0)
    pc_->setName(desktopName_.c_str());
  withPeer("answer", [&] { pc_->handleRemoteAnswer(sdp, provisional_); });

  Point size(kDefaultSide, kDefaultSide);
  mediaInitSize(size);
  checkDesktopSize(size.x, size.y);
  PixelFormat pf = PixelFormat::rgb888();
  mediaPixelFormat(pf);
  cconn_->setDesktopSize(size);
  cconn_->setPixelFormat(pf);
  cconn_->setDesktopName(desktopName_.c_str());
  cconn_->initialised();
  return endMessage();
}

bool CProtoV6::processSdp() {
  if (!headerDone_) {
    offer_ = in_->readU8() != 0;
    provisional_ = offer_ ? false : in_->readU8() != 0;
    in_->setCheckpoint();
    headerDone_ = true;
  }
  std::string sdp;
  if (!readSdpText(sdp)) return false;
  headerDone_ = false;
  if (!pc_) throw PLAT_PROTOCOL_ERROR("SDP without a media session");
  if (offer_) {
    bool taken = false;
    withPeer("offer", [&] { taken = pc_->handleRemoteOffer(sdp, false); });
    // Refused: our own offer is outstanding and stays; the server answers it.
    if (taken) writerV4()->writeSdp(false, pc_->takeLocalAnswer(false), false);
  } else {
    withPeer("answer", [&] { pc_->handleRemoteAnswer(sdp, provisional_); });
  }
  PixelFormat pf;
  if (mediaPixelFormat(pf)) cconn_->setServerPixelFormat(pf);
  return endMessage();
}

bool CProtoV6::readCursorMsg() {
  rect_ = Connection::readU128(*in_);
  setState(static_cast<StateFn>(&CProtoV6::readCursor));
  return true;
}

void CProtoV6::remoteTrackAdded(rtp::Track* track) {
  CallbackScope scope(inCallback_);
  vlog.info("Remote offer received for %s media stream",
            rtp::mediaKindName(track->kind()) ? rtp::mediaKindName(track->kind()) : "other");
}

void CProtoV6::trackRemoved(rtp::Track* track) {
  if (track == videoTrack_) videoTrack_ = nullptr;
  if (track == audioTrack_) audioTrack_ = nullptr;
}

void CProtoV6::sendOffer(const std::string& sdp) {
  CallbackScope scope(inCallback_);
  try {
    writerV4()->writeSdp(true, sdp, false);
  } catch (const plat::Exception& e) {
    cconn_->closeWithError(e);
  }
}

void CProtoV6::trackChanged(rtp::Track* track) {
  CallbackScope scope(inCallback_);
  if (track != audioTrack_) return;
  if (CConnCallback* cb = cconn_->ccallback()) cb->audioChanged(cconn_, track);
}

std::unique_ptr<CProto> CProtoV6Factory::create(CConnection* conn) {
  return std::make_unique<CProtoV6>(conn);
}

Version CProtoV6Factory::maxVersion(CConnection* conn) {
  if (conn->version().major == 0) return Version(6, 0);
  CConnCallback* cb = conn->ccallback();
  if (!cb || !conn->io() || !conn->io()->dgramSwitch()) return Version();
  qvutil::SecNums suites;
  bool clientOrder = false;
  cb->getCipherSuites(conn, suites, clientOrder);
  return suites.empty() ? Version() : Version(6, 0);
}

}  // namespace rfb
