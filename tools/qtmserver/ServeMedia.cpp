#include "ServeMedia.h"

#include <netinet/in.h>
#include <opus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>

#include "ServeSdp.h"
#include "io/DgramSwitch.h"
#include "io/IpInfo.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/SctpPacket.h"
#include "io/UdpDgram.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProtoV5.h"
#include "rfb/UpdateTracker.h"
#include "rtp/RtcpReader.h"

namespace qtmserverdouble {

namespace {

constexpr const char* kRole = "serve";

// What one RTP datagram's payload may take on any path the association
// runs on: its fallback MTU less the media channel's own headers.
constexpr size_t kMaxPayload = 1100;
constexpr size_t kRtpHeader = 12;
// Packets kept for the viewer's requests to send them again.
constexpr size_t kHistory = 4096;
// The pacing of the picture's packets: at most this many every 2 ms.
constexpr int kPacketsPerTick = 48;
constexpr int kTickMs = 2;
// The video codec's clock and the audio's.
constexpr uint32_t kVideoClock = 100000;
constexpr uint32_t kAudioRate = 48000;
// One Opus packet: 20 ms; one PCM packet: 5 ms (960 bytes of stereo L16).
constexpr uint32_t kOpusFrames = 960;
constexpr uint32_t kPcmFrames = 240;

void put16(std::string& s, uint32_t v) {
  s += char(v >> 8);
  s += char(v);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xffff);
}

void putUnsigned(std::string& s, uint32_t v) {
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    s += char(b);
  } while (v);
}

// Groups of 7 bits, low first, sign-extended from the last group's bit 6.
void putSigned(std::string& s, int32_t v) {
  for (;;) {
    uint8_t b = uint8_t(v & 0x7f);
    v >>= 7;
    const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    if (!done) b |= 0x80;
    s += char(b);
    if (done) return;
  }
}

std::string rtpHeader(bool marker, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                      uint32_t ssrc) {
  std::string s;
  s += char(0x80);
  s += char((marker ? 0x80 : 0) | (payloadType & 0x7f));
  put16(s, seq);
  put32(s, timestamp);
  put32(s, ssrc);
  return s;
}

uint32_t mediaClock(uint32_t rate) {
  return uint32_t(uint64_t(plat::monotonicNow()) * rate / uint64_t(plat::kTicksPerSecond));
}

}  // namespace

// ---- SoundFeed ----

SoundFeed::Listener::~Listener() = default;

SoundFeed::SoundFeed(Send toAgent, Events events)
    : send_(std::move(toAgent)), events_(std::move(events)) {}

void SoundFeed::listen(Listener* listener, bool on) {
  if (on)
    listeners_.insert(listener);
  else
    listeners_.erase(listener);
  const bool want = !listeners_.empty();
  if (want == capturing_) return;
  capturing_ = want;
  std::string payload(1, want ? '\1' : '\0');
  if (want) {
    // 20 ms blocks, at most 200 ms waiting in the agent.
    put32(payload, 20);
    put32(payload, 200);
  }
  send_("audioCapture", payload);
  if (events_) events_({"sound", want ? "capturing" : "stopped"});
}

void SoundFeed::format(rdr::InStream& in) {
  rate_ = in.readU32();
  channels_ = in.readU8();
  in.skip(int32_t(channels_));
  bits_ = in.readU8();
  coding_ = in.readU8();
  refusedTold_ = false;
  if (events_)
    events_({"sound", "format", std::to_string(rate_), std::to_string(channels_),
             std::to_string(bits_), std::to_string(coding_)});
  // Each capture waits paused until told to go on.
  if (capturing_) send_("audioCapturePause", std::string(1, '\0'));
}

void SoundFeed::captured(rdr::InStream& in) {
  const uint32_t frames = in.readU32();
  const uint64_t timestamp = in.readU64();
  const bool usable = rate_ == kAudioRate && (channels_ == 1 || channels_ == 2) &&
                      ((coding_ == 2 && bits_ == 32) || (coding_ < 2 && bits_ == 16));
  const uint32_t frameBytes = channels_ * ((bits_ + 7) / 8);
  if (!usable || frames > kAudioRate || uint64_t(frames) * frameBytes > uint64_t(in.nUnread())) {
    if (!refusedTold_ && events_)
      events_({"sound", "refused", "a format the stand-in cannot send"});
    refusedTold_ = true;
    return;
  }
  samples_.resize(size_t(frames) * 2);
  for (uint32_t f = 0; f < frames; f++) {
    float v[2] = {0, 0};
    for (uint32_t c = 0; c < channels_; c++) {
      if (coding_ == 2) {
        uint8_t b[4];
        in.copyBytes(b, 4);
        std::memcpy(&v[c], b, 4);
      } else {
        const uint8_t b0 = in.readU8(), b1 = in.readU8();
        const int16_t s = int16_t(coding_ == 1 ? (b1 << 8 | b0) : (b0 << 8 | b1));
        v[c] = float(s) / 32768.0f;
      }
    }
    if (channels_ == 1) v[1] = v[0];
    samples_[f * 2] = v[0];
    samples_[f * 2 + 1] = v[1];
  }
  for (Listener* l : std::vector<Listener*>(listeners_.begin(), listeners_.end()))
    l->sound(samples_.data(), frames, timestamp);
}

// ---- the protocol object and a viewer's session ----

class Session;

// Version 6 with its media: Init carries the answer to ClientInit's
// offer, and messages 25 the viewer's later offers and their answers.
class SProtoV6Media : public rfb::SProtoV6NoRtp {
 public:
  explicit SProtoV6Media(rfb::SConnection* conn) : rfb::SProtoV6NoRtp(conn) {}
  void writeServerInit() override;
  // The session writes through this; the session may go first.
  Session* session = nullptr;

 protected:
  bool decodeExtraMsg(int type) override {
    if (type != rfb::msgTypeSdp) return rfb::SProtoV6NoRtp::decodeExtraMsg(type);
    state_ = static_cast<StateFn>(&SProtoV6Media::readSdp);
    return true;
  }

 private:
  bool readSdp();
};

class MediaSessions::Factory : public rfb::SProtoFactory {
 public:
  std::unique_ptr<rfb::SProto> create(rfb::SConnection* conn) override {
    return std::make_unique<SProtoV6Media>(conn);
  }
  rfb::Version offeredVersion(rfb::SConnection* conn) override {
    return base_.offeredVersion(conn);
  }

 private:
  rfb::SProtoV6NoRtpFactory base_;
};

// One viewer's media: the answer, the desktop as RTP video, the sound.
class Session : public ViewerMedia,
                private io::DgramHandler,
                private plat::Timer::Callback,
                private SoundFeed::Listener {
 public:
  Session(Double& d, SoundFeed& sound, const std::string& codec, RelayedViewer& viewer,
          SProtoV6Media* proto)
      : d_(d), sound_(sound), codec_(codec), viewer_(viewer), proto_(proto) {
    std::random_device random;
    videoSsrc_ = random() | 1;
    audioSsrc_ = videoSsrc_ + 2;
    seq_ = uint16_t(random());
    audioSeq_ = uint16_t(random());
    if (proto_) proto_->session = this;
  }
  ~Session() override {
    if (proto_) proto_->session = nullptr;
    if (listening_) sound_.listen(this, false);
    if (media_) media_->setHandler(nullptr);
    if (opus_) opus_encoder_destroy(opus_);
  }

  void offer(const std::string& sdp) override { answer_ = answer(sdp); }

  void screenChanged() override {
    rfb::PixelBuffer* screen = viewer_.desktop()->screen();
    if (!screen) return;
    viewer_.connection().setFramebuffer(screen->getRect());
    // A new configuration (size) for every packet from now on.
    configId_ = (configId_ + 1) & 0x7fff;
    dirty_.assignUnion(rfb::Region(screen->getRect()));
    pump();
  }
  void desktopChanged(const rfb::UpdateInfo& update) override {
    dirty_.assignUnion(update.changed);
    dirty_.assignUnion(update.copied);
    asked_ = false;
    pump();
  }

  void writeInit() {
    rfb::SMsgWriter* w = viewer_.connection().getAnyMsgWriter();
    if (!w) throw plat::Exception("no writer for Init");
    rdr::OutStream& out = w->startMsg(rfb::msgTypeServerInit);
    const std::string name = "qtmserver";
    out.writeU32(uint32_t(name.size()));
    out.writeBytes(name.data(), int32_t(name.size()));
    out.writeU8(0);
    out.writeU32(uint32_t(answer_.size()));
    out.writeBytes(answer_.data(), int32_t(answer_.size()));
    w->endMsg(true);
    start();
  }

  void sdp(bool isOffer, const std::string& text) {
    // Answers are this side's to wait for, and it never offers.
    if (!isOffer) return;
    answer_ = answer(text);
    rfb::SMsgWriter* w = viewer_.connection().getAnyMsgWriter();
    if (!w) return;
    rdr::OutStream& out = w->startMsg(rfb::msgTypeSdp);
    out.writeU8(0);
    out.writeU8(0);
    out.writeU32(uint32_t(answer_.size()));
    out.writeBytes(answer_.data(), int32_t(answer_.size()));
    w->endMsg(true);
  }

 private:
  void event(const std::vector<std::string>& fields) {
    std::vector<std::string> line{kRole, "viewer", viewer_.name()};
    line.insert(line.end(), fields.begin(), fields.end());
    d_.record(line);
  }

  // The answer to an offer, and what it grants from now on.
  std::string answer(const std::string& offer) {
    rfb::PixelBuffer* screen = viewer_.desktop() ? viewer_.desktop()->screen() : nullptr;
    if (!screen) throw plat::Exception("no screen to serve");
    pf_ = screen->getPf();
    MediaServed served;
    served.pf = pf_;
    served.width = screen->width();
    served.height = screen->height();
    served.videoSsrc = videoSsrc_;
    served.audioSsrc = audioSsrc_;
    served.audioCodec = codec_;
    MediaAnswer a = answerMediaOffer(offer, served);
    videoPt_ = a.videoPt;
    audioPt_ = a.audioPt;
    pcm_ = a.pcm;
    event({"media", videoPt_ >= 0 ? "video" : "noVideo",
           audioPt_ < 0 ? "noAudio"
           : pcm_       ? "L16"
                        : "opus"});
    return a.text;
  }

  // After Init: the picture, and the sound when it was answered.
  void start() {
    rfb::SConnection& conn = viewer_.connection();
    // Under a suite that protects media nothing goes over a channel that
    // is not protected.
    if (!conn.mediaChannel() || !conn.mediaChannelProtected()) {
      event({"media", "unprotected"});
      return;
    }
    media_ = conn.mediaChannel();
    media_->setHandler(this);
    if (videoPt_ >= 0) screenChanged();
    if (audioPt_ >= 0) {
      if (!pcm_) {
        int err = 0;
        opus_ = opus_encoder_create(int(kAudioRate), 2, OPUS_APPLICATION_AUDIO, &err);
        if (err != OPUS_OK) opus_ = nullptr;
      }
      if (pcm_ || opus_) {
        listening_ = true;
        sound_.listen(this, true);
      }
    }
  }

  // ---- video ----

  // The dirty region as packets, once those before have gone out.
  void pump() {
    if (!media_ || videoPt_ < 0) return;
    if (queue_.empty() && !dirty_.isEmpty()) encode();
    if (!queue_.empty() && !timer_.isRunning()) timer_.start(0);
    // The next change is asked for once this one is read off the screen.
    if (queue_.empty() && dirty_.isEmpty() && !asked_) {
      asked_ = true;
      viewer_.desktop()->updateWanted();
    }
  }

  // One frame: every box of the region in tiles of one packet each, Raw,
  // each packet with the stream's configuration.
  void encode() {
    rfb::PixelBuffer* screen = viewer_.desktop()->screen();
    if (!screen) return;
    rfb::Region region = dirty_;
    dirty_.clear();
    region.assignIntersect(rfb::Region(screen->getRect()));
    std::string config;
    put16(config, 0x8000 | configId_);
    put32(config, uint32_t(screen->width()));
    put32(config, uint32_t(screen->height()));
    rdr::MemOutStream pfBytes;
    pf_.write(pfBytes);
    config.append(reinterpret_cast<const char*>(pfBytes.data()), size_t(pfBytes.length()));
    const int bpp = pf_.bpp / 8;
    // Room for the pixels: the chunk's and the rectangle's headers take 16.
    const int pixels = int(kMaxPayload - kRtpHeader - config.size() - 16) / bpp;
    const uint32_t timestamp = mediaClock(kVideoClock);
    std::vector<std::string> payloads;
    for (const rfb::RgnRect& each : region) {
      const rfb::Rect box(each);
      const int w = std::min(box.width(), 32);
      const int h = std::max(1, pixels / w);
      for (int y = box.tl.y; y < box.br.y; y += h)
        for (int x = box.tl.x; x < box.br.x; x += w) {
          const rfb::Rect r(x, y, std::min(x + w, box.br.x), std::min(y + h, box.br.y));
          std::string rect;
          putSigned(rect, 0);  // Raw
          // Relative to the packet's previous rectangle: none.
          putSigned(rect, r.tl.x);
          putSigned(rect, r.tl.y);
          putSigned(rect, r.width());
          putSigned(rect, r.height());
          int32_t stride = 0;
          const uint8_t* p = screen->getPixelsR(r, &stride);
          for (int row = 0; row < r.height(); row++)
            rect.append(reinterpret_cast<const char*>(p + int64_t(row) * stride * bpp),
                        size_t(r.width() * bpp));
          std::string payload = config;
          // A whole rectangle: its first and last fragment.
          putUnsigned(payload, uint32_t(rect.size()) << 2 | 3);
          payload += rect;
          payloads.push_back(std::move(payload));
        }
    }
    for (size_t i = 0; i < payloads.size(); i++) {
      std::string packet =
          rtpHeader(i + 1 == payloads.size(), uint8_t(videoPt_), seq_, timestamp, videoSsrc_) +
          payloads[i];
      history_[seq_] = packet;
      if (history_.size() > kHistory) history_.erase(uint16_t(seq_ - kHistory));
      seq_++;
      queue_.push_back(std::move(packet));
    }
  }

  bool timerExpired(plat::Timer*) override {
    if (!media_) return false;
    try {
      media_->beginBatch();
      for (int i = 0; i < kPacketsPerTick && !queue_.empty(); i++) {
        media_->sendBytes(queue_.front().data(), uint32_t(queue_.front().size()));
        queue_.pop_front();
      }
      media_->endBatch();
    } catch (const plat::Exception& e) {
      // A full socket loses packets as a path does: the viewer asks again.
      queue_.clear();
    }
    if (!queue_.empty()) {
      timer_.start(kTickMs);
      return false;
    }
    pump();
    return false;
  }

  // RTCP from the viewer: packets to send again, a whole picture.
  void dgramReadable(io::Dgram* dgram) override {
    for (int n = 0; n < 256; n++) {
      const io::DgramBuf b = dgram->receive();
      if (!b.data) return;
      if (b.length < 2 || b.data[1] < 192 || b.data[1] > 223) continue;
      rtp::RtcpReader reader(b.length, b.data);
      if (!reader.valid) continue;
      for (const rtp::RtcpReader::Item& item : reader.items) {
        if (item.type == 205 && item.count == 1 && item.mediaSsrc == videoSsrc_) {
          for (uint16_t seq : item.nackSeqs) {
            auto it = history_.find(seq);
            // What waits to go is bounded by what is kept: a viewer asking
            // again and again cannot make it grow.
            if (it != history_.end() && queue_.size() < kHistory) queue_.push_back(it->second);
          }
        } else if (item.type == 206 && item.count == 4) {
          for (uint32_t ssrc : item.firSsrcs)
            if (ssrc == videoSsrc_) {
              rfb::PixelBuffer* screen = viewer_.desktop()->screen();
              if (screen) dirty_.assignUnion(rfb::Region(screen->getRect()));
            }
        }
      }
      pump();
    }
  }

  // ---- sound ----

  void sound(const float* samples, uint32_t frames, uint64_t timestamp) override {
    if (!media_ || audioPt_ < 0) return;
    // A gap in the capture (silence) starts a new run of packets there.
    if (pendingFrames() == 0 || timestamp != nextFrame_) {
      pending_.clear();
      runStart_ = timestamp;
    }
    pending_.insert(pending_.end(), samples, samples + size_t(frames) * 2);
    nextFrame_ = timestamp + frames;
    const uint32_t per = pcm_ ? kPcmFrames : kOpusFrames;
    size_t at = 0;
    while (pendingFrames() - at / 2 >= per) {
      std::string payload;
      const float* p = pending_.data() + at;
      if (pcm_) {
        for (uint32_t i = 0; i < per * 2; i++) {
          const float v = std::clamp(p[i], -1.0f, 1.0f);
          put16(payload, uint16_t(int16_t(std::lround(v * 32767.0f))));
        }
      } else {
        unsigned char out[1500];
        const int n = opus_encode_float(opus_, p, int(per), out, sizeof out);
        if (n > 0) payload.assign(reinterpret_cast<const char*>(out), size_t(n));
      }
      const uint32_t ts = uint32_t(audioBase_ + runStart_ + at / 2);
      if (!payload.empty()) {
        const std::string packet =
            rtpHeader(false, uint8_t(audioPt_), audioSeq_++, ts, audioSsrc_) + payload;
        try {
          media_->sendBytes(packet.data(), uint32_t(packet.size()));
        } catch (const plat::Exception&) {
          // Lost as on a path; the next goes on.
        }
      }
      at += size_t(per) * 2;
    }
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(at));
    runStart_ += at / 2;
  }
  size_t pendingFrames() const { return pending_.size() / 2; }

  Double& d_;
  SoundFeed& sound_;
  std::string codec_;
  RelayedViewer& viewer_;
  SProtoV6Media* proto_;
  std::string answer_;
  int videoPt_ = -1, audioPt_ = -1;
  bool pcm_ = false;
  rfb::PixelFormat pf_;
  uint32_t videoSsrc_ = 0, audioSsrc_ = 0;
  uint16_t seq_ = 0, audioSeq_ = 0;
  uint32_t configId_ = 0;
  plat::SharedPtr<io::Dgram> media_;
  rfb::Region dirty_;
  bool asked_ = false;
  std::deque<std::string> queue_;
  std::map<uint16_t, std::string> history_;
  plat::Timer timer_{this};
  OpusEncoder* opus_ = nullptr;
  bool listening_ = false;
  std::vector<float> pending_;
  uint64_t runStart_ = 0, nextFrame_ = 0;
  const uint32_t audioBase_ = uint32_t(std::random_device()());
};

void SProtoV6Media::writeServerInit() {
  if (!session) throw plat::Exception("Init without a media session");
  session->writeInit();
}

bool SProtoV6Media::readSdp() {
  const bool isOffer = in_->readU8() != 0;
  if (!isOffer) in_->readU8();
  const uint32_t length = in_->readU32();
  if (length > RelayedViewer::kMaxSdp) throw plat::ProtocolError("SDP text too long");
  std::string text(length, '\0');
  if (length) in_->copyBytes(text.data(), int32_t(length));
  if (session) session->sdp(isOffer, text);
  return endMessage();
}

// ---- MediaSessions ----

MediaSessions::MediaSessions(Double& d, SoundFeed& sound, std::string audioCodec)
    : d_(d),
      sound_(sound),
      audioCodec_(std::move(audioCodec)),
      factory_(std::make_unique<Factory>()) {}

MediaSessions::~MediaSessions() = default;

rfb::SProtoFactory& MediaSessions::factory() { return *factory_; }

std::unique_ptr<ViewerMedia> MediaSessions::make(RelayedViewer& viewer) {
  auto* proto = dynamic_cast<SProtoV6Media*>(viewer.connection().proto());
  if (!proto) return nullptr;
  return std::make_unique<Session>(d_, sound_, audioCodec_, viewer, proto);
}

// ---- UdpViewers ----

namespace {

int boundSocket(int port, bool localhost, bool reusePort) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw plat::SystemException("udp: socket", errno);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(localhost ? INADDR_LOOPBACK : INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int err = errno;
    ::close(fd);
    throw plat::SystemException("udp: bind", err);
  }
  return fd;
}

// An SCTP packet between the protocol's ports whose first chunk is a valid
// INIT, as a viewer's first packet is.
bool isInit(const uint8_t* packet, ssize_t length) {
  if (length < io::sctp::kHeaderLen || length > io::sctp::kMaxPacket) return false;
  const auto get16 = [&](int at) { return uint16_t(packet[at] << 8 | packet[at + 1]); };
  if (get16(0) != io::sctp::kPort || get16(2) != io::sctp::kPort) return false;
  for (int i = 4; i < 8; i++)
    if (packet[i] != 0) return false;
  bool init = false;
  io::walkSctpChunks(int32_t(length), packet, [&](const io::SctpChunkView& chunk) {
    io::SctpInitInfo info;
    init = chunk.type() == io::sctp::kInit && io::parseInitChunk(chunk, info);
    return false;
  });
  return init;
}

}  // namespace

UdpViewers::UdpViewers(Double& d, io::IoAcceptor& acceptor, int port, bool localhost)
    : io::FdHandler(boundSocket(port, localhost, true), true),
      d_(d),
      acceptor_(acceptor),
      port_(port),
      localhost_(localhost) {
  io::FdManager::current()->setRegistered(this, true);
  io::FdManager::current()->setInterest(this, true, false);
}

UdpViewers::~UdpViewers() {
  opening_.clear();
  io::FdManager::current()->setRegistered(this, false);
}

void UdpViewers::fdReadable() {
  for (int n = 0; n < 64; n++) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    uint8_t buf[2048];
    const ssize_t got =
        ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return;
    if (length != sizeof from || from.sin_family != AF_INET) continue;
    // Only a viewer's INIT opens an association: anything else (stray or
    // forged traffic) would be answered with INITs for half a minute and
    // hold a place a viewer needs.
    if (!isInit(buf, got)) continue;
    char text[INET_ADDRSTRLEN + 8];
    std::snprintf(text, sizeof text, "%u.%u", ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    const std::string key = text;
    // An INIT that came before the association's socket took over.
    if (opening_.count(key)) continue;
    if (opening_.size() >= kMaxOpening) continue;
    try {
      open(&from, length, key);
    } catch (const plat::Exception& e) {
      d_.record({kRole, "error", std::string("udp: ") + e.msg()});
    }
  }
}

// A socket of the viewer's own on the listener's port, where the kernel
// hands it that address's datagrams from now on; the viewer's INIT meets
// this side's, and either opens the association.
void UdpViewers::open(const void* address, unsigned length, const std::string& key) {
  const int fd = boundSocket(port_, localhost_, true);
  if (::connect(fd, static_cast<const sockaddr*>(address), length) != 0) {
    const int err = errno;
    ::close(fd);
    throw plat::SystemException("udp: connect", err);
  }
  plat::SharedPtr<io::Dgram> socket(new io::UdpDgram(fd));
  auto* sw = new io::PortDgramSwitch(socket);
  plat::SharedPtr<io::DgramSwitch> switchHolder(sw);
  sw->listen();
  auto connector = std::make_unique<io::SctpConnector>(switchHolder);
  io::SctpConnector* c = connector.get();
  opening_[key] = std::move(connector);
  c->connect(this);
}

void UdpViewers::ioConnected(io::IoConnector* connector, io::Io* io) {
  for (auto it = opening_.begin(); it != opening_.end(); ++it)
    if (it->second.get() == connector) {
      // The association goes on without its connector.
      std::unique_ptr<io::SctpConnector> done = std::move(it->second);
      opening_.erase(it);
      acceptor_.ioAccept(io);
      return;
    }
  io->shutdown(false, false);
}

void UdpViewers::ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) {
  for (auto it = opening_.begin(); it != opening_.end(); ++it)
    if (it->second.get() == connector) {
      d_.record({kRole, "udp", "failed", reason.msg()});
      opening_.erase(it);
      return;
    }
}

}  // namespace qtmserverdouble
