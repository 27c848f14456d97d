// The video receiver's cost per packet (ordering, framing, statistics) with
// a decoder that does nothing, against copying the packet.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../fuzz/RtpPeerConnectionFuzz.h"
#include "BenchRatio.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "rtp/RtpPacket.h"
#include "rtp/Track.h"
#include "rtp/VideoReceiver.h"

namespace {

constexpr size_t kPacket = 1200;
// Eight whole frames of eight packets, so every iteration ends on a frame's last packet.
constexpr int kBatch = 64;

// Touches only the last payload byte, which keeps the access from being optimised away. length
// must be at least 1, or length - 1 would wrap.
struct NullDecoder : rtp::VideoDecoder {
  using rtp::VideoDecoder::VideoDecoder;
  void decode(uint16_t, uint32_t length, const uint8_t* data) override {
    benchmark::DoNotOptimize(data[length - 1]);
  }
};

// One object serves as both factory and codec description, so getCodecInfo() returns itself.
struct NullCodec : rtp::VideoDecoderFactory, rtp::VideoCodecInfo {
  const char* name() const override { return "RFBV"; }
  void addFormat(rtp::SdpMedia& m, int32_t pt) override {
    m.formats.push_back({pt, 90000, "RFBV", std::nullopt, std::nullopt});
  }
  // Accepts whatever format is offered and leaves out as the caller passed it.
  bool matches(const rtp::SdpFormat&, rtp::SdpFormat*) override { return true; }
  rtp::VideoCodecInfo& getCodecInfo() override { return *this; }
  std::unique_ptr<rtp::VideoDecoder> createDecoder(rtp::VideoSink& sink,
                                                   const rtp::SdpFormat& f) override {
    return std::make_unique<NullDecoder>(&sink, f.payloadType, f.clockRate, "RFBV", std::nullopt);
  }
};

struct NullSink : rtp::VideoSink {
  void setSize(const plat::Point&) override {}
  plat::Point size() override { return plat::Point(); }
  void setPixelFormat(const rfb::PixelFormat&) override {}
  // There is no format object to return a reference to, so the benchmark depends on this never
  // being called.
  const rfb::PixelFormat& pixelFormat() override { std::abort(); }
  rfb::ColourMapRW* colourMap() override { return nullptr; }
  void colourMapChanged(int32_t, int32_t) override {}
  void frameComplete() override {}
  void rectDone(const rfb::Rect&, int32_t) override {}
  void copyRectDone(const rfb::Rect&, const plat::Point&) override {}
  void dataReceived(bool, uint64_t) override {}
  rfb::RenderingHandler* getRenderingHandler(const rfb::Rect&) override { return nullptr; }
  void streamStopped() override {}
};

// The receiver is given references to this sink and codec, so the factory must outlive the
// connection; the benchmark declares it first for that reason.
struct Factory : rtp::ReceiverFactory {
  NullSink sink;
  NullCodec codec;
  const char* mediaType() override { return "video"; }
  std::unique_ptr<rtp::Receiver> create(rtp::Track* t) override {
    return std::make_unique<rtp::VideoReceiver>(t, sink, codec);
  }
};

std::string packet(uint16_t seq, uint32_t ts, bool marker) {
  std::string s(kPacket, '\x55');
  s[0] = char(0x80);
  // The marker is the top bit beside the payload type: 96 becomes 224 on a frame's last packet.
  s[1] = char(96 | (marker ? 0x80 : 0));
  s[2] = char(seq >> 8);
  s[3] = char(seq);
  for (int i = 0; i < 4; i++) s[4 + i] = char(ts >> (24 - 8 * i));
  for (int i = 0; i < 4; i++) s[8 + i] = char(rtpfuzz::kServerSsrc >> (24 - 8 * i));
  return s;
}

void BM_VideoReceiverPacket(benchmark::State& state) {
  io::FdSelectManager loop(true);
  // Needed to construct the connection; the measured loop hands packets straight to the receiver
  // and reads nothing from this socket.
  plat::SharedPtr<io::Dgram> dgram(new io::UdpDgram(io::IpInfo(0, true, AF_INET)));
  rtpfuzz::Owner owner;
  Factory factory;
  rtp::RtpPeerConnection pc(&owner, dgram, "bench");
  rtp::Track* track = pc.addTrack(factory);
  rtpfuzz::toState(pc, rtp::RtpPeerConnection::State::STABLE, rtpfuzz::serverOffer());
  rtp::Receiver& receiver = *track->receiver();
  // Kept outside the loop so that the stream continues between iterations; the sequence number
  // wraps after 65536 / 64 = 1024 of them.
  uint16_t seq = 0;
  uint32_t ts = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) {
      // Eight packets a frame.
      std::string p = packet(seq++, ts, i % 8 == 7);
      // Moves on only after the frame's last packet is built, so packets 0 to 7 share timestamp 0
      // and 8 to 15 share 3000.
      if (i % 8 == 7) ts += 3000;
      // The parsed record points into p, which therefore has to live until handleRtp() returns.
      rtp::RtpPacket parsed(p.size(), reinterpret_cast<const uint8_t*>(p.data()));
      bool now = false;
      receiver.handleRtp(parsed, now);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kPacket);
}
BENCHMARK(BM_VideoReceiverPacket);

// The packet built and copied once, as the receiver's caller would.
void BM_PacketMemcpy(benchmark::State& state) {
  std::vector<uint8_t> dst(kPacket);
  uint16_t seq = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) {
      // Building the packet is timed here as well, because the receiver's loop also pays for it;
      // the ratio then does not charge it to one side alone.
      std::string p = packet(seq++, 0, false);
      std::memcpy(dst.data(), p.data(), p.size());
      benchmark::DoNotOptimize(dst.data());
    }
  }
  // Counts whole packets, headers included, as the receiver's benchmark does: 76800 bytes an
  // iteration.
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kPacket);
}
BENCHMARK(BM_PacketMemcpy);

QTM_BENCH_RATIO("BM_VideoReceiverPacket", "BM_PacketMemcpy");

}  // namespace
