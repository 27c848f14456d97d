// An audio track's receiver over any sequence of RTP packets, with the
// three codecs registered: payload types, sequence numbers, timestamps and
// payloads all come from the input. The first byte picks the buffer setting
// and what the output reports as buffered; then each packet is a payload
// type, sequence number (2), timestamp (4), length (2) and its payload.
// Nothing may crash and the reorder queue stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../../rtp/fuzz/RtpPeerConnectionFuzz.h"
#include "aud/AudioPlayback.h"
#include "plat/Configuration.h"
#include "rtp/AudioCodecs.h"
#include "rtp/AudioReceiver.h"
#include "rtp/RtpPacket.h"

namespace {

struct Playback : aud::AudioPlayback {
  using aud::AudioPlayback::AudioPlayback;
  void write(const void* samples, int frames) override {
    volatile uint8_t sum = 0;
    const auto* b = static_cast<const uint8_t*>(samples);
    for (int i = 0; i < frames * format.bytesPerFrame(); i++) sum = sum + b[i];
  }
  int getBufferedTicks() override { return buffered; }
  void updateVolume() override {}
  int buffered = 0;
};

struct Sink : aud::AudioSink {
  int buffered = 0;
  std::unique_ptr<aud::AudioPlayback> createPlayback(aud::AudioPlaybackCallback* cb,
                                                     const aud::AudioFormat& format, int hint,
                                                     int limit, const char* device) override {
    auto p = std::make_unique<Playback>(cb, hint, limit, device);
    p->format = format;
    p->buffered = buffered;
    return p;
  }
  bool isAvailable() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  rtp::registerAudioDecoders();
  static const char* const kBuffers[] = {"0", "20", "100", "2147483647"};
  plat::Configuration::global()->set("AudioPlayBufferMs", kBuffers[data[0] & 3],
                                     plat::kPriorityPreference);
  rtpfuzz::Clock clock;
  plat::TimerManager timers(true, &clock);
  rtpfuzz::Owner owner;
  Sink sink;
  sink.buffered = (data[0] >> 2) * 100;
  rtp::SinkAudioReceiverFactory factory(&sink);
  auto* channel = new rtpfuzz::Channel;
  plat::SharedPtr<io::Dgram> share(channel);
  rtp::RtpPeerConnection pc(&owner, share, "fuzz");
  rtp::Track* track = pc.addTrack(factory);
  rtpfuzz::toState(pc, rtp::RtpPeerConnection::State::STABLE, rtpfuzz::serverOffer());
  auto* rx = dynamic_cast<rtp::AudioReceiver*>(track->receiver());
  if (!rx) abort();
  size_t pos = 1;
  while (pos + 9 <= size) {
    const uint8_t* h = data + pos;
    size_t n = static_cast<size_t>(h[7] << 8 | h[8]);
    pos += 9;
    n = std::min(n, std::min<size_t>(size - pos, rtp::RtpPacket::kMaxLength - 12));
    std::string d = {char(0x80), char(h[0] & 0x7F), char(h[1]), char(h[2]), char(h[3]), char(h[4]),
                     char(h[5]), char(h[6]),        0,          0,          0x50,       0};
    d.append(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    rtp::RtpPacket packet(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
    if (!packet.valid) abort();
    bool now = false;
    rx->handleRtp(packet, now);
    if (rx->queued() > rtp::AudioReceiver::kMaxQueuedPackets) abort();
    if (h[0] & 0x80) {
      clock.now += plat::kTicksPerMs;
      timers.processTimers();
    }
  }
  timers.processTimers();
  plat::Configuration::global()->get("AudioPlayBufferMs")->unset(plat::kPriorityPreference);
  return 0;
}
